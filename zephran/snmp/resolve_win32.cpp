// Device address resolution on Windows.
#include "snmp/snmp_request.h"

#include <winsock2.h>

#include <cstring>

namespace zephran {

// gethostbyname keeps its result per thread on Windows, so concurrent
// callers do not see each other's answers.
bool ResolveDeviceAddress(const char* address, std::uint32_t* ipv4) {
    const unsigned long dotted = inet_addr(address);
    if (dotted != INADDR_NONE) {
        *ipv4 = static_cast<std::uint32_t>(dotted);
        return true;
    }
    const hostent* host = gethostbyname(address);
    if (host == nullptr || host->h_addrtype != AF_INET || host->h_length != 4 ||
        host->h_addr_list == nullptr || host->h_addr_list[0] == nullptr)
        return false;
    std::uint32_t first;
    static_assert(sizeof first == 4);
    std::memcpy(&first, host->h_addr_list[0], sizeof first);
    *ipv4 = first;
    return true;
}

} // namespace zephran
