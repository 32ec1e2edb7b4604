// The one operation by which every query asks a device one question, and the
// platform pieces it is made of.
#ifndef ZEPHRAN_SNMP_REQUEST_H
#define ZEPHRAN_SNMP_REQUEST_H

#include "snmp/snmp_codec.h"

#include <cstdint>

namespace zephran {

inline constexpr std::uint16_t kSnmpPort = 161;
inline constexpr unsigned kSnmpTimeoutMs = 3000;

// Where a request goes: an IPv4 address and a UDP port, both in network byte
// order, exactly as they go into the platform's socket address.
struct DeviceSocketAddress {
    std::uint32_t address;
    std::uint16_t port;
};

// Sends one request for `oid` (oid_length content octets) of the kind that
// `request_kind` points to (kGetRequest or kGetNextRequest), and decodes the
// answer into `response`. 1 when the response's status is 0, else 0. An
// address that neither parses nor resolves gives 0 with `response` untouched.
int SnmpRequest(const char* address, std::int16_t oid_length, const std::uint8_t* oid,
                const std::uint8_t* request_kind, SnmpResponse* response);

// Platform: the device's IPv4 address (network order) from dotted text or a
// host name, safe to call from several threads at once.
bool ResolveDeviceAddress(const char* address, std::uint32_t* ipv4);

// The datagram the exchange took as the answer, for the trace (at most the
// first kMaxResponseLength octets of an oversize one).
struct ReceivedAnswer {
    std::uint8_t octets[kMaxResponseLength];
    std::size_t count = 0;
};

// Platform: one datagram out, at most one answer in within 3000 ms, decoded.
// Any failure gives the failure form and says why in `reason`. `received`,
// when given, keeps the answer's octets.
SnmpResponse ExchangeSnmpDatagram(const SnmpRequestFrame& frame, const DeviceSocketAddress& device,
                                  const SnmpCommunity& community, QueryReason& reason,
                                  ReceivedAnswer* received);

} // namespace zephran

#endif
