# Warnings for the project's own targets only: sources from elsewhere
# (googletest under Windows) build with their own flags.
#
# zephran_apply_warnings(DIR) gives every compiled target defined in DIR and
# its subfolders -Wall -Wextra -Wconversion -Wshadow, and -Werror with
# ZEPHRAN_WERROR. Folders outside this source tree are passed over.
function(zephran_apply_warnings dir)
  cmake_path(IS_PREFIX CMAKE_SOURCE_DIR "${dir}" NORMALIZE inside)
  if(NOT inside)
    return()
  endif()
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      target_compile_options(${t} PRIVATE -Wall -Wextra -Wconversion -Wshadow
        $<$<BOOL:${ZEPHRAN_WERROR}>:-Werror>)
    endif()
  endforeach()
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(d IN LISTS subdirs)
    zephran_apply_warnings("${d}")
  endforeach()
endfunction()
