// The SNMPv1 exchange: one datagram out over the device channel, whose
// platform code owns the socket, the deadline and (on Windows) the pumping of
// the caller's messages; the first datagram from the device that is there
// decides the call.
#include "snmp/arriving_datagram.h"
#include "snmp/device_channel.h"
#include "snmp/snmp_request.h"

namespace zephran {

SnmpResponse ExchangeSnmpDatagram(const SnmpRequestFrame& frame, const DeviceSocketAddress& device,
                                  const SnmpCommunity& community, QueryReason& reason,
                                  ReceivedAnswer* received) {
    SnmpResponse response;
    SetFailureForm(response);
    auto fail = [&](ZephranQueryError code) {
        SetFailureForm(response);
        reason = QueryReason{code, 0};
        return response;
    };
    try {
        DeviceChannel channel(device);
        if (!channel.ok() ||
            !channel.Send(frame.datagram, static_cast<std::size_t>(frame.total_length)))
            return fail(ZEPHRAN_QUERY_SEND);
        std::uint8_t own[kMaxResponseLength];
        std::uint8_t* answer = received != nullptr ? received->octets : own;
        for (;;) {
            std::size_t count = 0;
            switch (channel.Receive(answer, count)) {
            case ChannelWait::kTimeout:
                return fail(ZEPHRAN_QUERY_TIMEOUT);
            case ChannelWait::kFailed:
                return fail(ZEPHRAN_QUERY_RECEIVE);
            case ChannelWait::kDatagram:
            case ChannelWait::kTooLong:
                // The decoder refuses an oversize datagram with its own
                // reason; the channel passed over everyone but the device.
                break;
            }
            const ArrivingDatagram datagram{answer, count, &channel.device()};
            if (TakeDeviceAnswer(device, datagram, community, response, reason, received))
                return response;
        }
    } catch (...) {
        return fail(ZEPHRAN_QUERY_NO_MEMORY);
    }
}

} // namespace zephran
