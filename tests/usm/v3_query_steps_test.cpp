// The steps of one device's SNMPv3 query once its engine is known, fed
// datagrams made here with the codec's builder and the user's keys: which
// keys its requests are made with when the passphrases changed since the
// engine was cached, and which Reports move its idea of the engine's clock
// (only authenticated ones, and only once in a call).
#include "e2e/v3_wire.h"
#include "snmp/snmp_v3_request.h"
#include "snmp/usm_crypto.h"
#include "sweep/sweep.h"
#include "usm/v3_codec_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

using namespace zephran;
using namespace zephran_test;

namespace zephran {

// Found by the test framework's printer next to the type.
void PrintTo(V3Query::Turn turn, std::ostream* out) {
    switch (turn) {
    case V3Query::Turn::kWait:
        *out << "wait on";
        return;
    case V3Query::Turn::kAskAgain:
        *out << "ask again";
        return;
    case V3Query::Turn::kDone:
        *out << "done";
        return;
    }
    *out << "turn " << static_cast<int>(turn);
}

} // namespace zephran

namespace {

const Octets kEngineId =
    Bytes({0x80, 0x00, 0x1F, 0x88, 0x80, 0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 0x07, 0x18});
const std::uint8_t kSysDescr[] = {0x2B, 6, 1, 2, 1, 1, 1, 0};
const std::uint8_t kNotInTimeWindows[] = {0x2B, 6, 1, 6, 3, 15, 1, 1, 2, 0};
constexpr std::uint32_t kBoots = 5, kTime = 1000;

struct Passphrases {
    std::string auth, priv;
};
const Passphrases kFirst{"zephran auth SHA-256", "zephran priv SHA-256"};

void Fill(const Passphrases& p, V3Settings& s) {
    static const char kUser[] = "zephran-SHA-256-priv";
    std::memcpy(s.user, kUser, sizeof kUser - 1);
    s.user_length = sizeof kUser - 1;
    s.level = SecurityLevel::kAuthPriv;
    s.auth = AuthProtocol::kSha256;
    std::memcpy(s.auth_passphrase, p.auth.data(), p.auth.size());
    s.auth_passphrase_length = p.auth.size();
    s.priv = PrivProtocol::kAes128;
    std::memcpy(s.priv_passphrase, p.priv.data(), p.priv.size());
    s.priv_passphrase_length = p.priv.size();
}

DeviceSocketAddress Device() {
    DeviceSocketAddress d;
    d.octets[0] = 127;
    d.octets[3] = 27;
    d.port = 161;
    return d;
}

EngineParameters Engine(std::uint32_t boots, std::uint32_t time) {
    return EngineOf(kEngineId.data(), kEngineId.size(), boots, time);
}

// The principal's user with its keys localised to the engine, as the agent
// holding those passphrases has them.
UsmUser LocalisedUser(const V3Principal& principal) {
    UsmUser u = principal.user;
    EXPECT_TRUE(
        LocaliseKey(u.auth, principal.auth_ku, kEngineId.data(), kEngineId.size(), u.auth_key));
    EXPECT_TRUE(
        LocaliseKey(u.auth, principal.priv_ku, kEngineId.data(), kEngineId.size(), u.priv_key));
    return u;
}

// What a request of ours says of the engine in its security parameters.
struct SentClock {
    std::uint32_t msg_id = 0, boots = 0, time = 0;
};
SentClock ClockOf(const Octets& request) {
    SentClock c;
    const std::vector<BerElement> top = Elements(request.data(), request.size());
    EXPECT_EQ(top.size(), 1u);
    if (top.size() != 1)
        return c;
    const std::vector<BerElement> message = Elements(top[0]);
    EXPECT_EQ(message.size(), 4u);
    if (message.size() != 4)
        return c;
    const std::vector<BerElement> header = Elements(message[1]);
    const std::vector<BerElement> wrapper = Elements(message[2]);
    const std::vector<BerElement> usm =
        wrapper.size() == 1 ? Elements(wrapper[0]) : std::vector<BerElement>{};
    EXPECT_EQ(usm.size(), 6u);
    if (header.size() != 4 || usm.size() != 6)
        return c;
    c.msg_id = UnsignedOf(header[0]);
    c.boots = UnsignedOf(usm[1]);
    c.time = UnsignedOf(usm[2]);
    return c;
}

// One principal, the engine as the cache holds it, and the query of it.
class V3QuerySteps : public ::testing::Test {
protected:
    void SetUp() override {
        Fill(kFirst, settings_);
        ASSERT_EQ(PrepareV3Principal(settings_, cache_, principal_).code, ZEPHRAN_QUERY_OK);
        user_ = LocalisedUser(principal_);
        record_.engine = Engine(kBoots, kTime);
        record_.learnt = EngineClock::now();
        record_.synchronised = true;
        record_.keys_tag = principal_.keys_tag;
        record_.auth_key = user_.auth_key;
        record_.priv_key = user_.priv_key;
        cache_.Store(Device(), record_);
    }

