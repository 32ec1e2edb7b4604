// What a datagram arriving on the request's socket means: the one rule both
// platforms' exchanges follow, so that they differ only in socket I/O and
// waiting.
#ifndef ZEPHRAN_SNMP_ARRIVING_DATAGRAM_H
#define ZEPHRAN_SNMP_ARRIVING_DATAGRAM_H

#include "snmp/device_address.h"
#include "snmp/snmp_codec.h"

#include <cstddef>
#include <cstdint>

namespace zephran {

// The datagram the exchange took as the answer, for the trace (at most the
// first kMaxResponseLength octets of an oversize one).
struct ReceivedAnswer {
    std::uint8_t octets[kMaxResponseLength];
    std::size_t count = 0;
};

// One datagram as the socket gave it. `octets` holds its first
// min(size, kMaxResponseLength) octets; `size` is its real size, or any
// size above kMaxResponseLength when the socket says only that it was too
// long. `source` is null when the sender's address could not be read.
struct ArrivingDatagram {
    const std::uint8_t* octets;
    std::size_t size;
    const DeviceSocketAddress* source;
};

// false when the datagram is no answer (it comes from anyone but the
// device): the wait goes on with its deadline where it was. true when it is
// the answer, good or bad: `response` and `reason` hold what it says, and
// `received`, when given, keeps its octets.
bool TakeDeviceAnswer(const DeviceSocketAddress& device, const ArrivingDatagram& datagram,
                      const SnmpCommunity& community, SnmpResponse& response, QueryReason& reason,
                      ReceivedAnswer* received);

} // namespace zephran

#endif
