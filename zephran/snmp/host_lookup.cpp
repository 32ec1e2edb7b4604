// From a host's text to a socket address: the rules above the platform's
// look-ups.
#include "snmp/host_lookup.h"

namespace zephran {

bool LookupFirstAddress(const char* host, DeviceFamily family, bool numeric_only,
                        DeviceSocketAddress* address) noexcept {
    // An empty name is this computer to the resolver, never a printer.
    if (host == nullptr || host[0] == '\0')
        return false;
    return LookupHostAddress(host, family, numeric_only, address);
}

ZephranQueryError ResolveDeviceAddress(const char* address, DeviceSocketAddress* device) {
    DeviceAddressParts parts;
    if (!SplitDeviceAddress(address, &parts))
        return ZEPHRAN_QUERY_ADDRESS_FORM;
    if (parts.kind == DeviceHostKind::kIpv6Literal) {
        if (!LookupFirstAddress(parts.host, DeviceFamily::kIpv6, true, device))
            return ZEPHRAN_QUERY_ADDRESS_FORM;
    } else if (!ParseDottedIpv4(parts.host, device)) {
        if (!FitsHostName(parts.host))
            return ZEPHRAN_QUERY_ADDRESS_FORM;
        // IPv4 first: a name with both kinds of address is reached over
        // IPv4; only a name without one goes on to IPv6.
        if (!LookupFirstAddress(parts.host, DeviceFamily::kIpv4, false, device) &&
            !LookupFirstAddress(parts.host, DeviceFamily::kIpv6, false, device))
            return ZEPHRAN_QUERY_RESOLVE;
    }
    device->port = NetworkOrder16(parts.port);
    return ZEPHRAN_QUERY_OK;
}

} // namespace zephran
