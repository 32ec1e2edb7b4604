// The device channel on Windows: a CSocketX whose blocking receive pumps the
// caller's messages until a datagram comes or the call's timer fires; what
// is already waiting is read without a wait.
#include "snmp/device_channel.h"
#include "snmp/socket_address.h"
#include "snmp/socketx.h"

#include "module_state.h"

#include <new>

namespace zephran {

namespace {

inline constexpr long kAllSocketEvents = 0x3F; // READ WRITE OOB ACCEPT CONNECT CLOSE

} // namespace

struct DeviceChannel::Socket {
    CSocketX sock;
    bool open = false;
    ~Socket() {
        sock.StopTimeout();
        if (open)
            sock.Close();
    }
};

DeviceChannel::DeviceChannel(const DeviceSocketAddress& device) : device_(device) {
    try {
        socket_.reset(new Socket);
    } catch (...) {
        return;
    }
    // Any thread may call, not only the one that loaded the library.
    if (!AfxPrepareSocketThreadState())
        return;
    const int family = device.family == DeviceFamily::kIpv6 ? AF_INET6 : AF_INET;
    socket_->open = socket_->sock.Create(0, SOCK_DGRAM, kAllSocketEvents, nullptr, family) != FALSE;
    if (socket_->open) {
        // Room for a burst ahead of the answer.
        const int size = kReceiveBufferOctets;
        setsockopt(socket_->sock.m_hSocket, SOL_SOCKET, SO_RCVBUF,
                   reinterpret_cast<const char*>(&size), sizeof size);
    }
    // Without an armed timer a receive could wait for ever.
    if (socket_->open && !socket_->sock.StartTimeout(kSnmpTimeoutMs)) {
        socket_->sock.Close();
        socket_->open = false;
    }
}

DeviceChannel::~DeviceChannel() = default;

bool DeviceChannel::ok() const {
    return socket_ && socket_->open;
}

bool DeviceChannel::Send(const std::uint8_t* octets, std::size_t count) {
    if (!ok())
        return false;
    sockaddr_storage to;
    const int to_length = ToSocketAddress(device_, to);
    const int sent = socket_->sock.SendTo(octets, static_cast<int>(count),
                                          reinterpret_cast<const SOCKADDR*>(&to), to_length, 0);
    return sent == static_cast<int>(count);
}

ChannelWait DeviceChannel::Receive(std::uint8_t* octets, std::size_t& count) {
    if (!ok())
        return ChannelWait::kFailed;
    CSocketX& sock = socket_->sock;
    for (;;) {
        // Checked before each receive: a stream of strangers' datagrams, or
        // of the device's that the caller passes over, must not carry the
        // call past its limit. The socket does not block: a datagram waiting
        // is read at once, and only an empty queue pumps and waits, so every
        // waiting datagram is taken before the next wait.
        if (sock.TimeIsUp())
            return ChannelWait::kTimeout;
        sockaddr_storage from{};
        int from_length = sizeof from;
        const int n = sock.ReceiveFrom(octets, static_cast<int>(kMaxResponseLength),
                                       reinterpret_cast<SOCKADDR*>(&from), &from_length, 0);
        DeviceSocketAddress source;
        const bool from_device =
            FromSocketAddress(reinterpret_cast<const sockaddr*>(&from), from_length, source) &&
            IsDeviceAddress(device_, source);
        if (n == SOCKET_ERROR) {
            const int error = WSAGetLastError();
            // A datagram longer than the buffer fails with WSAEMSGSIZE.
            if (error == WSAEMSGSIZE && from_device) {
                count = kMaxResponseLength + 1; // its real size is not told
                return ChannelWait::kTooLong;
            }
            if (error == WSAEMSGSIZE)
                continue;
            return error == WSAEINTR ? ChannelWait::kTimeout : ChannelWait::kFailed;
        }
        if (!from_device)
            continue;
        count = n > 0 ? static_cast<std::size_t>(n) : 0;
        return ChannelWait::kDatagram;
    }
}

} // namespace zephran
