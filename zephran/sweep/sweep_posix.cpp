// Sweep sockets on POSIX systems: non-blocking datagram sockets, ppoll()
// against the engine's deadlines, interfaces from getifaddrs().
#include "sweep/sweep.h"
#include "snmp/socket_address.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zephran {

const SweepClock::duration kSweepPaceSlack = std::chrono::milliseconds(1);

namespace {

// Error reports taken off a socket's queue at one go, at most: more than its
// receive buffer holds, so that the error left pending is the last one's.
constexpr int kErrorsPerDrain = 65536;
// A send to a routable destination that failed with a report's error is
// tried again at once this often, the socket's queued reports taken in
// between: the error is an earlier datagram's.
constexpr int kSendAttempts = 8;
// Reports a failed send cleared before their queue is emptied: few enough
// that they hold little of the receive buffer.
constexpr std::uint32_t kReportsBetweenDrains = 32;

// What CapSweepBuffers set: 0, no cap of our own.
std::atomic<int> g_buffer_cap{0};

// The largest buffer the system lets a socket ask for, from the file that
// holds it (net.core.wmem_max, rmem_max); `fallback` when it cannot be read.
int BufferLimit(const char* path, int fallback) {
    FILE* f = std::fopen(path, "re");
    if (f == nullptr)
        return fallback;
    long long value = 0;
    const bool read = std::fscanf(f, "%lld", &value) == 1;
    std::fclose(f);
    if (!read || value <= 0)
        return fallback;
    // The kernel doubles what is asked: half of INT_MAX is the most it keeps.
    return static_cast<int>(value < INT_MAX / 2 ? value : INT_MAX / 2);
}

// Asks for `wanted` octets of the buffer `option` names, unless the socket
// has more already (a system whose default passes its maximum).
void RaiseBuffer(int fd, int option, int wanted) {
    // A cap stands for a stock system's maximum, which is its default too:
    // the socket gets just that, whatever this system's default.
    const int cap = g_buffer_cap.load(std::memory_order_relaxed);
    int current = 0;
    socklen_t length = sizeof current;
    if (cap > 0)
        wanted = wanted < cap ? wanted : cap;
    // The kernel reports twice what was asked, as it keeps it.
    else if (getsockopt(fd, SOL_SOCKET, option, &current, &length) == 0 && current / 2 >= wanted)
        return;
    setsockopt(fd, SOL_SOCKET, option, &wanted, sizeof wanted);
}

// Takes the reports the network queued on `fd` (an unreachable neighbour's,
// one per absent address, each holding receive-buffer room), a batch a call:
// only the dequeueing matters, not what they say.
void DrainErrorQueue(int fd) {
    constexpr unsigned kBatch = 64;
    std::uint8_t scratch[16];
    iovec part{scratch, sizeof scratch};
    mmsghdr messages[kBatch];
    for (int taken = 0; taken < kErrorsPerDrain;) {
        std::memset(messages, 0, sizeof messages);
        for (mmsghdr& m : messages) {
            m.msg_hdr.msg_iov = &part;
            m.msg_hdr.msg_iovlen = 1;
        }
        const int n = recvmmsg(fd, messages, kBatch, MSG_ERRQUEUE | MSG_DONTWAIT, nullptr);
        if (n <= 0)
            return;
        taken += n;
        if (static_cast<unsigned>(n) < kBatch)
            return;
    }
}

// Whether `error` is one a network report (an ICMP error) leaves on a
// socket, for its next call to fail with.
bool IsReportedError(int error) {
    switch (error) {
    case EHOSTUNREACH:
    case ENETUNREACH:
    case EHOSTDOWN:
    case ENONET:
    case ECONNREFUSED:
    case ENOPROTOOPT:
    case EPROTO:
    case EMSGSIZE:
    case EOPNOTSUPP:
        return true;
    default:
        return false;
    }
}

// Whether the system has a route to `address`: a datagram socket connected
// to it looks the route up and sends nothing.
bool Routable(const sockaddr_storage& address, SocketLength length) {
    const int probe = socket(address.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (probe < 0)
        return true; // unknown: waited for as for room, within its limit
    const bool routed = connect(probe, reinterpret_cast<const sockaddr*>(&address), length) == 0 ||
                        !IsReportedError(errno);
    close(probe);
    return routed;
}

// Reports of the network queued rather than dropped: a full neighbour table
// then fails the send with ENOBUFS instead of losing the datagram in silence.
void AskForErrorReports(int fd, DeviceFamily family) {
    const int on = 1;
    setsockopt(fd, IPPROTO_IP, IP_RECVERR, &on, sizeof on);
    if (family == DeviceFamily::kIpv6)
        setsockopt(fd, IPPROTO_IPV6, IPV6_RECVERR, &on, sizeof on);
}

// Requests leave with "don't fragment" set (the path's MTU left alone: they
// are far smaller than any): the system then gives each the ID 0 that an
// unfragmentable datagram may carry, rather than drawing one from its shared
// ID generator for every send, a good part of a silent target's cost.
void NeverFragment(int fd, DeviceFamily family) {
    if (family != DeviceFamily::kIpv4)
        return;
    const int probe = IP_PMTUDISC_PROBE;
    setsockopt(fd, IPPROTO_IP, IP_MTU_DISCOVER, &probe, sizeof probe);
}

} // namespace

void CapSweepBuffers(int octets) {
    g_buffer_cap.store(octets > 0 ? octets : 0, std::memory_order_relaxed);
}

// Keeps at most one datagram socket per address family in socket_, with kNoSweepSocket marking an
// empty slot. Open fills a slot, and the other methods use filled slots only, so a family must be
// opened before anything can be sent to its targets. Send and Receive return at once; Wait is
// where time passes, and it reports nothing, so the caller learns what became ready by trying
// again. InterfaceBroadcastAddresses uses none of these sockets and turns an interface name into
// its IPv4 broadcast addresses.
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
    // Every target's answers come to this one socket, and each request to
    // an unresolved neighbour holds its room until resolution gives up: the
    // most the system allows of both.
    RaiseBuffer(fd, SO_SNDBUF, BufferLimit("/proc/sys/net/core/wmem_max", kSweepBufferOctets));
    const int limit = BufferLimit("/proc/sys/net/core/rmem_max", kSweepBufferOctets);
    RaiseBuffer(fd, SO_RCVBUF, limit > kReceiveBufferOctets ? limit : kReceiveBufferOctets);
    AskForErrorReports(fd, family);
    NeverFragment(fd, family);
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
    for (int attempt = 1;;) {
        const ssize_t sent = sendto(static_cast<int>(s), octets, count, MSG_NOSIGNAL,
                                    reinterpret_cast<const sockaddr*>(&address), length);
        if (sent == static_cast<ssize_t>(count))
            return SweepSend::kSent;
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return SweepSend::kBusy;
        if (sent < 0 && errno == ENOBUFS)
            return SweepSend::kNoRoom;
        // A report of an earlier target's (a host or port unreachable) fails
        // the next send whatever its destination, and clears as it does:
        // the send is tried again at once, and the queue of reports emptied
        // every so often (a loopback block leaves one per silent address).
        // Reports come in bursts too (a tick's worth of neighbours given up
        // at once). Only a destination the system has no route to fails a
        // send of its own with these errors again and again; any other waits
        // as for room.
        if (sent < 0 && IsReportedError(errno)) {
            const int fd = static_cast<int>(s);
            if (attempt++ == 1) {
                if (++reports_taken_ >= kReportsBetweenDrains) {
                    reports_taken_ = 0;
                    DrainErrorQueue(fd);
                }
                continue;
            }
            DrainErrorQueue(fd);
            if (!Routable(address, length))
                return SweepSend::kFailed;
            if (attempt <= kSendAttempts)
                continue;
            return SweepSend::kNoRoom;
        }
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
            // EINTR, or a report of the network: its queue is emptied.
            DrainErrorQueue(static_cast<int>(s));
            return SweepReceive::kSkipped;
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
    if (ppoll(n > 0 ? polled : nullptr, n, &wait, nullptr) <= 0)
        return;
    // Reports queued with no error pending would wake every wait at once.
    for (nfds_t i = 0; i < n; ++i) {
        if ((polled[i].revents & POLLERR) != 0)
            DrainErrorQueue(polled[i].fd);
    }
}

std::size_t InterfaceBroadcastAddresses(const char* name, DeviceSocketAddress* out,
                                        std::size_t capacity) {
    ifaddrs* all = nullptr;
    if (name == nullptr || getifaddrs(&all) != 0)
        return 0;
    std::size_t found = 0;
    for (const ifaddrs* a = all; a != nullptr && found < capacity; a = a->ifa_next) {
        // The list has one entry per address, so a name can match several times. The broadcast
        // pointer shares its storage with the point-to-point peer address, hence the IFF_BROADCAST
        // test before it is used.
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
