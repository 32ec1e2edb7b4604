// A datagram socket to one device for the length of one call: an SNMPv1
// exchange, or the several exchanges of an SNMPv3 call (discovery, a time
// resynchronisation, the query), share one socket and one deadline, fixed
// when the channel opens, so that the whole call ends within kSnmpTimeoutMs. Only socket I/O and
// waiting are platform code; what a datagram means is decided by the caller.
#ifndef ZEPHRAN_SNMP_DEVICE_CHANNEL_H
#define ZEPHRAN_SNMP_DEVICE_CHANNEL_H

#include "snmp/device_address.h"
#include "snmp/snmp_codec.h"
#include "zephran/zephran.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace zephran {

// Datagrams read at most at one wake-up before the deadline is looked at
// again, so that a stream of them cannot carry the call past it.
inline constexpr unsigned kChannelReceiveBatch = 64;

// The time a channel gives its whole call, from its opening.
inline constexpr unsigned kSnmpTimeoutMs = 3000;
static_assert(kSnmpTimeoutMs == ZEPHRAN_TIMEOUT_MS);

enum class ChannelWait : std::uint8_t {
    kDatagram, // a datagram from the device (its octets and size)
    kTooLong,  // a datagram from the device longer than kMaxResponseLength
    kTimeout,  // the deadline passed
    kFailed,   // the receive failed for another reason
};

class DeviceChannel {
public:
    // Platform: opens the socket and starts the deadline. On Windows the
    // calling thread's messages are dispatched while Receive waits.
    explicit DeviceChannel(const DeviceSocketAddress& device);
    ~DeviceChannel();
    DeviceChannel(const DeviceChannel&) = delete;
    DeviceChannel& operator=(const DeviceChannel&) = delete;

    // Whether the socket (and on Windows its timer) could be had.
    bool ok() const;
    bool Send(const std::uint8_t* octets, std::size_t count);
    // Waits for the next datagram from the device; those of anyone else are
    // passed over. `octets` holds kMaxResponseLength.
    ChannelWait Receive(std::uint8_t* octets, std::size_t& count);

    const DeviceSocketAddress& device() const { return device_; }

    struct Socket; // platform
private:
    DeviceSocketAddress device_;
    std::unique_ptr<Socket> socket_;
};

} // namespace zephran

#endif
