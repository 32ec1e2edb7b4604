// The SNMPv3 road of SnmpRequest: discovery of the device's engine when it is
// not known (RFC 3414 section 4), a time resynchronisation when the engine
// says the time is out of its window, and the query, all on one channel
// within one deadline.
#ifndef ZEPHRAN_SNMP_V3_REQUEST_H
#define ZEPHRAN_SNMP_V3_REQUEST_H

#include "snmp/device_address.h"
#include "snmp/snmp_codec.h"
#include "snmp/v3_settings.h"

#include <cstddef>
#include <cstdint>

namespace zephran {

// The settings for the next request, read afresh.
V3SettingState LoadV3Settings(V3Settings& settings);

// The datagrams of a v3 call, for the trace: the last request sent and the
// answer taken (count 0 when none).
struct V3TraceOctets {
    std::uint8_t request[kMaxV3RequestLength];
    std::size_t request_count = 0;
    std::uint8_t answer[kMaxResponseLength];
    std::size_t answer_count = 0;
};

// Asks the device for `oid` with the user of `settings`. The answer's PDU
// gets the checks of a v1 answer; the reason says why it failed, or OK.
// `trace`, when given, keeps the datagrams.
QueryReason RequestV3(const V3Settings& settings, const DeviceSocketAddress& device,
                      const std::uint8_t* oid, std::size_t oid_length, std::uint8_t pdu_tag,
                      SnmpResponse& response, V3TraceOctets* trace);

} // namespace zephran

#endif
