# Sources of Get_PrinterIP and its helpers, included by zephran/CMakeLists.txt.
#   ZEPHRAN_ADDRESS_PURE_SOURCES      pure: no platform calls (in zephran_pure, for unit tests)
#   ZEPHRAN_ADDRESS_LIBRARY_SOURCES   portable, in the library only
#   ZEPHRAN_ADDRESS_WIN32_SOURCES     Windows only
#   ZEPHRAN_ADDRESS_POSIX_SOURCES     POSIX only
set(ZEPHRAN_ADDRESS_PURE_SOURCES dotted_quad.cpp)
set(ZEPHRAN_ADDRESS_LIBRARY_SOURCES printer_ip.cpp host_to_dotted.cpp)
set(ZEPHRAN_ADDRESS_WIN32_SOURCES platform_win32.cpp)
set(ZEPHRAN_ADDRESS_POSIX_SOURCES platform_posix.cpp)
