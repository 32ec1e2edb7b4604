// SNMPv3 answers captured from net-snmp's snmpd (5.9, users made with
// createUser), read by the v3 codec; and requests built by it, taken apart
// again with the same keys. What must not count: a changed octet, another
// message ID, another key, another level, a time outside the window.
#include "snmp/snmp_v3_codec.h"
#include "usm/usm_test_support.h"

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
constexpr std::uint32_t kSha256MsgId = 0x73f44f17, kSha256RequestId = 0x310a7c83;
constexpr std::uint32_t kMd5MsgId = 0x5d1d329f, kMd5RequestId = 0x1e3542a7;
constexpr std::uint32_t kNoAuthMsgId = 0x45db7f4d, kNoAuthRequestId = 0x39a32c23;
constexpr std::uint32_t kUnknownUserMsgId = 0x2e74cf9d;
constexpr std::uint32_t kWrongDigestMsgId = 0x0799f97b;
const std::string kSysDescr = "ZEPHRAN v3 probe";

EngineParameters Engine(std::uint32_t boots = 1, std::uint32_t time = 7) {
    EngineParameters e;
    std::memcpy(e.id, kEngineId.data(), kEngineId.size());
    e.id_length = kEngineId.size();
    e.boots = boots;
    e.time = time;
    return e;
}

UsmUser User(const std::string& name, SecurityLevel level, AuthProtocol auth = AuthProtocol::kNone,
             const std::string& auth_pass = "", const std::string& priv_pass = "",
             const Bytes& engine_id = kEngineId) {
    UsmUser u;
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
    if (level == SecurityLevel::kAuthPriv) {
        u.priv = PrivProtocol::kAes128;
        UsmKey ku;
        EXPECT_TRUE(PasswordToKey(auth, reinterpret_cast<const std::uint8_t*>(priv_pass.data()),
                                  priv_pass.size(), ku));
        EXPECT_TRUE(LocaliseKey(auth, ku, engine_id.data(), engine_id.size(), u.priv_key));
    }
    return u;
}

UsmUser Sha256User() {
    return User("sha256priv", SecurityLevel::kAuthPriv, AuthProtocol::kSha256, "sha256authpass",
                "sha256privpass");
}
UsmUser Md5User() {
    return User("md5auth", SecurityLevel::kAuthNoPriv, AuthProtocol::kMd5, "md5authpass1");
}

struct Parsed {
    V3Answer answer;
    SnmpResponse response;
};

Parsed Parse(const Bytes& d, std::uint32_t msg_id, std::uint32_t request_id, const UsmUser& user,
             const EngineParameters& engine) {
    V3Expectation expected{msg_id, request_id, &user, &engine};
    Parsed p;
    p.answer = ParseV3Message(d.data(), d.size(), expected, p.response);
    return p;
}

std::string ValueText(const SnmpResponse& r) {
    return std::string(reinterpret_cast<const char*>(r.value),
                       static_cast<std::size_t>(r.value_length));
}

void ExpectSysDescr(const Parsed& p) {
    EXPECT_EQ(p.answer.kind, V3AnswerKind::kResponse);
    EXPECT_EQ(p.answer.reason.code, ZEPHRAN_QUERY_OK) << p.answer.reason.detail;
    ASSERT_EQ(p.response.status, 0);
    EXPECT_EQ(p.response.value_type, 0x04);
    EXPECT_EQ(ValueText(p.response), kSysDescr);
}

TEST(V3Codec, TheDiscoveryReportGivesTheEngine) {
    const UsmUser nobody = User("", SecurityLevel::kNoAuthNoPriv);
    const EngineParameters unknown;
    const Parsed p = Parse(kDiscoveryReport, kDiscoveryMsgId, 0, nobody, unknown);
    EXPECT_EQ(p.answer.kind, V3AnswerKind::kReport);
    EXPECT_EQ(p.answer.reason.code, ZEPHRAN_QUERY_V3_UNKNOWN_ENGINE);
    EXPECT_FALSE(p.answer.authenticated);
    EXPECT_EQ(ToHex(p.answer.engine.id, p.answer.engine.id_length),
              ToHex(kEngineId.data(), kEngineId.size()));
    EXPECT_EQ(p.answer.engine.boots, 1u);
    EXPECT_EQ(p.answer.engine.time, 7u);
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
        EXPECT_FALSE(p.answer.authenticated);
    }
}

TEST(V3Codec, ReportsNameWhyTheRequestWasRefused) {
    const Parsed unknown = Parse(kUnknownUserReport, kUnknownUserMsgId, 0,
                                 User("nobody", SecurityLevel::kNoAuthNoPriv), Engine());
    EXPECT_EQ(unknown.answer.kind, V3AnswerKind::kReport);
    EXPECT_EQ(unknown.answer.reason.code, ZEPHRAN_QUERY_V3_UNKNOWN_USER);
    const Parsed digest = Parse(kWrongDigestReport, kWrongDigestMsgId, 0, Md5User(), Engine());
    EXPECT_EQ(digest.answer.kind, V3AnswerKind::kReport);
    EXPECT_EQ(digest.answer.reason.code, ZEPHRAN_QUERY_V3_WRONG_DIGEST);
}

// Every octet of an authenticated answer is covered by its MAC: changing any
// one of them must leave no answer.
TEST(V3Codec, AnAuthenticatedAnswerWithAnyOctetChangedIsIgnored) {
    struct Case {
        const char* name;
        const Bytes* datagram;
        std::uint32_t msg_id, request_id;
        UsmUser user;
    };
    const Case cases[] = {
        {"SHA-256 with AES", &kSha256AesResponse, kSha256MsgId, kSha256RequestId, Sha256User()},
        {"MD5", &kMd5Response, kMd5MsgId, kMd5RequestId, Md5User()},
    };
    for (const Case& c : cases) {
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
        ZephranQueryError why;
    };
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
        const Parsed p = Parse(*c.datagram, c.msg_id, 0, c.user, Engine());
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
            EXPECT_EQ(p.answer.reason.code, ZEPHRAN_QUERY_V3_TIME_WINDOW);
        }
    }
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
