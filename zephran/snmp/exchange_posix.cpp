// The exchange on POSIX systems: one socket per request, one datagram out,
// poll() against a deadline fixed before the send.
#include "snmp/snmp_request.h"

#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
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

    SocketGuard sock{socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)};
    if (sock.fd < 0)
        return fail(ZEPHRAN_QUERY_SEND);

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = device.port;
    to.sin_addr.s_addr = device.address;

    // The limit covers the send and the wait, as the timer does on Windows.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kSnmpTimeoutMs);

    ssize_t sent;
    do {
        sent = sendto(sock.fd, frame.datagram, static_cast<std::size_t>(frame.total_length),
                      MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to);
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

        sockaddr_in from{};
        socklen_t from_length = sizeof from;
        // MSG_TRUNC reports the datagram's real size, so an oversize answer
        // is seen as such instead of being cut to the buffer.
        const ssize_t n = recvfrom(sock.fd, answer, kMaxResponseLength, MSG_TRUNC | MSG_DONTWAIT,
                                   reinterpret_cast<sockaddr*>(&from), &from_length);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                continue;
            return fail(ZEPHRAN_QUERY_RECEIVE);
        }
        // Datagrams from anyone but the device are not answers; the deadline
        // stays where it is.
        if (from_length < sizeof from || from.sin_family != AF_INET ||
            from.sin_addr.s_addr != device.address)
            continue;
        const std::size_t count = static_cast<std::size_t>(n);
        if (received != nullptr)
            received->count = count < kMaxResponseLength ? count : kMaxResponseLength;
        if (count > kMaxResponseLength)
            return fail(ZEPHRAN_QUERY_ANSWER_TOO_LONG);
        if (count == 0) {
            reason = QueryReason{ZEPHRAN_QUERY_MALFORMED, ZEPHRAN_FIELD_MESSAGE};
            return response;
        }
        return ParseSnmpResponse(answer, count, community, &reason);
    }
}

} // namespace zephran
