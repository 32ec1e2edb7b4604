// SNMPv1 message codec: a GetRequest/GetNextRequest built from a fixed
// template, and a GetResponse checked position by position.
#ifndef ZEPHRAN_SNMP_CODEC_H
#define ZEPHRAN_SNMP_CODEC_H

#include "snmp/query_reason.h"

#include <cstddef>
#include <cstdint>

namespace zephran {

// PDU tags. Callers pass a pointer to one of the two request kinds, which sit
// side by side in kRequestKinds.
inline constexpr std::uint8_t kGetRequestTag = 0xA0;
inline constexpr std::uint8_t kGetNextRequestTag = 0xA1;
inline constexpr std::uint8_t kGetResponseTag = 0xA2;
extern const std::uint8_t kRequestKinds[2];
inline const std::uint8_t* const kGetRequest = &kRequestKinds[0];
inline const std::uint8_t* const kGetNextRequest = &kRequestKinds[1];

inline constexpr std::int16_t kSnmpRequestId = 17;
inline constexpr std::size_t kCommunityLength = 6;
inline constexpr std::size_t kTemplateLength = 30;
// Every length of the request is one short-form octet, so the message
// (name + 30) must stay below 128.
inline constexpr std::int16_t kMaxRequestOidLength = 97;
inline constexpr std::int16_t kRequestOverhead = 32;
inline constexpr std::size_t kMaxRequestLength = kMaxRequestOidLength + kRequestOverhead;
// Largest datagram read as an answer: one Ethernet payload, well above the
// 484 octets every SNMPv1 agent may send. A value can be no longer.
inline constexpr std::size_t kMaxResponseLength = 1472;
inline constexpr std::size_t kResponseValueCapacity = kMaxResponseLength;
// Answer names are kept whole up to the longest name a request can carry:
// callers send them back as the next GetNext name.
inline constexpr std::size_t kResponseOidCapacity = kMaxRequestOidLength;

// The six community octets written into every request and required in every
// answer.
struct SnmpCommunity {
    std::uint8_t octets[kCommunityLength];
};

// The request on its way out.
struct SnmpRequestFrame {
    std::int16_t total_length; // oid_length + 32
    std::int16_t request_id;   // always 17
    std::uint8_t pdu_tag;      // A0 or A1
    const std::uint8_t* oid;   // OID content octets
    std::int16_t oid_length;   // 1..97
    std::uint8_t* datagram;    // total_length octets
};

// The decoded answer. status 0: every field is valid; -1: failure form (oid
// all zero, the other fields are not to be read).
struct SnmpResponse {
    std::int16_t status;
    std::uint8_t oid[kResponseOidCapacity];
    std::int16_t oid_length;
    std::int16_t value_length;
    std::int16_t value_type;
    std::uint8_t value[kResponseValueCapacity];
};

// Puts `response` into the failure form.
void SetFailureForm(SnmpResponse& response);

// Encodes `frame` into frame.datagram (total_length octets). Cannot fail for a
// frame whose oid_length is 1..97.
void BuildSnmpRequest(const SnmpRequestFrame& frame, const SnmpCommunity& community);

// Checks and decodes one received datagram of `count` octets. `reason`, when
// given, receives why a datagram was refused (ZEPHRAN_QUERY_OK otherwise).
SnmpResponse ParseSnmpResponse(const std::uint8_t* octets, std::size_t count,
                               const SnmpCommunity& community, QueryReason* reason = nullptr);

struct Reader;

// Checks and decodes a GetResponse PDU at the reader's position, which must
// end exactly at `end`, with the checks every answer gets (request ID, error
// status, one variable binding, the value types). false with `reason` set, and
// `response` in the failure form, when it is refused.
bool ParseResponsePdu(Reader& reader, std::size_t end, std::uint32_t request_id,
                      SnmpResponse& response, QueryReason& reason);

// Order of object identifiers, arc by arc (not octet by octet: a long arc's
// first octet says nothing about its size). <0, 0 or >0.
int CompareObjectIds(const std::uint8_t* a, std::size_t a_length, const std::uint8_t* b,
                     std::size_t b_length);

} // namespace zephran

#endif
