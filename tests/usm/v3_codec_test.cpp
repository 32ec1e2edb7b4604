// SNMPv3 answers captured from net-snmp's snmpd (5.9, users made with
// createUser), read by the v3 codec; and requests built by it, taken apart
// again with the same keys. What must not count: a changed octet, another
// message ID, another key, another level, a time outside the window.
#include "snmp/snmp_v3_codec.h"
#include "snmp/usm_crypto.h"
#include "usm/usm_test_support.h"
#include "usm/v3_codec_test_support.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace zephran;
using namespace zephran_test;

namespace {

// snmpd's engine as its discovery Report gave it: boots 1, time 7.
const Bytes kEngineId = FromHex("80001f888038c685493efc256b00000000");

const Bytes kDiscoveryReport = FromHex(
    "30710201033011020473f44f18020300ffe30401000201030421301f041180001f888038c685493efc256b00"
    "0000000201010201070400040004003036041180001f888038c685493efc256b000000000400a81f0204310a"
    "7c840201000201003011300f060a2b060106030f01010400410107");
const Bytes kSha256AesResponse = FromHex(
    "3081aa0201033011020473f44f17020300ffe3040103020103044b3049041180001f888038c685493efc256b"
    "00000000020101020107040a736861323536707269760418c2530c34e9a1f7a3f1ab7f21cd56a2b10378dd1b"
    "e9292f000408fd318f06305f152c04453c39e13dc7353228a4a05a545ece09d007ce25bc41c72058efeafb6a"
    "59a7111f256f13f6ee1ce02b623e3224a69f62658f436390c522d148fdb448f9a8abbd4fb518b71b6c");
const Bytes kMd5Response = FromHex(
    "308191020103301102045d1d329f020300ffe304010102010304343032041180001f888038c685493efc256b"
    "0000000002010102010704076d643561757468040c8869054fc168c40b6ee5ed3504003043041180001f8880"
    "38c685493efc256b000000000400a22c02041e3542a7020100020100301e301c06082b060102010101000410"
    "5a45504852414e2076332070726f6265");
const Bytes kNoAuthResponse = FromHex(
    "3081830201033011020445db7f4d020300ffe304010002010304263024041180001f888038c685493efc256b"
    "000000000201010201070405706c61696e040004003043041180001f888038c685493efc256b000000000400"
    "a22c020439a32c23020100020100301e301c06082b0601020101010004105a45504852414e2076332070726f"
    "6265");
const Bytes kUnknownUserReport = FromHex(
    "3077020103301102042e74cf9d020300ffe304010002010304273025041180001f888038c685493efc256b00"
    "00000002010102010704066e6f626f6479040004003036041180001f888038c685493efc256b000000000400"
    "a81f020404ae5ef60201000201003011300f060a2b060106030f01010300410101");
const Bytes kWrongDigestReport = FromHex(
    "3078020103301102040799f97b020300ffe304010002010304283026041180001f888038c685493efc256b00"
    "00000002010102010704076d643561757468040004003036041180001f888038c685493efc256b0000000004"
    "00a81f02047f6436ec0201000201003011300f060a2b060106030f01010500410101");

// The IDs of the requests these answer (snmpget's own).
constexpr std::uint32_t kDiscoveryMsgId = 0x73f44f18;
// Each pair belongs to one captured datagram: the message ID stands in the v3 header, the request
// ID in the PDU inside. A new capture has to replace the datagram and its IDs together, or the
// codec takes it for the answer to another request.
constexpr std::uint32_t kSha256MsgId = 0x73f44f17, kSha256RequestId = 0x310a7c83;
constexpr std::uint32_t kMd5MsgId = 0x5d1d329f, kMd5RequestId = 0x1e3542a7;
constexpr std::uint32_t kNoAuthMsgId = 0x45db7f4d, kNoAuthRequestId = 0x39a32c23;
constexpr std::uint32_t kUnknownUserMsgId = 0x2e74cf9d;
constexpr std::uint32_t kWrongDigestMsgId = 0x0799f97b;
const std::string kSysDescr = "ZEPHRAN v3 probe";

EngineParameters Engine(std::uint32_t boots = 1, std::uint32_t time = 7) {
    return EngineOf(kEngineId.data(), kEngineId.size(), boots, time);
}

// Makes a user the way the codec wants one: with keys already localised to engine_id, not with
// passphrases. A level without authentication leaves the keys as UsmUser starts them, and one
// without privacy leaves priv so.
UsmUser User(const std::string& name, SecurityLevel level, AuthProtocol auth = AuthProtocol::kNone,
             const std::string& auth_pass = "", const std::string& priv_pass = "",
             const Bytes& engine_id = kEngineId) {
    UsmUser u;
    // Copied without a terminator, so name_length alone says where the name ends. Nothing checks
    // the length here: a test's name must fit into u.name.
    std::memcpy(u.name, name.data(), name.size());
    u.name_length = name.size();
    u.level = level;
    u.auth = auth;
    if (level != SecurityLevel::kNoAuthNoPriv) {
        UsmKey ku;
        EXPECT_TRUE(PasswordToKey(auth, reinterpret_cast<const std::uint8_t*>(auth_pass.data()),
                                  auth_pass.size(), ku));
        EXPECT_TRUE(LocaliseKey(auth, ku, engine_id.data(), engine_id.size(), u.auth_key));
    }
    // The privacy key is made with the authentication protocol's hash too, as USM prescribes, from
    // its own passphrase. With SHA-256 it has 32 octets, of which AES-128 uses the first 16.
    if (level == SecurityLevel::kAuthPriv) {
        u.priv = PrivProtocol::kAes128;
        UsmKey ku;
        EXPECT_TRUE(PasswordToKey(auth, reinterpret_cast<const std::uint8_t*>(priv_pass.data()),
                                  priv_pass.size(), ku));
        EXPECT_TRUE(LocaliseKey(auth, ku, engine_id.data(), engine_id.size(), u.priv_key));
    }
    return u;
}

// Name, protocol and passphrases must be those the user had in snmpd when the answer was captured;
// with others the MAC or the decryption fails.
UsmUser Sha256User() {
    return User("sha256priv", SecurityLevel::kAuthPriv, AuthProtocol::kSha256, "sha256authpass",
                "sha256privpass");
}
UsmUser Md5User() {
    return User("md5auth", SecurityLevel::kAuthNoPriv, AuthProtocol::kMd5, "md5authpass1");
}

// A GetResponse of snmpd's with the request it answers and its user.
struct CapturedAnswer {
    const char* name;
    const Bytes* datagram;
    std::uint32_t msg_id, request_id;
    UsmUser user;
};

struct Parsed {
    V3Answer answer;
    SnmpResponse response;
};

// Gives one datagram to the codec along with what the request would have led it to expect.
Parsed Parse(const Bytes& d, std::uint32_t msg_id, std::uint32_t request_id, const UsmUser& user,
             const EngineParameters& engine) {
    // Holds pointers to the caller's user and engine, not copies. Tests often pass temporaries;
    // these live until the full expression that calls Parse ends, which is long enough because
    // Parsed keeps neither pointer.
    V3Expectation expected{msg_id, request_id, &user, &engine};
    Parsed p;
    p.answer = ParseV3Message(d.data(), d.size(), expected, p.response);
    return p;
}

// The value has no terminator, so its length must be used. Call this only once status is known to
// be 0.
std::string ValueText(const SnmpResponse& r) {
    return std::string(reinterpret_cast<const char*>(r.value),
                       static_cast<std::size_t>(r.value_length));
}

void ExpectSysDescr(const Parsed& p) {
    EXPECT_EQ(p.answer.kind, V3AnswerKind::kResponse);
    EXPECT_EQ(p.answer.reason.code, ZEPHRAN_QUERY_OK) << p.answer.reason.detail;
    // Stops before the value is read if there is none. It leaves only this helper: the calling
    // test goes on.
    ASSERT_EQ(p.response.status, 0);
    EXPECT_EQ(p.response.value_type, 0x04);
    EXPECT_EQ(ValueText(p.response), kSysDescr);
}

// Discovery comes before the client knows an engine, so it parses with an empty user and default
// engine parameters. The Report must still be accepted, and its engine returned for the caller to
// use.
TEST(V3Codec, TheDiscoveryReportGivesTheEngine) {
    const UsmUser nobody = User("", SecurityLevel::kNoAuthNoPriv);
    const EngineParameters unknown;
    // The expected request ID is 0, and the Report is accepted all the same: it is matched by its
    // message ID.
    const Parsed p = Parse(kDiscoveryReport, kDiscoveryMsgId, 0, nobody, unknown);
    EXPECT_EQ(p.answer.kind, V3AnswerKind::kReport);
    EXPECT_EQ(p.answer.reason.code, ZEPHRAN_QUERY_V3_UNKNOWN_ENGINE);
    // No key can exist yet, since localising one needs the very engine ID this Report brings. The
    // engine is therefore learnt from an unauthenticated message.
    EXPECT_FALSE(p.answer.authenticated);
    EXPECT_EQ(ToHex(p.answer.engine.id, p.answer.engine.id_length),
              ToHex(kEngineId.data(), kEngineId.size()));
    EXPECT_EQ(p.answer.engine.boots, 1u);
    EXPECT_EQ(p.answer.engine.time, 7u);
    // A Report carries no value for the caller, and status -1 keeps it from being taken for one.
    EXPECT_EQ(p.response.status, -1);
}

TEST(V3Codec, AnswersAtEachLevelAreReadWithTheUsersKeys) {
    {
        SCOPED_TRACE("SHA-256 with AES");
        const Parsed p =
            Parse(kSha256AesResponse, kSha256MsgId, kSha256RequestId, Sha256User(), Engine());
        ExpectSysDescr(p);
        EXPECT_TRUE(p.answer.authenticated);
    }
    {
        SCOPED_TRACE("MD5 without privacy");
        const Parsed p = Parse(kMd5Response, kMd5MsgId, kMd5RequestId, Md5User(), Engine());
        ExpectSysDescr(p);
        EXPECT_TRUE(p.answer.authenticated);
    }
    {
        SCOPED_TRACE("noAuthNoPriv");
        const Parsed p = Parse(kNoAuthResponse, kNoAuthMsgId, kNoAuthRequestId,
                               User("plain", SecurityLevel::kNoAuthNoPriv), Engine());
        ExpectSysDescr(p);
        // Such an answer is accepted because the user asked for no more, but it must not be passed
        // off as authenticated.
        EXPECT_FALSE(p.answer.authenticated);
    }
}

TEST(V3Codec, ReportsNameWhyTheRequestWasRefused) {
    const Parsed unknown = Parse(kUnknownUserReport, kUnknownUserMsgId, 0,
                                 User("nobody", SecurityLevel::kNoAuthNoPriv), Engine());
    EXPECT_EQ(unknown.answer.kind, V3AnswerKind::kReport);
    EXPECT_EQ(unknown.answer.reason.code, ZEPHRAN_QUERY_V3_UNKNOWN_USER);
    // snmpd cannot authenticate a refusal to a sender whose digest it has just rejected. The codec
    // has to return this Report although Md5User asks for authentication, or a wrong passphrase
    // would look like silence.
    const Parsed digest = Parse(kWrongDigestReport, kWrongDigestMsgId, 0, Md5User(), Engine());
    EXPECT_EQ(digest.answer.kind, V3AnswerKind::kReport);
    EXPECT_EQ(digest.answer.reason.code, ZEPHRAN_QUERY_V3_WRONG_DIGEST);
}

// Every octet of an authenticated answer is covered by its MAC: changing any
// one of them must leave no answer.
TEST(V3Codec, AnAuthenticatedAnswerWithAnyOctetChangedIsIgnored) {
    const CapturedAnswer cases[] = {
        {"SHA-256 with AES", &kSha256AesResponse, kSha256MsgId, kSha256RequestId, Sha256User()},
        {"MD5", &kMd5Response, kMd5MsgId, kMd5RequestId, Md5User()},
    };
    for (const CapturedAnswer& c : cases) {
        SCOPED_TRACE(c.name);
        for (std::size_t i = 0; i < c.datagram->size(); ++i) {
            Bytes forged = *c.datagram;
            forged[i] ^= 0x01;
            const Parsed p = Parse(forged, c.msg_id, c.request_id, c.user, Engine());
            EXPECT_NE(p.answer.kind, V3AnswerKind::kResponse) << "octet " << i;
            EXPECT_EQ(p.response.status, -1) << "octet " << i;
        }
        // Cut short, or with an octet more, it is no answer either.
        for (std::size_t n : {c.datagram->size() - 1, c.datagram->size() + 1}) {
            Bytes other = *c.datagram;
            other.resize(n, 0x00);
            EXPECT_NE(Parse(other, c.msg_id, c.request_id, c.user, Engine()).answer.kind,
                      V3AnswerKind::kResponse)
                << n << " octets";
        }
    }
}

TEST(V3Codec, AnswersForAnotherMessageKeyOrLevelAreIgnored) {
    struct Case {
        const char* name;
        const Bytes* datagram;
        std::uint32_t msg_id;
        UsmUser user;
        // The reason expected beside kIgnored. It matters to the user even though the datagram is
        // dropped, since it can explain why nothing was accepted.
        ZephranQueryError why;
    };
    // Some cases are closer than they look. MD5 and SHA-1 both send a MAC of 12 octets, so its
    // length cannot give the wrong protocol away. Keys do not depend on the user name, so
    // "md5auti" has the same keys as "md5auth", and only comparing the names tells them apart.
    const Case cases[] = {
        {"another message ID", &kSha256AesResponse, kSha256MsgId + 1, Sha256User(),
         ZEPHRAN_QUERY_REQUEST_ID},
        {"another authentication passphrase", &kSha256AesResponse, kSha256MsgId,
         User("sha256priv", SecurityLevel::kAuthPriv, AuthProtocol::kSha256, "sha256authpasx",
              "sha256privpass"),
         ZEPHRAN_QUERY_V3_WRONG_DIGEST},
        {"another protocol", &kMd5Response, kMd5MsgId,
         User("md5auth", SecurityLevel::kAuthNoPriv, AuthProtocol::kSha1, "md5authpass1"),
         ZEPHRAN_QUERY_V3_WRONG_DIGEST},
        {"another user", &kMd5Response, kMd5MsgId,
         User("md5auti", SecurityLevel::kAuthNoPriv, AuthProtocol::kMd5, "md5authpass1"),
         ZEPHRAN_QUERY_V3_WRONG_DIGEST},
        {"asked with privacy, answered without", &kMd5Response, kMd5MsgId,
         User("md5auth", SecurityLevel::kAuthPriv, AuthProtocol::kMd5, "md5authpass1",
              "md5privpass1"),
         ZEPHRAN_QUERY_V3_SECURITY_LEVEL},
        {"asked with authentication, answered without", &kNoAuthResponse, kNoAuthMsgId,
         User("plain", SecurityLevel::kAuthNoPriv, AuthProtocol::kMd5, "md5authpass1"),
         ZEPHRAN_QUERY_V3_SECURITY_LEVEL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The request ID is wrong in each case as well, yet the expected reason is another: these
        // checks come before the PDU's request ID is looked at.
        const Parsed p = Parse(*c.datagram, c.msg_id, 0, c.user, Engine());
        // The kind matters here, because a wrong message ID gives the same code as a wrong request
        // ID, which is a kResponse below.
        EXPECT_EQ(p.answer.kind, V3AnswerKind::kIgnored);
        EXPECT_EQ(p.answer.reason.code, c.why);
        EXPECT_EQ(p.response.status, -1);
    }
    // The right message with the wrong request ID is an answer, refused as a
    // v1 answer would be.
    const Parsed p = Parse(kMd5Response, kMd5MsgId, kMd5RequestId + 1, Md5User(), Engine());
    EXPECT_EQ(p.answer.kind, V3AnswerKind::kResponse);
    EXPECT_EQ(p.answer.reason.code, ZEPHRAN_QUERY_REQUEST_ID);
    EXPECT_EQ(p.response.status, -1);
}

TEST(V3Codec, OnlyAnswersInsideTheTimeWindowCount) {
    // boots and time are what the client believes. An answer is too old if its boots are lower
    // than ours, or if they are equal and its time is more than 150 seconds behind. With the
    // answer at 7, a belief of 157 is exactly 150 ahead and counts; 158 is 151 ahead and does not.
    // An answer ahead of us is accepted, so boots 0 passes at any time, while boots 2 fails even
    // at time 0.
    struct Case {
        std::uint32_t boots, time;
        bool counts;
    };
    // The answer says boots 1, time 7.
    const Case cases[] = {{1, 7, true},    {1, 0, true},  {0, 100000, true}, {1, 157, true},
                          {1, 158, false}, {2, 0, false}, {1, 100000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE("we think boots " + std::to_string(c.boots) + ", time " +
                     std::to_string(c.time));
        const Parsed p =
            Parse(kMd5Response, kMd5MsgId, kMd5RequestId, Md5User(), Engine(c.boots, c.time));
        if (c.counts) {
            ExpectSysDescr(p);
        } else {
            EXPECT_EQ(p.answer.kind, V3AnswerKind::kIgnored);
            // The MAC was right, so the reason must name the time and not the digest.
            EXPECT_EQ(p.answer.reason.code, ZEPHRAN_QUERY_V3_TIME_WINDOW);
        }
    }
}

// Where `what` first occurs in `d` from `from` on; the size when nowhere.
std::size_t Find(const Bytes& d, const Bytes& what, std::size_t from = 0) {
    for (std::size_t i = from; i + what.size() <= d.size(); ++i) {
        if (std::equal(what.begin(), what.end(), d.begin() + static_cast<std::ptrdiff_t>(i)))
            return i;
    }
    return d.size();
}

// The MAC of `d`, which now stands where `mac` stood, made afresh with the
// user's key: what an agent with that key would send.
void Resign(Bytes& d, const UsmUser& user, const Bytes& mac) {
    const std::size_t at = Find(d, mac);
    ASSERT_LT(at, d.size());
    std::fill(d.begin() + static_cast<std::ptrdiff_t>(at),
              d.begin() + static_cast<std::ptrdiff_t>(at + mac.size()), 0);
    std::uint8_t fresh[kMaxDigestLength];
    ASSERT_TRUE(ComputeHmac(user.auth, user.auth_key.octets, user.auth_key.length, d.data(),
                            d.size(), fresh));
    std::copy(fresh, fresh + mac.size(), d.begin() + static_cast<std::ptrdiff_t>(at));
}

// The answer with `change` XORed into its contextEngineID's last octet: in
// the clear for noAuthNoPriv and MD5, inside the encryption for SHA-256 with
// AES; the authenticated ones signed again with the user's key.
Bytes WithContextEngineChanged(const Bytes& d, const UsmUser& user, std::uint8_t change) {
    Bytes out = d;
    if (user.level == SecurityLevel::kAuthPriv) {
        // The scoped PDU is the last 0x45 octets, under boots 1, time 7 and
        // the answer's salt.
        const Bytes salt = FromHex("fd318f06305f152c");
        std::uint8_t key[kAesKeyLength], iv[kAesBlockLength];
        std::memcpy(key, user.priv_key.octets, kAesKeyLength);
        const std::uint8_t head[] = {0, 0, 0, 1, 0, 0, 0, 7};
        std::memcpy(iv, head, sizeof head);
        std::memcpy(iv + 8, salt.data(), salt.size());
        std::uint8_t* sealed = out.data() + out.size() - 0x45;
        EXPECT_EQ(sealed[-2], 0x04);
        EXPECT_EQ(sealed[-1], 0x45);
        Bytes plain(0x45);
        EXPECT_TRUE(AesCfb128(false, key, iv, sealed, plain.size(), plain.data()));
        EXPECT_EQ(ToHex(plain.data() + 4, kEngineId.size()),
                  ToHex(kEngineId.data(), kEngineId.size()));
        plain[4 + kEngineId.size() - 1] ^= change;
        EXPECT_TRUE(AesCfb128(true, key, iv, plain.data(), plain.size(), sealed));
    } else {
        // The second copy of the engine ID: the first is the sender's own.
        const std::size_t at = Find(out, kEngineId, Find(out, kEngineId) + 1);
        EXPECT_LT(at, out.size());
        out[at + kEngineId.size() - 1] ^= change;
    }
    if (user.level == SecurityLevel::kAuthNoPriv)
        Resign(out, user, FromHex("8869054fc168c40b6ee5ed35"));
    if (user.level == SecurityLevel::kAuthPriv)
        Resign(out, user, FromHex("c2530c34e9a1f7a3f1ab7f21cd56a2b10378dd1be9292f00"));
    return out;
}

// An answer about another context engine than the one asked is no answer to
// the request, at every level; the same answer about the engine asked, made
// afresh the same way, is.
TEST(V3Codec, AnAnswerForAnotherContextEngineIsPassedOver) {
    const CapturedAnswer cases[] = {
        {"noAuthNoPriv", &kNoAuthResponse, kNoAuthMsgId, kNoAuthRequestId,
         User("plain", SecurityLevel::kNoAuthNoPriv)},
        {"MD5", &kMd5Response, kMd5MsgId, kMd5RequestId, Md5User()},
        {"SHA-256 with AES", &kSha256AesResponse, kSha256MsgId, kSha256RequestId, Sha256User()},
    };
    for (const CapturedAnswer& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes other = WithContextEngineChanged(*c.datagram, c.user, 0x01);
        ASSERT_NE(other, *c.datagram);
        const Parsed p = Parse(other, c.msg_id, c.request_id, c.user, Engine());
        EXPECT_EQ(p.answer.kind, V3AnswerKind::kIgnored);
        EXPECT_EQ(p.answer.reason.code, ZEPHRAN_QUERY_V3_UNKNOWN_ENGINE);
        EXPECT_EQ(p.response.status, -1);
        // Made afresh with nothing changed, it counts.
        ExpectSysDescr(Parse(WithContextEngineChanged(*c.datagram, c.user, 0x00), c.msg_id,
                             c.request_id, c.user, Engine()));
    }
}

// snmpd's discovery Report naming the engine ID `id` instead of its own, in
// its security parameters and as its contextEngineID.
Bytes DiscoveryReportNaming(const Bytes& id) {
    const auto tlv = [](std::uint8_t tag, const Bytes& content) {
        Bytes out{tag};
        if (content.size() >= 0x80)
            out.push_back(content.size() >= 0x100 ? 0x82 : 0x81);
        if (content.size() >= 0x100)
            out.push_back(static_cast<std::uint8_t>(content.size() >> 8));
        out.push_back(static_cast<std::uint8_t>(content.size() & 0xFF));
        out.insert(out.end(), content.begin(), content.end());
        return out;
    };
    const auto join = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const Bytes& p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    const Bytes header = FromHex("3011020473f44f18020300ffe3040100020103");
    const Bytes security = tlv(
        0x04, tlv(0x30, join({tlv(0x04, id), FromHex("020101020107"), FromHex("040004000400")})));
    const Bytes report =
        FromHex("a81f0204310a7c840201000201003011300f060a2b060106030f01010400410107");
    const Bytes scoped = tlv(0x30, join({tlv(0x04, id), FromHex("0400"), report}));
    return tlv(0x30, join({FromHex("020103"), header, security, scoped}));
}

// A Report is read whatever the length of the engine ID it names, which is
// measured; only an ID that fits one (1 to 32 octets) is taken. Any other
// message naming a longer one is malformed.
TEST(V3Codec, AReportGivesTheLengthOfTheEngineIdItNames) {
    const UsmUser nobody = User("", SecurityLevel::kNoAuthNoPriv);
    const EngineParameters unknown;
    ASSERT_EQ(DiscoveryReportNaming(kEngineId), kDiscoveryReport);
    for (std::size_t length : {0u, 1u, 4u, 5u, 32u, 33u, 200u}) {
        SCOPED_TRACE(std::to_string(length) + " octets");
        const Parsed p =
            Parse(DiscoveryReportNaming(Bytes(length, 0x80)), kDiscoveryMsgId, 0, nobody, unknown);
        EXPECT_EQ(p.answer.kind, V3AnswerKind::kReport);
        EXPECT_EQ(p.answer.reason.code, ZEPHRAN_QUERY_V3_UNKNOWN_ENGINE);
        EXPECT_EQ(p.answer.engine_id_length, length);
        EXPECT_EQ(p.answer.engine.id_length, length <= kMaxEngineIdLength ? length : 0u);
        EXPECT_EQ(p.answer.engine.boots, 1u);
    }
    // An answer with an engine ID no engine has is nothing.
    Bytes response = DiscoveryReportNaming(Bytes(33, 0x80));
    const std::size_t pdu = Find(response, FromHex("a81f"));
    ASSERT_LT(pdu, response.size());
    response[pdu] = 0xA2;
    const Parsed p = Parse(response, kDiscoveryMsgId, 0x310a7c84, nobody, unknown);
    EXPECT_EQ(p.answer.kind, V3AnswerKind::kIgnored);
    EXPECT_EQ(p.answer.reason.code, ZEPHRAN_QUERY_MALFORMED);
}

// The message's own length bounds every read inside it. This one's outer
// SEQUENCE ends at octet 24 while its security parameters claim to run on;
// it lies in a receive buffer that still holds an earlier, longer datagram
// of lengths 0xFFFF, which a read past octet 42 would take for its own.
TEST(V3Codec, AMessageWhosePartsRunPastItsOwnEndReadsNothingBeyondIt) {
    const Bytes crafted = FromHex(
        "30160201033011020473f44f18020300ffe30401000201030410300e0400020100020100040004000400");
    ASSERT_EQ(crafted.size(), 42u);
    // On the heap and of the channel's size, so that a read past it is seen
    // under AddressSanitizer.
    Bytes buffer(kMaxResponseLength);
    static const std::uint8_t kStale[] = {0x30, 0x82, 0xFF, 0xFF, 0x04, 0x82, 0xFF, 0xFF};
    const UsmUser users[] = {User("", SecurityLevel::kNoAuthNoPriv), Md5User(), Sha256User()};
    // Every alignment of the earlier datagram's pattern behind this one.
    for (std::size_t shift = 0; shift < sizeof kStale; ++shift) {
        for (std::size_t i = 0; i < buffer.size(); ++i)
            buffer[i] = kStale[(i + shift) % sizeof kStale];
        std::memcpy(buffer.data(), crafted.data(), crafted.size());
        for (const UsmUser& user : users) {
            for (const EngineParameters& engine : {EngineParameters{}, Engine()}) {
                SCOPED_TRACE("shift " + std::to_string(shift));
                V3Expectation expected{kDiscoveryMsgId, 0, &user, &engine};
                SnmpResponse response;
                const V3Answer a =
                    ParseV3Message(buffer.data(), crafted.size(), expected, response);
                EXPECT_EQ(a.kind, V3AnswerKind::kIgnored);
                EXPECT_EQ(a.reason.code, ZEPHRAN_QUERY_MALFORMED);
                EXPECT_EQ(response.status, -1);
            }
        }
    }
}

} // namespace
