#include "snmp/snmp_v3_codec.h"
#include "snmp/ber_reader.h"
#include "snmp/ber_writer.h"

#include <cstring>

namespace zephran {

namespace {

constexpr std::uint8_t kSequenceTag = 0x30;
constexpr std::uint8_t kOctetStringTag = 0x04;
constexpr std::uint8_t kIntegerTag = 0x02;
// These bits are combined into msgFlags: authentication with privacy is 0x03, and 0x07 once the
// reportable bit is added.
constexpr std::uint8_t kFlagAuth = 0x01;
constexpr std::uint8_t kFlagPriv = 0x02;
constexpr std::uint8_t kFlagReportable = 0x04;
constexpr std::uint32_t kVersion3 = 3;
// Equal to kVersion3 by coincidence: this number fills msgSecurityModel, the other one msgVersion.
constexpr std::uint32_t kUsmSecurityModel = 3;
// msgMaxSize: the largest answer the exchange reads.
constexpr std::uint32_t kMessageMaxSize = static_cast<std::uint32_t>(kMaxResponseLength);
static_assert(kMaxResponseLength >= 484, "RFC 3412 asks every engine to take 484 octets");
// The plaintext of an encrypted scoped PDU is no longer than the datagram.
constexpr std::size_t kMaxScopedPduLength = kMaxResponseLength;

// Serves both directions: the request's flags are made from it, and a GetResponse must carry the
// same two bits. Privacy implies authentication, so kAuthPriv gives 0x03.
std::uint8_t FlagsOf(SecurityLevel level) {
    switch (level) {
    case SecurityLevel::kNoAuthNoPriv:
        return 0;
    case SecurityLevel::kAuthNoPriv:
        return kFlagAuth;
    case SecurityLevel::kAuthPriv:
        return kFlagAuth | kFlagPriv;
    }
    return 0;
}

// RFC 3826 3.1.2.1: the IV is the engine's boots and time, then the salt.
void MakeAesIv(std::uint32_t boots, std::uint32_t time, const std::uint8_t (&salt)[kSaltLength],
               std::uint8_t (&iv)[kAesBlockLength]) {
    for (int i = 0; i < 4; ++i) {
        // Most significant octet first, with shifts of 24, 16, 8 and 0: boots 0x0102 becomes 00 00
        // 01 02. Time fills octets 4 to 7 the same way, which leaves the last eight for the salt.
        iv[i] = static_cast<std::uint8_t>(boots >> (24 - 8 * i));
        iv[4 + i] = static_cast<std::uint8_t>(time >> (24 - 8 * i));
    }
    std::memcpy(iv + 8, salt, kSaltLength);
}

// Takes the first kAesKeyLength octets, so priv_key may be longer but must not be shorter.
void AesKeyOf(const UsmUser& user, std::uint8_t (&key)[kAesKeyLength]) {
    std::memcpy(key, user.priv_key.octets, kAesKeyLength);
}

// Gathers the differing bits of all n octets instead of stopping at the first mismatch, so the
// time taken does not show how much of a MAC matched.
bool ConstantTimeEqual(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
    std::uint8_t difference = 0;
    for (std::size_t i = 0; i < n; ++i)
        difference = static_cast<std::uint8_t>(difference | (a[i] ^ b[i]));
    return difference == 0;
}

// The scoped PDU: context engine ID, context name, and the PDU asking for one
// name (or for none, in a discovery request).
void WriteScopedPdu(BerWriter& w, const V3Request& request, const EngineParameters& engine) {
    // The writer puts later output in front of earlier output, so fields are written last to
    // first. Mark notes how much is written so far, and Wrap puts a tag and length before what was
    // added since that mark. The three marks are equal here but are closed at different moments,
    // innermost first.
    const std::size_t scoped = w.Mark();
    const std::size_t pdu = w.Mark();
    const std::size_t list = w.Mark();
    if (request.oid_length > 0) {
        const std::size_t bind = w.Mark();
        // The NULL value 05 00, written back to front. With an eight-octet name, the name element
        // takes 10 octets and this one 2, so the binding's header becomes 30 0C.
        w.Octet(0x00);
        w.Octet(0x05);
        const std::size_t name = w.Mark();
        w.Octets(request.oid, request.oid_length);
        w.Wrap(0x06, name);
        w.Wrap(kSequenceTag, bind);
    }
    // With no name nothing was added since the mark, so a discovery request carries the empty list
    // 30 00.
    w.Wrap(kSequenceTag, list);
    w.Integer(0); // error-index
    w.Integer(0); // error-status
    w.Integer(request.request_id);
    w.Wrap(request.pdu_tag, pdu);
    w.OctetString(request.context, request.context_length);
    w.OctetString(engine.id, engine.id_length);
    w.Wrap(kSequenceTag, scoped);
}

// A non-negative INTEGER of up to 31 bits (msgID, boots, time, msgMaxSize).
bool ReadUnsigned31(Reader& r, std::uint32_t& value) {
    std::size_t n = 0;
    if (!r.Expect(kIntegerTag) || !r.ReadLength(n) || n < 1 || n > 4 || !r.Has(n) ||
        (r.Peek() & 0x80) != 0)
        return false;
    value = 0;
    for (std::size_t i = 0; i < n; ++i)
        value = (value << 8) | r.Here()[i];
    r.Skip(n);
    return true;
}

// An OCTET STRING's contents, in place.
bool ReadOctetString(Reader& r, std::size_t& at, std::size_t& length) {
    if (!r.Expect(kOctetStringTag) || !r.ReadLength(length) || !r.Has(length))
        return false;
    at = r.pos();
    r.Skip(length);
    return true;
}

// A constructed TLV's header; `end` is where its contents end.
bool ReadConstructed(Reader& r, std::uint8_t tag, std::size_t& end) {
    std::size_t length = 0;
    if (!r.Expect(tag) || !r.ReadLength(length) || !r.Has(length))
        return false;
    end = r.pos() + length;
    return true;
}

// RFC 3414's usmStats counters (1.3.6.1.6.3.15.1.1.N.0) name why a request
// was refused.
QueryReason ReportReason(const std::uint8_t* oid, std::size_t length) {
    static const std::uint8_t kUsmStats[] = {0x2B, 0x06, 0x01, 0x06, 0x03, 0x0F, 0x01, 0x01};
    constexpr std::size_t n = sizeof kUsmStats;
    // Ten octets in all: the eight of the prefix, one for N and one for the instance 0. The length
    // is tested first, so the comparison and both index reads stay inside the name.
    if (length == n + 2 && std::memcmp(oid, kUsmStats, n) == 0 && oid[n + 1] == 0) {
        switch (oid[n]) {
        case 1:
            return {ZEPHRAN_QUERY_V3_SECURITY_LEVEL, 0};
        case 2:
            return {ZEPHRAN_QUERY_V3_TIME_WINDOW, 0};
        case 3:
            return {ZEPHRAN_QUERY_V3_UNKNOWN_USER, 0};
        case 4:
            return {ZEPHRAN_QUERY_V3_UNKNOWN_ENGINE, 0};
        case 5:
            return {ZEPHRAN_QUERY_V3_WRONG_DIGEST, 0};
        case 6:
            return {ZEPHRAN_QUERY_V3_DECRYPTION, 0};
        default:
            break;
        }
    }
    // Another Report (an unknown context, say): the answer is no GetResponse.
    return {ZEPHRAN_QUERY_PDU, kReportTag};
}

// The first variable's name of a Report PDU at the reader's position.
bool ReadReportName(Reader& r, std::size_t end, QueryReason& reason) {
    std::size_t pdu_end = 0, list_end = 0, bind_end = 0, name_length = 0;
    std::uint32_t number = 0;
    if (!ReadConstructed(r, kReportTag, pdu_end) || pdu_end > end || !r.ReadSmallInteger(number) ||
        !r.ReadSmallInteger(number) || !r.ReadSmallInteger(number) ||
        !ReadConstructed(r, kSequenceTag, list_end) || list_end > pdu_end ||
        !ReadConstructed(r, kSequenceTag, bind_end) || bind_end > list_end || !r.Expect(0x06) ||
        !r.ReadLength(name_length) || !r.Has(name_length) || r.pos() + name_length > bind_end)
        return false;
    reason = ReportReason(r.Here(), name_length);
    return true;
}

} // namespace

// Returns the octets written at the start of `out`, or 0 when the request cannot be built. `out`
// must have room for kMaxV3RequestLength octets, since the writer works in the whole buffer, and
// its contents mean nothing after a 0.
std::size_t BuildV3Request(const V3Request& request, const UsmUser& user,
                           const EngineParameters& engine, std::uint8_t* out) {
    if (user.name_length > kMaxUserNameLength || engine.id_length > kMaxEngineIdLength ||
        request.context_length > kMaxContextNameLength ||
        request.oid_length > static_cast<std::size_t>(kMaxRequestOidLength) ||
        request.msg_id > kMaxEngineBoots || request.request_id > kMaxEngineBoots)
        return 0;
    const bool auth = user.level != SecurityLevel::kNoAuthNoPriv;
    const bool priv = user.level == SecurityLevel::kAuthPriv;
    const std::size_t mac_length = auth ? MacLength(user.auth) : 0;
    // The authentication key must be exactly one digest long, while a longer privacy key is
    // accepted because AesKeyOf cuts it.
    if ((auth && (mac_length == 0 || user.auth_key.length != DigestLength(user.auth))) ||
        (priv && (user.priv != PrivProtocol::kAes128 || user.priv_key.length < kAesKeyLength)))
        return 0;

    BerWriter w(out, kMaxV3RequestLength);
    std::uint8_t salt[kSaltLength];
    for (std::size_t i = 0; i < kSaltLength; ++i)
        salt[i] = static_cast<std::uint8_t>(request.salt >> (56 - 8 * i));

    // msgData: the scoped PDU, or its encryption.
    std::uint8_t plain[kMaxV3RequestLength];
    BerWriter scoped(plain, sizeof plain);
    WriteScopedPdu(scoped, request, engine);
    if (!scoped.ok())
        return 0;
    if (priv) {
        std::uint8_t key[kAesKeyLength], iv[kAesBlockLength];
        std::uint8_t sealed[kMaxV3RequestLength];
        AesKeyOf(user, key);
        MakeAesIv(engine.boots, engine.time, salt, iv);
        const bool sealed_ok = AesCfb128(true, key, iv, scoped.data(), scoped.size(), sealed);
        WipeSecret(key, sizeof key);
        // Must follow the encryption, because scoped.data() points into `plain`. Past this point
        // just the size of `scoped` is used.
        WipeSecret(plain, sizeof plain);
        if (!sealed_ok)
            return 0;
        // CFB keeps the length, so the ciphertext is as long as the scoped PDU.
        w.OctetString(sealed, scoped.size());
    } else {
        w.Octets(scoped.data(), scoped.size());
    }

    // msgSecurityParameters, with the MAC's place zeroed until it is computed.
    const std::size_t security = w.Mark();
    const std::size_t security_sequence = w.Mark();
    // Without privacy the field is still present, as an empty string.
    w.OctetString(salt, priv ? kSaltLength : 0);
    const std::uint8_t zeros[kMaxDigestLength] = {};
    w.OctetString(zeros, mac_length);
    // Counted from the message's end because headers are still to be added in front. With 40
    // octets of clear msgData, the empty salt's 2 and a 12-octet MAC's 14, the mark is 56 and this
    // is 54: the MAC starts 54 octets before the end.
    const std::size_t mac_from_end = w.Mark() - 2; // past its tag and one-octet length
    w.OctetString(user.name, user.name_length);
    w.Integer(engine.time);
    w.Integer(engine.boots);
    w.OctetString(engine.id, engine.id_length);
    w.Wrap(kSequenceTag, security_sequence);
    w.Wrap(kOctetStringTag, security);

    // msgGlobalData.
    const std::size_t header = w.Mark();
    w.Integer(kUsmSecurityModel);
    // The reportable bit asks the engine to send a Report when it refuses the request;
    // ParseV3Message turns that into a reason.
    const std::uint8_t flags = static_cast<std::uint8_t>(FlagsOf(user.level) | kFlagReportable);
    w.OctetString(&flags, 1);
    w.Integer(kMessageMaxSize);
    w.Integer(request.msg_id);
    w.Wrap(kSequenceTag, header);
    w.Integer(kVersion3);
    w.Wrap(kSequenceTag, 0);
    if (!w.ok())
        return 0;

    const std::size_t length = w.size();
    // The message lies at the back of `out`, and source and target may overlap. The move comes
    // before the MAC so that `length - mac_from_end` counts from the start of `out`.
    std::memmove(out, w.data(), length);
    if (auth) {
        std::uint8_t mac[kMaxDigestLength];
        // Computed while the MAC's place still holds zeros, as the receiver will recompute it.
        if (!ComputeHmac(user.auth, user.auth_key.octets, user.auth_key.length, out, length, mac))
            return 0;
        std::memcpy(out + length - mac_from_end, mac, mac_length);
    }
    return length;
}

V3Answer ParseV3Message(const std::uint8_t* octets, std::size_t count,
                        const V3Expectation& expected, SnmpResponse& response) {
    SetFailureForm(response);
    V3Answer answer;
    auto ignore = [&](ZephranQueryError code, std::int32_t detail = 0) {
        answer.kind = V3AnswerKind::kIgnored;
        answer.reason = QueryReason{code, detail};
        return answer;
    };
    auto malformed = [&](ZephranMessageField field) {
        return ignore(ZEPHRAN_QUERY_MALFORMED, field);
    };
    if (count > kMaxResponseLength)
        return ignore(ZEPHRAN_QUERY_ANSWER_TOO_LONG);
    if (octets == nullptr || expected.user == nullptr || expected.engine == nullptr)
        return malformed(ZEPHRAN_FIELD_MESSAGE);
    const UsmUser& user = *expected.user;

    Reader datagram{octets, count};
    std::size_t message_end = 0;
    if (!ReadConstructed(datagram, kSequenceTag, message_end))
        return malformed(ZEPHRAN_FIELD_MESSAGE);
    // Everything below is read within the message's own length: octets past
    // it are whatever the receive buffer held before.
    Reader r = datagram.Until(message_end);
    std::uint32_t number = 0;
    if (!ReadUnsigned31(r, number))
        return malformed(ZEPHRAN_FIELD_VERSION);
    if (number != kVersion3)
        return ignore(ZEPHRAN_QUERY_VERSION, static_cast<std::int32_t>(number));

    // msgGlobalData.
    std::size_t header_end = 0, at = 0, length = 0;
    std::uint32_t msg_id = 0, max_size = 0, model = 0;
    if (!ReadConstructed(r, kSequenceTag, header_end) || !ReadUnsigned31(r, msg_id) ||
        !ReadUnsigned31(r, max_size) || !ReadOctetString(r, at, length) || length != 1)
        return malformed(ZEPHRAN_FIELD_MESSAGE);
    const std::uint8_t flags = octets[at];
    if (!ReadUnsigned31(r, model) || r.pos() != header_end)
        return malformed(ZEPHRAN_FIELD_MESSAGE);
    if (model != kUsmSecurityModel || msg_id != expected.msg_id)
        return ignore(ZEPHRAN_QUERY_REQUEST_ID);

    // msgSecurityParameters: an OCTET STRING holding a SEQUENCE.
    std::size_t security_end = 0, sequence_end = 0;
    if (!r.Expect(kOctetStringTag) || !r.ReadLength(length) || !r.Has(length))
        return malformed(ZEPHRAN_FIELD_MESSAGE);
    security_end = r.pos() + length;
    std::size_t engine_at = 0, engine_length = 0, user_at = 0, user_length = 0;
    std::size_t mac_at = 0, mac_length = 0, salt_at = 0, salt_length = 0;
    if (!ReadConstructed(r, kSequenceTag, sequence_end) || sequence_end != security_end ||
        !ReadOctetString(r, engine_at, engine_length) || !ReadUnsigned31(r, answer.engine.boots) ||
        !ReadUnsigned31(r, answer.engine.time) || !ReadOctetString(r, user_at, user_length) ||
        !ReadOctetString(r, mac_at, mac_length) || !ReadOctetString(r, salt_at, salt_length) ||
        r.pos() != security_end)
        return malformed(ZEPHRAN_FIELD_MESSAGE);
    // An engine ID too long to be one is kept out of `engine`: only a Report
    // gets further with it, to say that the engine cannot be learnt.
    answer.engine_id_length = engine_length;
    const bool engine_id_too_long = engine_length > kMaxEngineIdLength;
    if (!engine_id_too_long) {
        std::memcpy(answer.engine.id, octets + engine_at, engine_length);
        answer.engine.id_length = engine_length;
    }

    // Authentication: the MAC over the whole message with its own place
    // zeroed, checked before anything inside is believed.
    const bool auth = (flags & kFlagAuth) != 0;
    const bool priv = (flags & kFlagPriv) != 0;
    if (priv && !auth)
        return malformed(ZEPHRAN_FIELD_MESSAGE);
    if (auth) {
        if (user.level == SecurityLevel::kNoAuthNoPriv || mac_length != MacLength(user.auth) ||
            user_length != user.name_length ||
            std::memcmp(octets + user_at, user.name, user_length) != 0)
            return ignore(ZEPHRAN_QUERY_V3_WRONG_DIGEST);
        if (message_end != count)
            return malformed(ZEPHRAN_FIELD_MESSAGE);
        std::uint8_t copy[kMaxResponseLength];
        std::uint8_t mac[kMaxDigestLength];
        std::memcpy(copy, octets, count);
        std::memset(copy + mac_at, 0, mac_length);
        if (!ComputeHmac(user.auth, user.auth_key.octets, user.auth_key.length, copy, count, mac))
            return ignore(ZEPHRAN_QUERY_V3_CRYPTO);
        if (!ConstantTimeEqual(mac, octets + mac_at, mac_length))
            return ignore(ZEPHRAN_QUERY_V3_WRONG_DIGEST);
        answer.authenticated = true;
    }

    // The time window (RFC 3414 3.2 step 7b, as the non-authoritative side),
    // for what was authenticated with an engine already known. A Report
    // outside it still counts: a notInTimeWindows Report is how the engine's
    // real time is learnt, and its message ID ties it to this request.
    const EngineParameters& known = *expected.engine;
    bool outside_window = false;
    if (answer.authenticated && known.id_length > 0) {
        const EngineParameters& got = answer.engine;
        if (got.id_length != known.id_length || std::memcmp(got.id, known.id, known.id_length) != 0)
            return ignore(ZEPHRAN_QUERY_V3_UNKNOWN_ENGINE);
        outside_window = got.boots == kMaxEngineBoots || got.boots < known.boots ||
                         (got.boots == known.boots && got.time + kTimeWindowSeconds < known.time);
    }

    // msgData: the scoped PDU, in the clear or decrypted.
    std::uint8_t plain[kMaxScopedPduLength];
    Reader scoped = r;
    if (priv) {
        if (user.level != SecurityLevel::kAuthPriv || salt_length != kSaltLength)
            return ignore(ZEPHRAN_QUERY_V3_DECRYPTION);
        if (!ReadOctetString(r, at, length) || r.pos() != message_end)
            return malformed(ZEPHRAN_FIELD_MESSAGE);
        std::uint8_t key[kAesKeyLength], iv[kAesBlockLength], salt[kSaltLength];
        std::memcpy(salt, octets + salt_at, kSaltLength);
        AesKeyOf(user, key);
        MakeAesIv(answer.engine.boots, answer.engine.time, salt, iv);
        const bool opened = AesCfb128(false, key, iv, octets + at, length, plain);
        WipeSecret(key, sizeof key);
        if (!opened)
            return ignore(ZEPHRAN_QUERY_V3_CRYPTO);
        scoped = Reader{plain, length, 0};
    }
    const std::uint8_t* scoped_octets = priv ? plain : octets;
    std::size_t scoped_end = 0, context_engine_at = 0, context_engine_length = 0;
    std::size_t context_at = 0, context_length = 0;
    if (!ReadConstructed(scoped, kSequenceTag, scoped_end) ||
        !ReadOctetString(scoped, context_engine_at, context_engine_length) ||
        !ReadOctetString(scoped, context_at, context_length) || !scoped.Has(1))
        return malformed(ZEPHRAN_FIELD_PDU);
    // Octets after the scoped PDU are a cipher's padding: not read.
    scoped = scoped.Until(scoped_end);

    if (scoped.Peek() == kReportTag) {
        QueryReason reason;
        if (!ReadReportName(scoped, scoped_end, reason))
            return malformed(ZEPHRAN_FIELD_PDU);
        answer.kind = V3AnswerKind::kReport;
        answer.reason = reason;
        return answer;
    }
    if (engine_id_too_long)
        return malformed(ZEPHRAN_FIELD_MESSAGE);

    if (outside_window)
        return ignore(ZEPHRAN_QUERY_V3_TIME_WINDOW);
    // A GetResponse counts only at the level it was asked at, from the user
    // it was asked for.
    if ((flags & (kFlagAuth | kFlagPriv)) != FlagsOf(user.level) ||
        user_length != user.name_length ||
        std::memcmp(octets + user_at, user.name, user_length) != 0)
        return ignore(ZEPHRAN_QUERY_V3_SECURITY_LEVEL);
    if (!auth && known.id_length > 0 &&
        (engine_length != known.id_length ||
         std::memcmp(answer.engine.id, known.id, known.id_length) != 0))
        return ignore(ZEPHRAN_QUERY_V3_UNKNOWN_ENGINE);
    // A responder answers for the context engine it was asked about: the
    // engine the request went to, whose ID the request carried.
    if (context_engine_length != known.id_length ||
        std::memcmp(scoped_octets + context_engine_at, known.id, known.id_length) != 0)
        return ignore(ZEPHRAN_QUERY_V3_UNKNOWN_ENGINE);
    answer.kind = V3AnswerKind::kResponse;
    ParseResponsePdu(scoped, scoped_end, expected.request_id, response, answer.reason);
    return answer;
}

} // namespace zephran
