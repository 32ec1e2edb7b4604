// The exchange on POSIX systems: one socket per request, one datagram out,
// poll() against a deadline fixed before the send.
#include "snmp/snmp_request.h"
#include "snmp/arriving_datagram.h"
#include "snmp/socket_address.h"

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <unistd.h>

namespace zephran {

namespace {

// Closes the request's socket on every path.
struct SocketGuard {
    int fd;
    ~SocketGuard() {
        if (fd >= 0)
            close(fd);
    }
};

// A device written as an IPv4-mapped IPv6 literal ([::ffff:192.0.2.5]) is
// reached whatever the system's default, as on Windows. Datagrams from IPv4
// senders may then arrive too; like any other stranger's, they are no answer.
void AllowMappedIpv4(int fd) {
    const int off = 0;
    setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
}

} // namespace

SnmpResponse ExchangeSnmpDatagram(const SnmpRequestFrame& frame, const DeviceSocketAddress& device,
                                  const SnmpCommunity& community, QueryReason& reason,
                                  ReceivedAnswer* received) {
    using Clock = std::chrono::steady_clock;
    SnmpResponse response;
    SetFailureForm(response);
    auto fail = [&](ZephranQueryError code) {
        reason = QueryReason{code, 0};
        return response;
    };

    sockaddr_storage to;
    const SocketLength to_length = ToSocketAddress(device, to);
    SocketGuard sock{socket(to.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0)};
    if (sock.fd < 0)
        return fail(ZEPHRAN_QUERY_SEND);
    if (device.family == DeviceFamily::kIpv6)
        AllowMappedIpv4(sock.fd);

    // The limit covers the send and the wait, as the timer does on Windows.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kSnmpTimeoutMs);

    ssize_t sent;
    do {
        sent = sendto(sock.fd, frame.datagram, static_cast<std::size_t>(frame.total_length),
                      MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), to_length);
    } while (sent < 0 && errno == EINTR);
    if (sent <= 0)
        return fail(ZEPHRAN_QUERY_SEND);

    std::uint8_t own[kMaxResponseLength];
    std::uint8_t* answer = received != nullptr ? received->octets : own;
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return fail(ZEPHRAN_QUERY_TIMEOUT);
        pollfd p{sock.fd, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return fail(ZEPHRAN_QUERY_RECEIVE);
        }
        if (ready == 0)
            continue; // the loop head decides whether time is up

        sockaddr_storage from{};
        SocketLength from_length = sizeof from;
        // MSG_TRUNC reports the datagram's real size, so an oversize answer
        // is seen as such instead of being cut to the buffer.
        const ssize_t n = recvfrom(sock.fd, answer, kMaxResponseLength, MSG_TRUNC | MSG_DONTWAIT,
                                   reinterpret_cast<sockaddr*>(&from), &from_length);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                continue;
            return fail(ZEPHRAN_QUERY_RECEIVE);
        }
        DeviceSocketAddress source;
        const bool known =
            FromSocketAddress(reinterpret_cast<const sockaddr*>(&from), from_length, source);
        const ArrivingDatagram datagram{answer, static_cast<std::size_t>(n),
                                        known ? &source : nullptr};
        if (TakeDeviceAnswer(device, datagram, community, response, reason, received))
            return response;
    }
}

} // namespace zephran