    Octets Next(V3Query& query) {
        Octets out(kMaxV3RequestLength);
        std::size_t n = 0;
        EXPECT_EQ(
            query.NextRequest(kSysDescr, sizeof kSysDescr, kGetRequestTag, out.data(), n).code,
            ZEPHRAN_QUERY_OK);
        out.resize(n);
        return out;
    }

    // A usmStatsNotInTimeWindows Report to the request with `msg_id` from
    // the engine at `now`: authenticated with the user's keys, or in the
    // clear as anyone can send it.
    Octets TimeWindowReport(std::uint32_t msg_id, const EngineParameters& now,
                            bool authenticated) const {
        UsmUser from = user_;
        if (!authenticated) {
            from.level = SecurityLevel::kNoAuthNoPriv;
            from.auth = AuthProtocol::kNone;
            from.priv = PrivProtocol::kNone;
        } else {
            from.level = SecurityLevel::kAuthNoPriv; // RFC 3414 3.1.1: a Report is never encrypted
        }
        V3Request r;
        r.msg_id = msg_id;
        r.request_id = 1;
        r.pdu_tag = kReportTag;
        r.oid = kNotInTimeWindows;
        r.oid_length = sizeof kNotInTimeWindows;
        Octets out(kMaxV3RequestLength);
        out.resize(BuildV3Request(r, from, now, out.data()));
        EXPECT_FALSE(out.empty());
        return out;
    }

    V3Query::Turn Take(V3Query& query, const Octets& datagram) {
        SnmpResponse response;
        QueryReason reason;
        return query.Take(datagram.data(), datagram.size(), response, reason);
    }

