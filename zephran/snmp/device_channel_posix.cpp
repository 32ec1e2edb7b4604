// The device channel on POSIX systems: one socket, poll() against the
// deadline fixed when it opened, and at each wake-up every datagram waiting
// (up to a batch) read before the next wait.
#include "snmp/device_channel.h"
#include "snmp/socket_address.h"

#include <cerrno>
#include <chrono>
#include <new>
#include <poll.h>
#include <unistd.h>

namespace zephran {

struct DeviceChannel::Socket {
    int fd = -1;
    std::chrono::steady_clock::time_point deadline;
    // Reads left before the next poll(): it checks the deadline too.
    unsigned batch_left = 0;
    ~Socket() {
        if (fd >= 0)
            close(fd);
    }
};

DeviceChannel::DeviceChannel(const DeviceSocketAddress& device)
    : device_(device), socket_(new (std::nothrow) Socket) {
    if (!socket_)
        return;
    socket_->deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kSnmpTimeoutMs);
    const int family = device.family == DeviceFamily::kIpv6 ? AF_INET6 : AF_INET;
    socket_->fd = socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socket_->fd >= 0 && family == AF_INET6) {
        // As for v1: an IPv4-mapped literal is reached whatever the default.
        const int off = 0;
        setsockopt(socket_->fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    }
    if (socket_->fd >= 0) {
        // Room for a burst ahead of the answer.
        const int size = kReceiveBufferOctets;
        setsockopt(socket_->fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
}

DeviceChannel::~DeviceChannel() = default;

bool DeviceChannel::ok() const {
    return socket_ && socket_->fd >= 0;
}

bool DeviceChannel::Send(const std::uint8_t* octets, std::size_t count) {
    if (!ok())
        return false;
    sockaddr_storage to;
    const SocketLength to_length = ToSocketAddress(device_, to);
    ssize_t sent;
    do {
        sent = sendto(socket_->fd, octets, count, MSG_NOSIGNAL,
                      reinterpret_cast<const sockaddr*>(&to), to_length);
    } while (sent < 0 && errno == EINTR);
    // A partial send counts as failure, as does -1 after any error but EINTR.
    return sent == static_cast<ssize_t>(count);
}

ChannelWait DeviceChannel::Receive(std::uint8_t* octets, std::size_t& count) {
    using Clock = std::chrono::steady_clock;
    if (!ok())
        return ChannelWait::kFailed;
    for (;;) {
        if (socket_->batch_left == 0) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(socket_->deadline - Clock::now());
            if (left.count() <= 0)
                return ChannelWait::kTimeout;
            pollfd p{socket_->fd, POLLIN, 0};
            const int ready = poll(&p, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno != EINTR)
                return ChannelWait::kFailed;
            if (ready <= 0)
                continue;
            socket_->batch_left = kChannelReceiveBatch;
        }
        sockaddr_storage from{};
        SocketLength from_length = sizeof from;
        const ssize_t n =
            recvfrom(socket_->fd, octets, kMaxResponseLength, MSG_TRUNC | MSG_DONTWAIT,
                     reinterpret_cast<sockaddr*>(&from), &from_length);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                socket_->batch_left = 0; // all taken: wait again
                continue;
            }
            if (errno == EINTR)
                continue;
            return ChannelWait::kFailed;
        }
        --socket_->batch_left;
        DeviceSocketAddress source;
        if (!FromSocketAddress(reinterpret_cast<const sockaddr*>(&from), from_length, source) ||
            !IsDeviceAddress(device_, source))
            continue;
        count = static_cast<std::size_t>(n);
        return count > kMaxResponseLength ? ChannelWait::kTooLong : ChannelWait::kDatagram;
    }
}

} // namespace zephran
