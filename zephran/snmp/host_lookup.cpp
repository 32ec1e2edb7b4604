// From a host's text to a socket address: the rules above the platform's
// look-ups.
#include "snmp/host_lookup.h"

#include "snmp/query_reason.h"

#include <cstring>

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

using namespace zephran;

// A target text's resolved form, the text a found device's address has: the
// look-up a sweep makes, and nothing sent.
extern "C" int ZEPHRAN_CALL GetResolvedAddress(const char* address, char* form,
                                               std::uint32_t form_size) {
    QueryScope scope;
    if (form != nullptr && form_size > 0)
        form[0] = '\0';
    if (address == nullptr || form == nullptr) {
        NoteQueryFailure(ZEPHRAN_QUERY_ARGUMENT);
        return 0;
    }
    DeviceSocketAddress device;
    if (const ZephranQueryError resolved = ResolveDeviceAddress(address, &device);
        resolved != ZEPHRAN_QUERY_OK) {
        NoteQueryFailure(resolved);
        return 0;
    }
    char text[kDeviceAddressTextCapacity];
    const std::size_t length = FormatDeviceAddress(device, text, sizeof text);
    if (length + 1 > form_size) {
        NoteQueryFailure(ZEPHRAN_QUERY_BUFFER_TOO_SMALL, static_cast<std::int32_t>(length + 1));
        return 0;
    }
    std::memcpy(form, text, length + 1);
    return 1;
}
