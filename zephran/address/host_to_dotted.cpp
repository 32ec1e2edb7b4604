// Get_PrinterIP's host look-up: the library's one IPv4 look-up, in dotted
// form.
#include "address/printer_address.h"

#include "snmp/host_lookup.h"

namespace zephran {

int ResolveHostToDotted(const char* host, char* address) noexcept {
    if (!BeginHostLookup())
        return 0;
    DeviceSocketAddress found;
    const bool ok = LookupFirstAddress(host, DeviceFamily::kIpv4, false, &found);
    EndHostLookup();
    if (!ok)
        return 0;
    const unsigned char bytes[4] = {found.octets[0], found.octets[1], found.octets[2],
                                    found.octets[3]};
    FormatDottedQuad(bytes, address);
    return 1;
}

} // namespace zephran
