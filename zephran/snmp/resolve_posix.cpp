// Address look-ups on POSIX systems.
#include "snmp/host_lookup.h"
#include "snmp/socket_address.h"

#include <arpa/inet.h>
#include <net/if.h>

#include <cstring>

namespace zephran {

bool ParseDottedIpv4(const char* text, DeviceSocketAddress* address) noexcept {
    const in_addr_t dotted = inet_addr(text);
    if (dotted == INADDR_NONE)
        return false;
    address->family = DeviceFamily::kIpv4;
    static_assert(sizeof dotted == kIpv4Octets);
    std::memcpy(address->octets, &dotted, sizeof dotted);
    address->scope_id = 0;
    return true;
}

bool LookupHostAddress(const char* host, DeviceFamily family, bool numeric_only,
                       DeviceSocketAddress* address) noexcept {
    if (!GetFirstAddressInfo(host, family, numeric_only, address))
        return false;
    // A numeric zone is taken as it is written; one that names no interface
    // is no usable address, not a send that fails later.
    char name[IF_NAMESIZE];
    return address->scope_id == 0 || if_indextoname(address->scope_id, name) != nullptr;
}

} // namespace zephran
