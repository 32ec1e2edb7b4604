// Sweep sockets on POSIX systems: non-blocking datagram sockets, ppoll()
// against the engine's deadlines, interfaces from getifaddrs().
#include "sweep/sweep.h"
#include "snmp/socket_address.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <poll.h>
#include <unistd.h>

namespace zephran {

const SweepClock::duration kSweepPaceSlack = std::chrono::milliseconds(1);

SweepSockets::~SweepSockets() {
    for (const std::intptr_t s : socket_) {
        if (s != kNoSweepSocket)
            close(static_cast<int>(s));
    }
}

bool SweepSockets::Open(DeviceFamily family) {
    std::intptr_t& slot = socket_[Index(family)];
    if (slot != kNoSweepSocket)
        return true;
    const int fd = socket(family == DeviceFamily::kIpv6 ? AF_INET6 : AF_INET,
                          SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    if (family == DeviceFamily::kIpv6) {
        // Mapped IPv4 targets ([::ffff:192.0.2.5]) are reached as the exchange
        // reaches them.
        const int off = 0;
        setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    } else if (broadcast_) {
        const int on = 1;
        if (setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
            close(fd);
            return false;
        }
    }
    // Every target's answers come to this one socket: room for bursts.
    const int size = kReceiveBufferOctets;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    slot = fd;
    return true;
}

SweepSend SweepSockets::Send(const DeviceSocketAddress& to, const std::uint8_t* octets,
                             std::size_t count) {
    const std::intptr_t s = socket_[Index(to.family)];
    if (s == kNoSweepSocket)
        return SweepSend::kFailed;
    sockaddr_storage address;
    const SocketLength length = ToSocketAddress(to, address);
    for (;;) {
        const ssize_t sent = sendto(static_cast<int>(s), octets, count, MSG_NOSIGNAL,
                                    reinterpret_cast<const sockaddr*>(&address), length);
        if (sent == static_cast<ssize_t>(count))
            return SweepSend::kSent;
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS))
            return SweepSend::kBusy;
        return SweepSend::kFailed;
    }
}

SweepReceive SweepSockets::Receive(SweepDatagram& datagram) {
    for (const std::intptr_t s : socket_) {
        if (s == kNoSweepSocket)
            continue;
        sockaddr_storage from{};
        SocketLength from_length = sizeof from;
        // MSG_TRUNC gives the datagram's real size, so one too long is seen
        // as such rather than cut to the buffer.
        const ssize_t n =
            recvfrom(static_cast<int>(s), datagram.octets, kMaxResponseLength,
                     MSG_TRUNC | MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &from_length);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                continue;
            return SweepReceive::kSkipped; // EINTR, or an error report of the network
        }
        if (!FromSocketAddress(reinterpret_cast<const sockaddr*>(&from), from_length,
                               datagram.from))
            return SweepReceive::kSkipped;
        datagram.size = static_cast<std::size_t>(n);
        return SweepReceive::kDatagram;
    }
    return SweepReceive::kNothing;
}

void SweepSockets::Wait(SweepClock::time_point deadline, bool for_send) {
    pollfd polled[kFamilies];
    nfds_t n = 0;
    for (const std::intptr_t s : socket_) {
        if (s != kNoSweepSocket)
            polled[n++] = pollfd{static_cast<int>(s),
                                 static_cast<short>(POLLIN | (for_send ? POLLOUT : 0)), 0};
    }
    const auto left = deadline - SweepClock::now();
    if (left <= SweepClock::duration::zero())
        return;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    const timespec wait{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    // An interruption only ends this wait early: the engine looks at its
    // clock again.
    ppoll(n > 0 ? polled : nullptr, n, &wait, nullptr);
}

std::size_t InterfaceBroadcastAddresses(const char* name, DeviceSocketAddress* out,
                                        std::size_t capacity) {
    ifaddrs* all = nullptr;
    if (name == nullptr || getifaddrs(&all) != 0)
        return 0;
    std::size_t found = 0;
    for (const ifaddrs* a = all; a != nullptr && found < capacity; a = a->ifa_next) {
        if (a->ifa_name == nullptr || std::strcmp(a->ifa_name, name) != 0 ||
            a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET ||
            (a->ifa_flags & IFF_BROADCAST) == 0 || a->ifa_broadaddr == nullptr)
            continue;
        DeviceSocketAddress address;
        if (FromSocketAddress(a->ifa_broadaddr, sizeof(sockaddr_in), address) &&
            address.family == DeviceFamily::kIpv4)
            out[found++] = address;
    }
    freeifaddrs(all);
    return found;
}

std::size_t InterfaceNetworks(Ipv4Network* out, std::size_t capacity) {
    ifaddrs* all = nullptr;
    if (getifaddrs(&all) != 0)
        return 0;
    std::size_t found = 0;
    for (const ifaddrs* a = all; a != nullptr && found < capacity; a = a->ifa_next) {
        if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET ||
            a->ifa_netmask == nullptr || (a->ifa_flags & IFF_UP) == 0)
            continue;
        sockaddr_in address, mask;
        std::memcpy(&address, a->ifa_addr, sizeof address);
        std::memcpy(&mask, a->ifa_netmask, sizeof mask);
        out[found++] = Ipv4Network{ntohl(address.sin_addr.s_addr), ntohl(mask.sin_addr.s_addr)};
    }
    freeifaddrs(all);
    return found;
}

} // namespace zephran
