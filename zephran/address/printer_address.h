// The printer address of Get_PrinterIP: the dotted IPv4 text it finds for a
// Windows printer port's name, from the port's key or from the name itself.
// Its helpers: the platform version, the dotted-address check and the host
// look-up.
#ifndef ZEPHRAN_ADDRESS_PRINTER_ADDRESS_H
#define ZEPHRAN_ADDRESS_PRINTER_ADDRESS_H

#include "zephran/zephran.h"

#include <cstddef>

namespace zephran {

// Composed key path of a port, terminator included.
inline constexpr std::size_t kPortKeyPathCapacity = 1024;
// One value read from a port key, terminator included.
inline constexpr std::size_t kPortValueCapacity = 256;
// The port name's part before its first colon, terminator included.
inline constexpr std::size_t kHostPartCapacity = 1024;
// The caller's address buffer: the least it must hold.
inline constexpr std::size_t kPrinterAddressCapacity = ZEPHRAN_PRINTER_IP_SIZE;
// "255.255.255.255" and its terminator: the most a look-up writes.
inline constexpr std::size_t kDottedQuadCapacity = 16;

// Where Windows keeps its Standard TCP/IP ports, one subkey per port name.
inline constexpr char kStandardTcpIpPortsKey[] =
    "SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP Port\\Ports";

// What the platform reports of itself (GetVersionExA's three numbers).
struct PlatformVersion {
    unsigned long platform_id;
    unsigned long major;
    unsigned long minor;
};

inline constexpr unsigned long kPlatformWin9x = 1;
inline constexpr unsigned long kPlatformNt = 2;

// 1 to 7 for Windows 95, 98, Me, NT 4.0 and earlier, 2000, XP, XP x64/2003;
// 0 for anything else.
int PlatformVersionCode(const PlatformVersion& version) noexcept;

// Every NT release from 5.0 on keeps its Standard TCP/IP ports in the
// registry, whatever code it has.
bool KeepsStandardTcpIpPorts(const PlatformVersion& version) noexcept;

// Four groups of digits, each 0 to 255, joined by three dots, 7 to 15
// characters in all. Null fails.
bool CheckDottedQuad(const char* text) noexcept;

// Four address bytes in stored order as "%u.%u.%u.%u" into `output`, which
// holds kDottedQuadCapacity bytes.
void FormatDottedQuad(const unsigned char (&bytes)[4], char* output) noexcept;

// Platform side.

// false when the platform cannot say (or is not Windows).
bool QueryPlatformVersion(PlatformVersion* version) noexcept;

// The version code of the running platform; 0 when it cannot be learnt.
int GetPlatformVersionCode() noexcept;

// One string value of a port key, as ReadRegistryString gives it: 1 with the
// text in `value` (kPortValueCapacity bytes), or 0 with `value` untouched.
int ReadPortValue(const char* key_path, const char* value_name, char* value) noexcept;

// Readies the platform's socket layer for one look-up (Get_PrinterIP works
// without the module's start-up); false when it cannot be had. Each true is
// ended by EndHostLookup.
bool BeginHostLookup() noexcept;
void EndHostLookup() noexcept;

// Portable, over the library's shared look-up: the host's first IPv4 address
// as dotted text into `address`; 1, or 0 with `address` untouched.
int ResolveHostToDotted(const char* host, char* address) noexcept;

} // namespace zephran

#endif
