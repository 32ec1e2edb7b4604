// SNMPv3 messages (RFC 3412) with the User-based Security Model (RFC 3414):
// a request built by the BER writer, authenticated and encrypted as its
// level asks; an answer read by the codec's Reader, verified, decrypted, and
// its scoped PDU given the checks every answer gets.
#ifndef ZEPHRAN_SNMP_V3_CODEC_H
#define ZEPHRAN_SNMP_V3_CODEC_H

#include "snmp/snmp_codec.h"
#include "snmp/usm_keys.h"

#include <cstddef>
#include <cstdint>

namespace zephran {

inline constexpr std::uint8_t kReportTag = 0xA8;
inline constexpr std::size_t kMaxUserNameLength = 32;
// RFC 3411's contextName is an SnmpAdminString of up to 32 octets.
inline constexpr std::size_t kMaxContextNameLength = 32;
// AES's msgPrivacyParameters: the 64-bit salt (RFC 3826 3.1.2.1).
inline constexpr std::size_t kSaltLength = 8;
// The longest v3 request: headers, the longest engine ID, user, context,
// MAC and salt, and the longest name a request can carry.
inline constexpr std::size_t kMaxV3RequestLength = 512;
// RFC 3414 3.2 step 7: how far behind the engine's clock an answer may be.
inline constexpr std::uint32_t kTimeWindowSeconds = 150;
// snmpEngineBoots at its end (RFC 3414 2.2.2): no message is in time then.
inline constexpr std::uint32_t kMaxEngineBoots = 2147483647;

enum class SecurityLevel : std::uint8_t { kNoAuthNoPriv, kAuthNoPriv, kAuthPriv };

// The user, the protocols and the keys localised to one engine.
struct UsmUser {
    std::uint8_t name[kMaxUserNameLength] = {};
    std::size_t name_length = 0;
    SecurityLevel level = SecurityLevel::kNoAuthNoPriv;
    AuthProtocol auth = AuthProtocol::kNone;
    PrivProtocol priv = PrivProtocol::kNone;
    UsmKey auth_key; // localised
    UsmKey priv_key; // localised with the authentication protocol; AES uses 16 octets
};

// What we know of the device's engine; length 0 before discovery.
struct EngineParameters {
    std::uint8_t id[kMaxEngineIdLength] = {};
    std::size_t id_length = 0;
    std::uint32_t boots = 0;
    std::uint32_t time = 0;
};

struct V3Request {
    std::uint32_t msg_id = 0;     // 0..2^31-1
    std::uint32_t request_id = 0; // 0..2^31-1
    std::uint8_t pdu_tag = kGetRequestTag;
    const std::uint8_t* oid = nullptr; // content octets; none: an empty variable list
    std::size_t oid_length = 0;
    const std::uint8_t* context = nullptr;
    std::size_t context_length = 0;
    std::uint64_t salt = 0; // used at authPriv only
};

// Encodes `request` for `user` and `engine` into `out` (kMaxV3RequestLength
// octets at least). The number of octets, or 0 when it cannot be built (a
// field too long, the cryptography not to be had). A discovery request is
// one for a noAuthNoPriv user with no name, to an engine of no ID.
std::size_t BuildV3Request(const V3Request& request, const UsmUser& user,
                           const EngineParameters& engine, std::uint8_t* out);

enum class V3AnswerKind : std::uint8_t {
    kIgnored,  // not an answer to this request: the wait goes on
    kReport,   // a Report; `reason` says which
    kResponse, // a GetResponse to this request; `reason` as for a v1 answer
};

struct V3Answer {
    V3AnswerKind kind = V3AnswerKind::kIgnored;
    QueryReason reason;         // why ignored, the Report's meaning, or the PDU check's
    bool authenticated = false; // its MAC verified with the user's key
    EngineParameters engine;    // from its security parameters
    // The engine ID's length as the message gives it; `engine` holds the ID
    // only when it is at most kMaxEngineIdLength (a Report may name a longer one).
    std::size_t engine_id_length = 0;
};

// What the answer must match: the request's IDs, the user and the engine as
// known when it was sent.
struct V3Expectation {
    std::uint32_t msg_id = 0;
    std::uint32_t request_id = 0;
    const UsmUser* user = nullptr;
    const EngineParameters* engine = nullptr; // id_length 0: discovery
};

// Checks one datagram of `count` octets. A GetResponse whose message ID, user,
// level and MAC match (and, when authenticated, that lies inside the time
// window of `expected.engine`) is decrypted and its scoped PDU decoded into
// `response`; anything else leaves `response` in the failure form.
V3Answer ParseV3Message(const std::uint8_t* octets, std::size_t count,
                        const V3Expectation& expected, SnmpResponse& response);

} // namespace zephran

#endif
