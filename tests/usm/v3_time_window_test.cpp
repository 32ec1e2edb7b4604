// The time window's end (RFC 3414 2.2.2 and 3.2 step 7b): an engine whose
// boots reached 2^31-1 has latched, and nothing authenticated from it is in
// time again, whatever its time says and whatever we thought its boots were.
// The answers are made here with the codec's own builder and the user's
// keys, as an agent holding those keys would make them.
#include "snmp/snmp_v3_codec.h"
#include "snmp/usm_crypto.h"
#include "usm/usm_test_support.h"
#include "usm/v3_codec_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace zephran;
using namespace zephran_test;

namespace {

const Bytes kEngineId = FromHex("80001f8880a1b2c3d4e5f60718");
constexpr std::uint32_t kMsgId = 0x2A2A2A2A, kRequestId = 0x15151515;
constexpr std::uint32_t kLatched = kMaxEngineBoots;

EngineParameters Engine(std::uint32_t boots, std::uint32_t time) {
    return EngineOf(kEngineId.data(), kEngineId.size(), boots, time);
}

UsmKey Localised(AuthProtocol auth, const std::string& passphrase) {
    UsmKey ku, kul;
    EXPECT_TRUE(PasswordToKey(auth, reinterpret_cast<const std::uint8_t*>(passphrase.data()),
                              passphrase.size(), ku));
    EXPECT_TRUE(LocaliseKey(auth, ku, kEngineId.data(), kEngineId.size(), kul));
    return kul;
}

UsmUser User(SecurityLevel level) {
    UsmUser u;
    static const char kName[] = "zephran-SHA-256-priv";
    std::memcpy(u.name, kName, sizeof kName - 1);
    u.name_length = sizeof kName - 1;
    u.level = level;
    u.auth = AuthProtocol::kSha256;
    u.auth_key = Localised(u.auth, "zephran auth SHA-256");
    if (level == SecurityLevel::kAuthPriv) {
        u.priv = PrivProtocol::kAes128;
        u.priv_key = Localised(u.auth, "zephran priv SHA-256");
    }
    return u;
}

// An authenticated GetResponse from the engine as it says it is now.
Bytes AnswerFrom(const UsmUser& user, const EngineParameters& now) {
    static const std::uint8_t kSysDescr[] = {0x2B, 6, 1, 2, 1, 1, 1, 0};
    V3Request r;
    r.msg_id = kMsgId;
    r.request_id = kRequestId;
    r.pdu_tag = kGetResponseTag;
    r.oid = kSysDescr;
    r.oid_length = sizeof kSysDescr;
    r.salt = 0x0102030405060708ULL;
    Bytes out(kMaxV3RequestLength);
    out.resize(BuildV3Request(r, user, now, out.data()));
    EXPECT_FALSE(out.empty());
    return out;
}

TEST(V3TimeWindow, AnEngineWhoseBootsHaveLatchedIsNeverInTime) {
    struct Case {
        const char* why;
        EngineParameters known, answer;
        bool in_time;
    };
    const Case cases[] = {
        {"one boot before the end, the same boots and time", Engine(kLatched - 1, 1000),
         Engine(kLatched - 1, 1000), true},
        {"the answer's boots counted up to the end", Engine(kLatched - 1, 1000),
         Engine(kLatched, 1000), false},
        {"both at the end, the same time", Engine(kLatched, 1000), Engine(kLatched, 1000), false},
        {"both at the end, the answer's time ahead", Engine(kLatched, 1000), Engine(kLatched, 1100),
         false},
        {"a young engine's answer claiming the end", Engine(1, 7), Engine(kLatched, 7), false},
    };
    for (const SecurityLevel level : {SecurityLevel::kAuthNoPriv, SecurityLevel::kAuthPriv}) {
        const UsmUser user = User(level);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.why) +
                         (level == SecurityLevel::kAuthPriv ? " (authPriv)" : " (authNoPriv)"));
            const Bytes answer = AnswerFrom(user, c.answer);
            const V3Expectation expected{kMsgId, kRequestId, &user, &c.known};
            SnmpResponse response;
            const V3Answer a = ParseV3Message(answer.data(), answer.size(), expected, response);
            EXPECT_TRUE(a.authenticated);
            if (c.in_time) {
                EXPECT_EQ(a.kind, V3AnswerKind::kResponse) << "reason " << a.reason.code;
            } else {
                EXPECT_EQ(a.kind, V3AnswerKind::kIgnored) << "a latched engine's answer was taken";
                EXPECT_EQ(a.reason.code, ZEPHRAN_QUERY_V3_TIME_WINDOW);
                EXPECT_EQ(response.status, -1);
            }
        }
    }
}

} // namespace