    EngineCache cache_;
    V3Settings settings_;
    V3Principal principal_;
    UsmUser user_;
    EngineRecord record_;
};

// A Report anyone could have sent does not move the clock: the next request
// still carries the engine's time as it was known, and nothing is asked
// again. The device's own (authenticated) Report does move it.
TEST_F(V3QuerySteps, OnlyAnAuthenticatedTimeWindowReportResynchronises) {
    V3Query query(principal_, cache_, Device(), record_);
    const SentClock first = ClockOf(Next(query));
    EXPECT_EQ(first.boots, kBoots);
    EXPECT_GE(first.time, kTime);
    EXPECT_LE(first.time, kTime + 2);

    const EngineParameters pushed = Engine(kBoots + 40, 7);
    EXPECT_EQ(Take(query, TimeWindowReport(first.msg_id, pushed, false)), V3Query::Turn::kWait)
        << "an unauthenticated Report asked again";
    const SentClock after_stranger = ClockOf(Next(query));
    EXPECT_EQ(after_stranger.boots, kBoots) << "an unauthenticated Report moved the boots";
    EXPECT_GE(after_stranger.time, kTime);
    EXPECT_LE(after_stranger.time, kTime + 2) << "an unauthenticated Report moved the time";

    const EngineParameters real = Engine(kBoots + 1, 77);
    EXPECT_EQ(Take(query, TimeWindowReport(after_stranger.msg_id, real, true)),
              V3Query::Turn::kAskAgain);
    const SentClock resynchronised = ClockOf(Next(query));
    EXPECT_EQ(resynchronised.boots, kBoots + 1);
    EXPECT_GE(resynchronised.time, 77u);
    EXPECT_LE(resynchronised.time, 77u + 2);
}

// A second authenticated time-window Report in the same call (a device whose
// clock runs wild, or a storm of replayed Reports) is kept as the reason,
// not followed: one resynchronisation per call.
TEST_F(V3QuerySteps, OneResynchronisationPerCall) {
    V3Query query(principal_, cache_, Device(), record_);
    const SentClock first = ClockOf(Next(query));
    EXPECT_EQ(Take(query, TimeWindowReport(first.msg_id, Engine(kBoots + 1, 77), true)),
              V3Query::Turn::kAskAgain);
    const SentClock second = ClockOf(Next(query));
    EXPECT_EQ(second.boots, kBoots + 1);
    for (std::uint32_t k = 2; k < 5; ++k) {
        SCOPED_TRACE("Report " + std::to_string(k));
        EXPECT_EQ(Take(query, TimeWindowReport(second.msg_id, Engine(kBoots + k, 77 * k), true)),
                  V3Query::Turn::kWait)
            << "a second time-window Report resynchronised again";
    }
    EXPECT_EQ(query.TimedOut().code, ZEPHRAN_QUERY_V3_TIME_WINDOW);
    EXPECT_EQ(ClockOf(Next(query)).boots, kBoots + 1);
}

// The engine cached with the keys of the first passphrases; the user's
// passphrases changed since. The request must be made with keys localised
// from the new ones: its MAC verifies and its scoped PDU opens with those
// (the codec reads it as a PDU that is no GetResponse), and no longer opens
// with the keys cached.
TEST_F(V3QuerySteps, ChangedPassphrasesNeverReuseTheCachedLocalisedKeys) {
    const Passphrases changed[] = {
        {kFirst.auth, "zephran priv SHA-257"},
        {"zephran auth SHA-257", kFirst.priv},
        {"zephran auth SHA-257", "zephran priv SHA-257"},
    };
    EngineRecord cached;
    ASSERT_TRUE(cache_.Find(Device(), cached));
    for (const Passphrases& p : changed) {
        SCOPED_TRACE("auth \"" + p.auth + "\", priv \"" + p.priv + "\"");
        V3Settings settings;
        Fill(p, settings);
        V3Principal now;
        ASSERT_EQ(PrepareV3Principal(settings, cache_, now).code, ZEPHRAN_QUERY_OK);
        const UsmUser fresh = LocalisedUser(now);
        V3Query query(now, cache_, Device(), cached);
        const Octets request = Next(query);
        const SentClock sent = ClockOf(request);
        const EngineParameters engine = Engine(sent.boots, sent.time);
        SnmpResponse response;

        const V3Expectation with_fresh{sent.msg_id, 0, &fresh, &engine};
        const zephran::V3Answer opened =
            ParseV3Message(request.data(), request.size(), with_fresh, response);
        EXPECT_TRUE(opened.authenticated) << "the MAC is not made with the new key";
        EXPECT_EQ(opened.kind, V3AnswerKind::kResponse)
            << "the scoped PDU does not open with the new privacy key (reason "
            << opened.reason.code << ", detail " << opened.reason.detail << ")";
        EXPECT_EQ(opened.reason.code, ZEPHRAN_QUERY_PDU);
        EXPECT_EQ(opened.reason.detail, kGetRequestTag);

        const V3Expectation with_cached{sent.msg_id, 0, &user_, &engine};
        EXPECT_NE(ParseV3Message(request.data(), request.size(), with_cached, response).kind,
                  V3AnswerKind::kResponse)
            << "the request opens with the keys of the old passphrases";
    }
}

// A sweep's target whose engine a discovery Report just named is asked at
// the engine's time now: the Report's time plus the moments since, not plus
// however long this machine's clock has run.
TEST(V3SweepSteps, TheFirstRequestAfterAReportCarriesTheEnginesTimeNow) {
    SweepSession session;
    session.v3 = true;
    V3Settings settings;
    Fill(kFirst, settings);
    ASSERT_EQ(PrepareV3Principal(settings, TheEngineCache(), session.principal).code,
              ZEPHRAN_QUERY_OK);
    ASSERT_EQ(BuildV3Discovery(session.discovery).code, ZEPHRAN_QUERY_OK);
    const std::uint32_t msg_id = DiscoveryMsgId(session.discovery, 0);

    // snmpd's Report to the discovery: the engine at boots 3, time 4242.
    static const std::uint8_t kUnknownEngineIds[] = {0x2B, 6, 1, 6, 3, 15, 1, 1, 4, 0};
    V3Request r;
    r.msg_id = msg_id;
    r.request_id = session.discovery.request_id;
    r.pdu_tag = kReportTag;
    r.oid = kUnknownEngineIds;
    r.oid_length = sizeof kUnknownEngineIds;
    const UsmUser nobody;
    auto datagram = std::make_unique<SweepDatagram>();
    datagram->from = Device();
    datagram->size = BuildV3Request(r, nobody, Engine(3, 4242), datagram->octets);
    ASSERT_GT(datagram->size, 0u);

    const std::unique_ptr<V3SweepTarget> target =
        StartFromReport(session, Device(), *datagram, msg_id);
    ASSERT_NE(target, nullptr) << "the Report was not taken";
    Octets request(kMaxV3RequestLength);
    std::size_t n = 0;
    ASSERT_EQ(
        target->query.NextRequest(kSysDescr, sizeof kSysDescr, kGetRequestTag, request.data(), n)
            .code,
        ZEPHRAN_QUERY_OK);
    request.resize(n);
    const SentClock sent = ClockOf(request);
    EXPECT_EQ(sent.boots, 3u);
    EXPECT_GE(sent.time, 4242u);
    EXPECT_LE(sent.time, 4242u + 2) << "the request is not at the engine's time now";
}

} // namespace
