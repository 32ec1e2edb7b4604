// Device address resolution on POSIX systems.
#include "snmp/snmp_request.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace zephran {

// Dotted text first, as inet_addr reads it; otherwise the resolver's first
// IPv4 address. getaddrinfo, unlike gethostbyname, keeps no shared result, so
// several threads may resolve at once.
bool ResolveDeviceAddress(const char* address, std::uint32_t* ipv4) {
    const in_addr_t dotted = inet_addr(address);
    if (dotted != INADDR_NONE) {
        *ipv4 = dotted;
        return true;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(address, nullptr, &hints, &found) != 0 || found == nullptr)
        return false;
    bool ok = false;
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        if (a->ai_family == AF_INET && a->ai_addrlen >= sizeof(sockaddr_in)) {
            *ipv4 = reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
            ok = true;
            break;
        }
    }
    freeaddrinfo(found);
    return ok;
}

} // namespace zephran
