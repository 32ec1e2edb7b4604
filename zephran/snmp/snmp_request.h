// The one operation by which every query asks a device one question, and the
// platform pieces it is made of.
#ifndef ZEPHRAN_SNMP_REQUEST_H
#define ZEPHRAN_SNMP_REQUEST_H

#include "snmp/arriving_datagram.h"
#include "snmp/device_address.h"
#include "snmp/snmp_codec.h"

#include <cstdint>

namespace zephran {

// Sends one request for `oid` (oid_length content octets) of the kind that
// `request_kind` points to (kGetRequest or kGetNextRequest), and decodes the
// answer into `response`. 1 when the response's status is 0, else 0. An
// address that cannot be used gives 0 with `response` untouched.
int SnmpRequest(const char* address, std::int16_t oid_length, const std::uint8_t* oid,
                const std::uint8_t* request_kind, SnmpResponse* response);

// Platform: one datagram out, at most one answer in within the device
// channel's time-out, decoded.
// Any failure gives the failure form and says why in `reason`. `received`,
// when given, keeps the answer's octets.
SnmpResponse ExchangeSnmpDatagram(const SnmpRequestFrame& frame, const DeviceSocketAddress& device,
                                  const SnmpCommunity& community, QueryReason& reason,
                                  ReceivedAnswer* received);

} // namespace zephran

#endif
