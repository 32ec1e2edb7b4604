// The device channel of the fuzz builds: the socket is a queue, the rest is
// the library's own (the address check, the buffer's size). Under
// AddressSanitizer the buffer's octets past the datagram just received are
// poisoned until the next receive, so that reading any stale octet is caught,
// whether or not it would crash.
#include "fuzz/fuzz_device_channel.h"

#include "snmp/device_channel.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <new>
#include <utility>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZEPHRAN_FUZZ_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ZEPHRAN_FUZZ_ASAN 1
#endif
#ifdef ZEPHRAN_FUZZ_ASAN
#include <sanitizer/asan_interface.h>
#else
#define ASAN_POISON_MEMORY_REGION(octets, count) ((void)(octets), (void)(count))
#define ASAN_UNPOISON_MEMORY_REGION(octets, count) ((void)(octets), (void)(count))
#endif

namespace zephran_fuzz {

namespace {

ChannelPeer g_peer;
std::deque<ChannelArrival> g_arriving;
std::size_t g_sent = 0;
zephran::DeviceSocketAddress g_last_device;

// Where a datagram came from: the device's own address from another port,
// or a neighbour's (the last octet's low bit the other way).
zephran::DeviceSocketAddress SourceOf(const zephran::DeviceSocketAddress& device,
                                      bool from_device) {
    zephran::DeviceSocketAddress source = device;
    source.port = static_cast<std::uint16_t>(device.port ^ 0x0101);
    if (!from_device) {
        const std::size_t last = device.family == zephran::DeviceFamily::kIpv6
                                     ? zephran::kIpv6Octets - 1
                                     : zephran::kIpv4Octets - 1;
        source.octets[last] = static_cast<std::uint8_t>(source.octets[last] ^ 1);
    }
    return source;
}

} // namespace

void AttachPeer(ChannelPeer peer) {
    g_peer = std::move(peer);
    g_arriving.clear();
    g_sent = 0;
}

void Arrive(ChannelArrival arrival) {
    g_arriving.push_back(std::move(arrival));
}

std::size_t DatagramsSent() {
    return g_sent;
}

const zephran::DeviceSocketAddress& LastDevice() {
    return g_last_device;
}

} // namespace zephran_fuzz

namespace zephran {

struct DeviceChannel::Socket {
    std::uint8_t* poisoned = nullptr; // the receive buffer, past its datagram

    // The caller's buffer is the caller's again.
    void Unpoison() {
        if (poisoned != nullptr)
            ASAN_UNPOISON_MEMORY_REGION(poisoned, kMaxResponseLength);
        poisoned = nullptr;
    }
};

DeviceChannel::DeviceChannel(const DeviceSocketAddress& device)
    : device_(device), socket_(new (std::nothrow) Socket) {
    zephran_fuzz::g_last_device = device;
}

DeviceChannel::~DeviceChannel() {
    if (socket_)
        socket_->Unpoison();
}

bool DeviceChannel::ok() const {
    return socket_ != nullptr;
}

bool DeviceChannel::Send(const std::uint8_t* octets, std::size_t count) {
    ++zephran_fuzz::g_sent;
    if (zephran_fuzz::g_peer)
        zephran_fuzz::g_peer(octets, count);
    return true;
}

ChannelWait DeviceChannel::Receive(std::uint8_t* octets, std::size_t& count) {
    auto& arriving = zephran_fuzz::g_arriving;
    socket_->Unpoison();
    while (!arriving.empty()) {
        const zephran_fuzz::ChannelArrival a = std::move(arriving.front());
        arriving.pop_front();
        // recvfrom writes whatever it takes, before anyone looks at the sender.
        const std::size_t written = std::min({a.octets.size(), a.size, kMaxResponseLength});
        if (written > 0)
            std::memcpy(octets, a.octets.data(), written);
        if (!IsDeviceAddress(device_, zephran_fuzz::SourceOf(device_, a.from_device)))
            continue;
        count = a.size;
        if (count > kMaxResponseLength)
            return ChannelWait::kTooLong;
        ASAN_POISON_MEMORY_REGION(octets + count, kMaxResponseLength - count);
        socket_->poisoned = octets;
        return ChannelWait::kDatagram;
    }
    return ChannelWait::kTimeout;
}

} // namespace zephran
