// What an arriving datagram means to the exchange.
#include "snmp/arriving_datagram.h"

#include <cstring>

namespace zephran {

bool TakeDeviceAnswer(const DeviceSocketAddress& device, const ArrivingDatagram& datagram,
                      const SnmpCommunity& community, SnmpResponse& response, QueryReason& reason,
                      ReceivedAnswer* received) {
    // A stranger's datagram, whatever its size, must not end the wait.
    if (datagram.source == nullptr || !IsDeviceAddress(device, *datagram.source))
        return false;
    const std::size_t kept =
        datagram.size < kMaxResponseLength ? datagram.size : kMaxResponseLength;
    if (received != nullptr) {
        if (kept > 0 && received->octets != datagram.octets)
            std::memcpy(received->octets, datagram.octets, kept);
        received->count = kept;
    }
    // The decoder refuses an oversize or empty datagram with its own reason.
    response = ParseSnmpResponse(datagram.octets, datagram.size, community, &reason);
    return true;
}

} // namespace zephran
