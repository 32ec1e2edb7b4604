// The exports over SNMPv3 against snmpd (its users as snmpd-fixture makes
// them): each refusal with its reason, within the one bound; settings that
// cannot be used send nothing and look nothing up; a sweep gives each target
// what GetSysDescr gives it.
#include "e2e/sweep_run.h"
#include "support/fake_agent.h"
#include "e2e/v3_user.h"
#include "zephran/zephran.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace zephran_test {
namespace {

using Clock = std::chrono::steady_clock;

// Generous: the bound is 3000 ms, and a Wine process is slower to start a call.
constexpr auto kBoundWithMargin = std::chrono::milliseconds(4500);

class SnmpdV3Test : public ::testing::Test {
protected:
    void SetUp() override {
        const std::optional<std::string> peer = ReadEnvironmentVariable("ZEPHRAN_PEER");
        ASSERT_TRUE(peer.has_value() && !peer->empty())
            << "ZEPHRAN_PEER is not set: run through ctest, which starts snmpd first";
        address_ = *peer;
    }

    // GetSysDescr's result, reason and time.
    struct Outcome {
        int result;
        int reason;
        Clock::duration took;
    };
    Outcome Ask(const std::string& address) {
        char buffer[256];
        short length = 0;
        const Clock::time_point start = Clock::now();
        const int result = GetSysDescr(address.c_str(), sizeof buffer, buffer, &length);
        const Clock::duration took = Clock::now() - start;
        return {result, GetLastQueryError(nullptr), took};
    }

