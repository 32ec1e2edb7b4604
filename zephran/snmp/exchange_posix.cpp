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
                                  const SnmpCommunity& community) {
    using Clock = std::chrono::steady_clock;
    SnmpResponse response;
    SetFailureForm(response);

    SocketGuard sock{socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)};
    if (sock.fd < 0)
        return response;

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
        return response;

    std::uint8_t answer[kMaxResponseLength];
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return response;
        pollfd p{sock.fd, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return response;
        }
        if (ready == 0)
            continue; // the loop head decides whether time is up

        sockaddr_in from{};
        socklen_t from_length = sizeof from;
        // MSG_TRUNC reports the datagram's real size, so an oversize answer
        // is seen as such instead of being cut to 256 octets.
        const ssize_t n = recvfrom(sock.fd, answer, sizeof answer, MSG_TRUNC | MSG_DONTWAIT,
                                   reinterpret_cast<sockaddr*>(&from), &from_length);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                continue;
            return response;
        }
        // Datagrams from anyone but the device are not answers; the deadline
        // stays where it is.
        if (from_length < sizeof from || from.sin_family != AF_INET ||
            from.sin_addr.s_addr != device.address)
            continue;
        if (n == 0 || static_cast<std::size_t>(n) > kMaxResponseLength)
            return response;
        return ParseSnmpResponse(answer, static_cast<std::size_t>(n), community);
    }
}

} // namespace zephran
