// In place of the device channel's socket: what a call sends goes to a peer
// the fuzz target plays, and what the target queued arrives datagram by
// datagram in the caller's one receive buffer, written there as recvfrom
// writes it (so an earlier, longer datagram's octets stay behind a shorter
// one), whoever sent it, and passed over by the library's own address check
// when it is not from the device. When nothing is queued the deadline has
// passed.
#ifndef ZEPHRAN_TESTS_FUZZ_DEVICE_CHANNEL_H
#define ZEPHRAN_TESTS_FUZZ_DEVICE_CHANNEL_H

#include "snmp/device_address.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace zephran_fuzz {

struct ChannelArrival {
    std::vector<std::uint8_t> octets; // what the socket has of it, at most the buffer
    std::size_t size = 0;             // its size on the wire: more than octets when too long
    bool from_device = false;         // from the device's address (another port), else a neighbour
};

// Called with every datagram a channel sends; it queues what arrives next.
using ChannelPeer = std::function<void(const std::uint8_t* octets, std::size_t count)>;

// The peer of the channels opened from now on; nothing queued, nothing sent.
void AttachPeer(ChannelPeer peer);
void Arrive(ChannelArrival arrival);
std::size_t DatagramsSent();
// The device the last channel was opened to.
const zephran::DeviceSocketAddress& LastDevice();

} // namespace zephran_fuzz

#endif
