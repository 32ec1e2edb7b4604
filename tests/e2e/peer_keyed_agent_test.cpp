// The exports over SNMPv3 against the keyed agent (tests/support/keyed_agent.cpp,
// USM over libcrypto, checked against snmpd by snmpget): each device fault
// gives the reason that names what was seen, a burst of Reports ahead of the
// answer costs no call, and a datagram whose parts run past its end, planted
// behind a long one from another address, is passed over for the real answer.
#include "e2e/sweep_run.h"
#include "e2e/sys_descr_call.h"
#include "e2e/v3_user.h"
#include "support/keyed_agent_modes.h"
#include "support/fake_agent.h"
#include "zephran/zephran.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace zephran_test {
namespace {

// Generous: the bound is 3000 ms, and a Wine process is slower to start a call.
constexpr auto kBoundWithMargin = std::chrono::milliseconds(4500);
const std::string kSysDescr = "ZEPHRAN keyed agent";

// The agent's modes sit on consecutive addresses from ZEPHRAN_KEYED_AGENT_FIRST
// on, in their enum's order (tests/e2e/CMakeLists.txt).
using Mode = KeyedMode;

std::string AgentAddress(Mode mode) {
    return ModeAddress("ZEPHRAN_KEYED_AGENT_FIRST", static_cast<int>(mode));
}

using Outcome = SysDescrOutcome;
Outcome Ask(const std::string& address) {
    return AskSysDescr(address);
}

struct Level {
    const char* name;
    std::optional<std::string> user, auth, priv;
};
const Level kLevels[] = {
    {"authPriv", "zephran-SHA-256-priv", "SHA-256:zephran auth SHA-256",
     "AES:zephran priv SHA-256"},
    {"authNoPriv", "zephran-MD5-auth", "MD5:zephran auth MD5", std::nullopt},
};

class KeyedAgentTest : public ::testing::Test {
protected:
    ScopedEnvironmentVariable no_community_{"ZEPHRAN_SNMP_COMMUNITY", std::nullopt};
};

TEST_F(KeyedAgentTest, AWellBehavedEngineIsAnsweredAtEachLevel) {
    for (const Level& level : kLevels) {
        SCOPED_TRACE(level.name);
        V3User user(level.user, level.auth, level.priv);
        // The first call discovers the engine, the next one knows it.
        for (int round = 0; round < 2; ++round) {
            const Outcome o = Ask(AgentAddress(Mode::kAnswer));
            EXPECT_EQ(o.result, 1) << "round " << round << ", reason " << o.reason;
            EXPECT_EQ(o.text, kSysDescr) << "round " << round;
        }
    }
}

// What the device was seen to say, and nothing it did not: authentic
// answers or Reports out of the time window are 23 (and a stranger's
// Reports after them do not hide it), a decryption Report 22, silence after
// discovery 1.
TEST_F(KeyedAgentTest, EachFaultGivesTheReasonOfWhatWasSeen) {
    struct Case {
        const char* why;
        Mode mode;
        int reason;
    };
    const Case cases[] = {
        {"an engine at boots 2^31-1", Mode::kBootsMax, ZEPHRAN_QUERY_V3_TIME_WINDOW},
        {"answers with boots - 1", Mode::kBootsBehind, ZEPHRAN_QUERY_V3_TIME_WINDOW},
        {"answers 155 s behind", Mode::kTimeBehind, ZEPHRAN_QUERY_V3_TIME_WINDOW},
        {"notInTimeWindows Reports after the resynchronisation", Mode::kWindowReports,
         ZEPHRAN_QUERY_V3_TIME_WINDOW},
        {"silence after the engine named itself", Mode::kMute, ZEPHRAN_QUERY_TIMEOUT},
        {"a usmStatsDecryptionErrors Report", Mode::kDecryption, ZEPHRAN_QUERY_V3_DECRYPTION},
        {"unauthenticated Reports after an authentic answer out of the window",
         Mode::kBehindThenReports, ZEPHRAN_QUERY_V3_TIME_WINDOW},
    };
    for (const Level& level : kLevels) {
        V3User user(level.user, level.auth, level.priv);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(level.name) + ": " + c.why);
            const Outcome o = Ask(AgentAddress(c.mode));
            EXPECT_EQ(o.result, 0);
            EXPECT_EQ(o.reason, c.reason);
            EXPECT_LT(o.took, kBoundWithMargin);
        }
    }
}

// A thousand Reports for the request's message ID come back to back ahead
// of the answer; none of them ends the call and the answer is not lost.
TEST_F(KeyedAgentTest, AThousandReportsAheadOfTheAnswerCostNoCall) {
    V3User user(kLevels[0].user, kLevels[0].auth, kLevels[0].priv);
    for (int round = 0; round < 3; ++round) {
        const Outcome o = Ask(AgentAddress(Mode::kReportsFirst));
        EXPECT_EQ(o.result, 1) << "round " << round << ", reason " << o.reason;
        EXPECT_EQ(o.reason, ZEPHRAN_QUERY_OK) << "round " << round;
        EXPECT_EQ(o.text, kSysDescr) << "round " << round;
    }
}

// Before each answer, discovery's and the query's: 1,472 octets of long
// lengths from another address, then 42 octets from the device for the
// request's message ID whose security parameters claim to run past its
// outer SEQUENCE (into what the long one left in the receive buffer). At
// every level, since it is read before the level is checked.
TEST_F(KeyedAgentTest, AMessageRunningPastItsEndIsPassedOverForTheAnswer) {
    const Level levels[] = {kLevels[0], kLevels[1], {"noAuthNoPriv", "zephran-none", {}, {}}};
    for (const Level& level : levels) {
        SCOPED_TRACE(level.name);
        V3User user(level.user, level.auth, level.priv);
        for (int round = 0; round < 2; ++round) {
            const Outcome o = Ask(AgentAddress(Mode::kPlanter));
            EXPECT_EQ(o.result, 1) << "round " << round << ", reason " << o.reason;
            EXPECT_EQ(o.text, kSysDescr) << "round " << round;
            EXPECT_LT(o.took, kBoundWithMargin) << "round " << round;
        }
    }
}

// A sweep of every mode at once gives each target what GetSysDescr gives it
// alone: the same reasons from the same shared steps.
TEST_F(KeyedAgentTest, ASweepGivesEachFaultWhatGetSysDescrGivesIt) {
    const Mode modes[] = {Mode::kAnswer,           Mode::kBootsMax,      Mode::kBootsBehind,
                          Mode::kTimeBehind,       Mode::kWindowReports, Mode::kMute,
                          Mode::kDecryption,       Mode::kReportsFirst,  Mode::kPlanter,
                          Mode::kBehindThenReports};
    std::vector<std::string> targets;
    for (const Mode mode : modes)
        targets.push_back(AgentAddress(mode));
    for (const Level& level : kLevels) {
        SCOPED_TRACE(level.name);
        V3User user(level.user, level.auth, level.priv);
        const SweepRun run = RunSweep(targets, 1000, 1500, 0);
        EXPECT_EQ(run.reason, ZEPHRAN_QUERY_OK) << "the sweep did not run";
        for (std::size_t i = 0; i < targets.size(); ++i) {
            SCOPED_TRACE(targets[i]);
            ExpectAsAlone(run, i, AskAlone(targets[i]));
        }
        EXPECT_EQ(run.answered, 3) << "the well-behaved one, the burst's and the planter's";
    }
}

} // namespace
} // namespace zephran_test
