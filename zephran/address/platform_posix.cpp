// Get_PrinterIP's platform side on POSIX systems: no Windows version and no
// port keys, so every name takes the port-name road.
#include "address/printer_address.h"

#include "snmp/host_lookup.h"

namespace zephran {

bool QueryPlatformVersion(PlatformVersion*) noexcept {
    return false;
}

int GetPlatformVersionCode() noexcept {
    return 0;
}

int ReadPortValue(const char*, const char*, char*) noexcept {
    return 0;
}

int ResolveHostToDotted(const char* host, char* address) noexcept {
    DeviceSocketAddress found;
    if (!LookupFirstAddress(host, DeviceFamily::kIpv4, false, &found))
        return 0;
    const unsigned char bytes[4] = {found.octets[0], found.octets[1], found.octets[2],
                                    found.octets[3]};
    FormatDottedQuad(bytes, address);
    return 1;
}

} // namespace zephran