    ScopedEnvironmentVariable no_community_{"ZEPHRAN_SNMP_COMMUNITY", std::nullopt};
    std::string address_;
};

// Nobody listens there: discovery itself gets no answer.
std::string SilentAddress() {
    return ReadEnvironmentVariable("ZEPHRAN_SILENT").value_or("127.0.9.99");
}

// What snmpd refuses, and why. A refusal makes the library forget the
// device's engine, so every case but the first starts with a discovery; the
// first is answered by a Report whether the engine is known or not.
struct Refusal {
    const char* why;
    std::optional<std::string> user, auth, priv;
    int reason;
};
const std::vector<Refusal>& Refusals() {
    static const std::vector<Refusal> cases = {
        {"an unknown user", "zephran-nobody", "SHA:zephran auth SHA", std::nullopt,
         ZEPHRAN_QUERY_V3_UNKNOWN_USER},
        {"a wrong authentication passphrase", "zephran-SHA-auth", "SHA:zephran auth MD5",
         std::nullopt, ZEPHRAN_QUERY_V3_WRONG_DIGEST},
        {"the wrong authentication protocol", "zephran-SHA-auth", "MD5:zephran auth SHA",
         std::nullopt, ZEPHRAN_QUERY_V3_WRONG_DIGEST},
        // snmpd sends nothing when it cannot decrypt: what is seen is silence.
        {"a wrong privacy passphrase", "zephran-SHA-priv", "SHA:zephran auth SHA",
         "AES:zephran priv MD5", ZEPHRAN_QUERY_TIMEOUT},
        {"authentication for a user that has none", "zephran-none", "SHA:zephran auth SHA",
         std::nullopt, ZEPHRAN_QUERY_V3_SECURITY_LEVEL},
    };
    return cases;
}

TEST_F(SnmpdV3Test, EachRefusalGivesItsReasonWithinTheBound) {
    for (const Refusal& c : Refusals()) {
        SCOPED_TRACE(c.why);
        V3User user(c.user, c.auth, c.priv);
        // Twice: once with the engine to discover, once with it known.
        for (int round = 0; round < 2; ++round) {
            const Outcome o = Ask(address_);
            EXPECT_EQ(o.result, 0) << "round " << round;
            EXPECT_EQ(o.reason, c.reason) << "round " << round;
            EXPECT_LT(o.took, kBoundWithMargin) << "round " << round;
        }
    }
    // And the right secrets are answered at once afterwards.
    V3User user("zephran-SHA-priv", "SHA:zephran auth SHA", "AES:zephran priv SHA");
    const Outcome o = Ask(address_);
    EXPECT_EQ(o.result, 1);
    EXPECT_EQ(o.reason, ZEPHRAN_QUERY_OK);
}

// snmpd sends nothing for an unknown context, nor for a request it cannot
// decrypt: the reason is the time-out, with the engine known from an answer
// just before and with it discovered afresh, and it names no secret.
TEST_F(SnmpdV3Test, SilenceIsATimeOutWhetherTheEngineWasKnownOrNot) {
    struct Case {
        const char* why;
        std::optional<std::string> user, auth, right_priv, priv, context;
    };
    const std::string sha256_priv = "AES:zephran priv SHA-256";
    const Case cases[] = {
        {"an unknown context at authPriv", "zephran-SHA-256-priv", "SHA-256:zephran auth SHA-256",
         sha256_priv, sha256_priv, "no-such-context"},
        {"an unknown context at authNoPriv", "zephran-SHA-auth", "SHA:zephran auth SHA",
         std::nullopt, std::nullopt, "no-such-context"},
        {"a wrong privacy passphrase", "zephran-SHA-256-priv", "SHA-256:zephran auth SHA-256",
         sha256_priv, "AES:zephran priv SHA-512", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        {
            // The right settings first: the engine is known and its keys with it.
            V3User right(c.user, c.auth, c.right_priv);
            ASSERT_EQ(Ask(address_).result, 1);
        }
        V3User user(c.user, c.auth, c.priv);
        ScopedEnvironmentVariable context("ZEPHRAN_SNMP_CONTEXT", c.context);
        for (const char* engine : {"known", "discovered afresh"}) {
            SCOPED_TRACE(engine);
            const Outcome o = Ask(address_);
            EXPECT_EQ(o.result, 0);
            EXPECT_EQ(o.reason, ZEPHRAN_QUERY_TIMEOUT);
            EXPECT_GE(o.took, std::chrono::milliseconds(2900));
            EXPECT_LT(o.took, kBoundWithMargin);
        }
    }
}

TEST_F(SnmpdV3Test, UnusableSettingsSendNothingAndLookNothingUp) {
    struct Case {
        const char* why;
        std::optional<std::string> user, auth, priv;
    };
    const Case cases[] = {
        {"a user of 33 octets", std::string(33, 'u'), std::nullopt, std::nullopt},
        {"an unknown protocol", "zephran-SHA-auth", "SHA-1024:zephran auth SHA", std::nullopt},
        {"a short passphrase", "zephran-SHA-auth", "SHA:7octets", std::nullopt},
        {"DES privacy", "zephran-SHA-priv", "SHA:zephran auth SHA", "DES:zephran priv SHA"},
        {"privacy without authentication", "zephran-SHA-priv", std::nullopt,
         "AES:zephran priv SHA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        V3User user(c.user, c.auth, c.priv);
        // A name that would take a look-up (and fail): the setting comes first.
        const Outcome named = Ask("no-such-device.zephran.test");
        EXPECT_EQ(named.result, 0);
        EXPECT_EQ(named.reason, ZEPHRAN_QUERY_V3_SETTING);
        const Outcome o = Ask(address_);
        EXPECT_EQ(o.reason, ZEPHRAN_QUERY_V3_SETTING);
        EXPECT_LT(o.took, std::chrono::milliseconds(1000)) << "nothing to wait for";
    }
}

// The trace keeps every request and answer; no passphrase is in either, in
// text or in hex, whatever the outcome.
TEST_F(SnmpdV3Test, TheTraceHoldsNoPassphrase) {
    const std::string path = "v3-trace-" + address_ + ".txt";
    std::remove(path.c_str());
    ScopedEnvironmentVariable trace("ZEPHRAN_TRACE", path);
    {
        V3User right("zephran-SHA-priv", "SHA:zephran auth SHA", "AES:zephran priv SHA");
        EXPECT_EQ(Ask(address_).result, 1);
    }
    {
        V3User wrong("zephran-MD5-auth", "MD5:zephran auth MD5x", std::nullopt);
        EXPECT_EQ(Ask(address_).result, 0);
    }
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto hex = [](const std::string& s) {
        static const char kDigits[] = "0123456789abcdef";
        std::string out;
        for (unsigned char c : s) {
            if (!out.empty())
                out += ' ';
            out += kDigits[c >> 4];
            out += kDigits[c & 15];
        }
        return out;
    };
    // The request is there, with the user's name in it.
    EXPECT_NE(text.find(hex("zephran-SHA-priv")), std::string::npos) << "no trace: " << text;
    for (const std::string secret : {"zephran auth", "zephran priv"}) {
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
        EXPECT_EQ(text.find(hex(secret)), std::string::npos) << secret;
    }
    std::remove(path.c_str());
}

TEST_F(SnmpdV3Test, AnEmptyUserMeansSnmpV1) {
    V3User user("", "SHA:zephran auth SHA", "AES:zephran priv SHA");
    ScopedEnvironmentVariable other("ZEPHRAN_SNMP_COMMUNITY", "public");
    // snmpd answers v1 for "tavern" only: another community shows v1 was used.
    EXPECT_EQ(Ask(address_).reason, ZEPHRAN_QUERY_TIMEOUT);
    ScopedEnvironmentVariable tavern("ZEPHRAN_SNMP_COMMUNITY", "tavern");
    const Outcome o = Ask(address_);
    EXPECT_EQ(o.result, 1);
    EXPECT_EQ(o.reason, ZEPHRAN_QUERY_OK);
}

TEST_F(SnmpdV3Test, ASilentDeviceEndsWithinTheBoundDiscoveryIncluded) {
    V3User user("zephran-SHA-priv", "SHA:zephran auth SHA", "AES:zephran priv SHA");
    const Outcome o = Ask(SilentAddress());
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.reason, ZEPHRAN_QUERY_TIMEOUT);
    EXPECT_GE(o.took, std::chrono::milliseconds(2900));
    EXPECT_LT(o.took, kBoundWithMargin);
}

TEST_F(SnmpdV3Test, AnAuthenticationProtocolThePlatformLacksSaysSo) {
    V3User user("zephran-SHA-224-priv", "SHA-224:zephran auth SHA-224", "AES:zephran priv SHA-224");
    const Outcome o = Ask(address_);
    if (ZEPHRAN_PLATFORM_HAS_SHA224) {
        EXPECT_EQ(o.result, 1);
        EXPECT_EQ(o.reason, ZEPHRAN_QUERY_OK);
    } else {
        EXPECT_EQ(o.result, 0);
        EXPECT_EQ(o.reason, ZEPHRAN_QUERY_V3_CRYPTO);
    }
}

// A sweep waits t past its last send for whatever is still silent; these
// are answered or refused at once, so a round is over about t after it began.
constexpr std::uint32_t kSweepTimeoutMs = 1000;
constexpr long long kSweepMarginMs = 1500;

TEST_F(SnmpdV3Test, ASweepIsRefusedForTheReasonsGetSysDescrGives) {
    for (const Refusal& c : Refusals()) {
        SCOPED_TRACE(c.why);
        V3User user(c.user, c.auth, c.priv);
        const SweepRun run = RunSweep({address_}, 1000, kSweepTimeoutMs, 0);
        EXPECT_EQ(run.reason, ZEPHRAN_QUERY_OK) << "the sweep did not run";
        EXPECT_EQ(run.answered, 0);
        EXPECT_EQ(run.results[0].answered, 0);
        EXPECT_EQ(run.results[0].reason, c.reason);
        // Anyone can send a Report from the device's address: it is kept
        // until the time is up, not believed at once.
        EXPECT_GE(run.ms, kSweepTimeoutMs - 50) << "the Report ended the sweep";
        EXPECT_LT(run.ms, kSweepTimeoutMs + kSweepMarginMs);
        ExpectAsAlone(run, 0, AskAlone(address_));
    }
}

// One of the fixture's users, "PROTOCOL LEVEL" or "none", as its settings
// name it (the same rule as tests/e2e/CMakeLists.txt's).
struct FixtureUser {
    std::string name;
    std::optional<std::string> auth, priv;
};
FixtureUser FixtureUserOf(const std::string& entry) {
    if (entry == "none")
        return {"zephran-none", std::nullopt, std::nullopt};
    std::istringstream words(entry);
    std::string protocol, level;
    words >> protocol >> level;
    FixtureUser u{"zephran-" + protocol + "-" + level, protocol + ":zephran auth " + protocol,
                  std::nullopt};
    if (level == "priv")
        u.priv = "AES:zephran priv " + protocol;
    return u;
}

// The fixture's users as the build lists them, one test each.
std::vector<std::string> FixtureUsers() {
    std::vector<std::string> users;
    std::istringstream list(ZEPHRAN_V3_PEER_USERS);
    for (std::string entry; std::getline(list, entry, ',');)
        users.push_back(entry);
    return users;
}

class SnmpdV3Sweep : public SnmpdV3Test, public ::testing::WithParamInterface<std::string> {};

TEST_P(SnmpdV3Sweep, EachTargetGetsWhatGetSysDescrGivesIt) {
    const FixtureUser u = FixtureUserOf(GetParam());
    V3User user(u.name, u.auth, u.priv);
    const SweepRun run = RunSweep({address_, SilentAddress(), address_}, 1000, kSweepTimeoutMs, 0);
    EXPECT_EQ(run.reason, ZEPHRAN_QUERY_OK) << "the sweep did not run";
    EXPECT_EQ(run.answered, 2);
    // The silent one never named its engine: a time-out, even at authPriv.
    const ZephranSweepResult& silent = run.results[1];
    EXPECT_EQ(silent.answered, 0);
    EXPECT_EQ(silent.reason, ZEPHRAN_QUERY_TIMEOUT);
    EXPECT_EQ(silent.detail, 0);
    EXPECT_GE(run.ms, kSweepTimeoutMs - 50) << "the silent one was given up early";
    EXPECT_LT(run.ms, kSweepTimeoutMs + kSweepMarginMs) << "more than one time-out";

    const OneByOne alone = AskAlone(address_);
    ASSERT_EQ(alone.result, 1) << "GetSysDescr itself failed: reason " << alone.reason;
    EXPECT_EQ(alone.text, "ZEPHRAN peer printer (net-snmp)");
    // Named twice: reported in both places.
    for (const std::size_t i : {0u, 2u}) {
        SCOPED_TRACE(i);
        ExpectAsAlone(run, i, alone);
    }
}

// "SHA-256 priv" names its test SHA_256_priv.
std::string TestNameOfUser(const ::testing::TestParamInfo<std::string>& user) {
    std::string name = user.param;
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(FixtureUsers, SnmpdV3Sweep, ::testing::ValuesIn(FixtureUsers()),
                         TestNameOfUser);

} // namespace
} // namespace zephran_test
