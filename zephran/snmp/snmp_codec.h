// SNMPv1 message codec: a GetRequest/GetNextRequest laid out from the
// lengths of its name and community, and a GetResponse checked position by
// position.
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
// The default community's length ("tavern"); the setting takes 1 to
// kMaxCommunityLength octets.
inline constexpr std::size_t kCommunityLength = 6;
inline constexpr std::size_t kMaxCommunityLength = 255;
// Longest name a request carries: with the six-octet community, the longest
// whose request keeps every length in one short-form octet, so that agents
// which read only that form are asked every name the library has.
inline constexpr std::int16_t kMaxRequestOidLength = 97;

// Octets a BER definite length takes: the short form below 128, else 81 xx
// or 82 xx xx.
constexpr std::size_t BerLengthOctets(std::size_t length) noexcept {
    return length < 0x80 ? 1 : length <= 0xFF ? 2 : 3;
}

// A tag, its length and `content` octets.
constexpr std::size_t BerElementOctets(std::size_t content) noexcept {
    return 1 + BerLengthOctets(content) + content;
}

inline constexpr std::size_t kSmallIntegerOctets = 3; // 02 01 xx

// The content lengths of a request's enclosing elements, each derived from
// what it holds: a name of `oid_length` octets with a NULL value, request-id,
// error-status and error-index of one content octet each, version-1, and
// the community.
struct SnmpRequestLayout {
    std::size_t varbind;
    std::size_t varbind_list;
    std::size_t pdu;
    std::size_t message;
    std::size_t total; // the datagram
};

constexpr SnmpRequestLayout LayOutSnmpRequest(std::size_t oid_length,
                                              std::size_t community_length) noexcept {
    SnmpRequestLayout layout{};
    layout.varbind = BerElementOctets(oid_length) + BerElementOctets(0);
    layout.varbind_list = BerElementOctets(layout.varbind);
    layout.pdu = 3 * kSmallIntegerOctets + BerElementOctets(layout.varbind_list);
    layout.message =
        kSmallIntegerOctets + BerElementOctets(community_length) + BerElementOctets(layout.pdu);
    layout.total = BerElementOctets(layout.message);
    return layout;
}

// Octets of the datagram that asks for a name of `oid_length` octets.
constexpr std::size_t SnmpRequestLength(std::size_t oid_length,
                                        std::size_t community_length = kCommunityLength) noexcept {
    return LayOutSnmpRequest(oid_length, community_length).total;
}

inline constexpr std::size_t kMaxRequestLength =
    SnmpRequestLength(kMaxRequestOidLength, kMaxCommunityLength);
static_assert(LayOutSnmpRequest(kMaxRequestOidLength, kCommunityLength).message < 0x80 &&
                  LayOutSnmpRequest(kMaxRequestOidLength + 1, kCommunityLength).message >= 0x80,
              "the longest name is the longest with short-form lengths only");
// Whatever the community, a name of up to 97 octets keeps the PDU's lengths
// short; only the community's and the message's may need the long form.
static_assert(LayOutSnmpRequest(kMaxRequestOidLength, 0xFFFF).pdu < 0x80);

// Largest datagram read as an answer. A value can be no longer.
inline constexpr std::size_t kMaxResponseLength = 1472;
static_assert(kMaxResponseLength == ZEPHRAN_MAX_ANSWER_SIZE);
inline constexpr std::size_t kResponseValueCapacity = kMaxResponseLength;
// Answer names are kept whole up to the longest name a request can carry:
// callers send them back as the next GetNext name.
inline constexpr std::size_t kResponseOidCapacity = kMaxRequestOidLength;

// The community octets written into every request and required in every
// answer, with the length encoded as the request encodes it.
struct SnmpCommunity {
    std::uint8_t octets[kMaxCommunityLength];
    std::size_t length = 0; // 1..kMaxCommunityLength
};

// The request on its way out.
struct SnmpRequestFrame {
    std::int16_t total_length; // SnmpRequestLength(oid_length)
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

// Encodes `frame` into frame.datagram, whose total_length octets must be
// SnmpRequestLength of its oid_length. Cannot fail for a frame whose
// oid_length is 1..97.
void BuildSnmpRequest(const SnmpRequestFrame& frame, const SnmpCommunity& community);

// The same with a community of another length; total_length must then be
// SnmpRequestLength(oid_length, community_length), which its 16 bits hold
// for any community a datagram can carry.
void BuildSnmpRequest(const SnmpRequestFrame& frame, const std::uint8_t* community,
                      std::size_t community_length);

// Checks and decodes one received datagram of `count` octets. `reason`, when
// given, receives why a datagram was refused (ZEPHRAN_QUERY_OK otherwise).
SnmpResponse ParseSnmpResponse(const std::uint8_t* octets, std::size_t count,
                               const SnmpCommunity& community, QueryReason* reason = nullptr);

// Where a message's community octets would lie, found by walking its first
// fields with nothing checked (any tag, any length form, any version size),
// so that the field is found in an answer the decoder refuses too. When the
// version's length runs past the octets, the field is taken to be all that
// follows the version's tag. `length` is cut to the octets there are; false
// when they end before the field's length.
bool LocateCommunityField(const std::uint8_t* octets, std::size_t count, std::size_t& offset,
                          std::size_t& length) noexcept;

// The arcs of OID content octets one at a time, as BER writes them: base
// 128, the top bit set on every octet of an arc but its last. The first
// arc is 40 x first + second, as written. An arc cut short ends where the
// octets end; arcs wider than 64 bits keep only their low bits (no real
// name has one).
class ObjectIdArcs {
public:
    ObjectIdArcs(const std::uint8_t* octets, std::size_t length) noexcept
        : octets_(octets), length_(length) {}

    // The next arc into `arc`; false when none is left.
    bool Next(std::uint64_t& arc) noexcept {
        if (at_ >= length_)
            return false;
        arc = 0;
        do {
            arc = (arc << 7) | (octets_[at_] & 0x7F);
        } while ((octets_[at_++] & 0x80) != 0 && at_ < length_);
        return true;
    }

private:
    const std::uint8_t* octets_;
    std::size_t length_;
    std::size_t at_ = 0;
};

// Writes `arc` as BER OID content octets into `out`: the octets written, or
// 0 (nothing written) when more than `capacity` would be needed.
std::size_t PutObjectIdArc(std::uint64_t arc, std::uint8_t* out, std::size_t capacity) noexcept;

class Reader;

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
