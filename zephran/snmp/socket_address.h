// The device's address as the platform's socket layer takes and gives it.
// Winsock and POSIX lay sockaddr_in and sockaddr_in6 out alike; only the
// headers and the length type differ.
#ifndef ZEPHRAN_SNMP_SOCKET_ADDRESS_H
#define ZEPHRAN_SNMP_SOCKET_ADDRESS_H

#include "snmp/device_address.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <cstring>

namespace zephran {

// The receive buffer each of the library's sockets asks for: a burst of a
// thousand short datagrams ahead of an answer fits (a flood beyond it can
// still cost one). The system may give less (Linux caps it at
// net.core.rmem_max), which is no reason to fail.
inline constexpr int kReceiveBufferOctets = 1 << 20;

#ifdef _WIN32
using SocketLength = int;
#else
using SocketLength = socklen_t;
#endif

// Fills `to` and gives the length that goes with it.
inline SocketLength ToSocketAddress(const DeviceSocketAddress& device, sockaddr_storage& to) {
    std::memset(&to, 0, sizeof to);
    if (device.family == DeviceFamily::kIpv6) {
        sockaddr_in6 six{};
        six.sin6_family = AF_INET6;
        six.sin6_port = device.port;
        std::memcpy(&six.sin6_addr, device.octets, kIpv6Octets);
        six.sin6_scope_id = device.scope_id;
        std::memcpy(&to, &six, sizeof six);
        return static_cast<SocketLength>(sizeof six);
    }
    sockaddr_in four{};
    four.sin_family = AF_INET;
    four.sin_port = device.port;
    std::memcpy(&four.sin_addr, device.octets, kIpv4Octets);
    std::memcpy(&to, &four, sizeof four);
    return static_cast<SocketLength>(sizeof four);
}

// Where a datagram came from (or what a look-up found), a mapped IPv4
// address as IPv4 (UnmapIpv4); false for anything but IPv4 and IPv6.
inline bool FromSocketAddress(const sockaddr* from, SocketLength length, DeviceSocketAddress& out) {
    if (from->sa_family == AF_INET6 && length >= static_cast<SocketLength>(sizeof(sockaddr_in6))) {
        sockaddr_in6 six;
        std::memcpy(&six, from, sizeof six);
        out.family = DeviceFamily::kIpv6;
        std::memcpy(out.octets, &six.sin6_addr, kIpv6Octets);
        out.scope_id = six.sin6_scope_id;
        out.port = six.sin6_port;
        UnmapIpv4(out);
        return true;
    }
    if (from->sa_family == AF_INET && length >= static_cast<SocketLength>(sizeof(sockaddr_in))) {
        sockaddr_in four;
        std::memcpy(&four, from, sizeof four);
        out.family = DeviceFamily::kIpv4;
        std::memcpy(out.octets, &four.sin_addr, kIpv4Octets);
        out.scope_id = 0;
        out.port = four.sin_port;
        return true;
    }
    return false;
}

// The first entry of `family` in a getaddrinfo answer, into `out` with its
// port kept.
inline bool TakeFirstAddress(const addrinfo* found, DeviceFamily family, DeviceSocketAddress* out) {
    const int wanted = family == DeviceFamily::kIpv4 ? AF_INET : AF_INET6;
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        DeviceSocketAddress address;
        if (a->ai_family != wanted || a->ai_addr == nullptr ||
            !FromSocketAddress(a->ai_addr, static_cast<SocketLength>(a->ai_addrlen), address))
            continue;
        address.port = out->port;
        *out = address;
        return true;
    }
    return false;
}

// getaddrinfo for one family (a literal only, when `numeric_only`): it
// keeps no shared result, so several threads may look up at once.
inline bool GetFirstAddressInfo(const char* host, DeviceFamily family, bool numeric_only,
                                DeviceSocketAddress* out) {
    addrinfo hints{};
    hints.ai_family = family == DeviceFamily::kIpv4 ? AF_INET : AF_INET6;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = numeric_only ? AI_NUMERICHOST : 0;
    addrinfo* found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr)
        return false;
    const bool ok = TakeFirstAddress(found, family, out);
    freeaddrinfo(found);
    return ok;
}

} // namespace zephran

#endif
