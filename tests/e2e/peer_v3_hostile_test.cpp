// The exports over SNMPv3 with someone on the path (tests/e2e/v3-proxy in
// front of snmpd, sending from the device's own address and port): a forged
// answer, a replayed one, a Report for the request's message ID and a storm
// of them are all passed over, and the real answer is taken; a Report with no
// answer after it gives its reason only when the time is up. A sweep passes
// them over as GetSysDescr does.
#include "e2e/sweep_run.h"
#include "e2e/sys_descr_call.h"
#include "support/fake_agent.h"
#include "zephran/zephran.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace zephran_test {
namespace {

constexpr auto kBoundWithMargin = std::chrono::milliseconds(4500);
const std::string kSysDescr = "ZEPHRAN peer printer (net-snmp)";

struct User {
    const char* name;
    const char* auth;
    std::optional<std::string> priv;
};
const User kUsers[] = {
    {"zephran-SHA-256-priv", "SHA-256:zephran auth SHA-256", "AES:zephran priv SHA-256"},
    {"zephran-MD5-auth", "MD5:zephran auth MD5", std::nullopt},
};

// The proxy's modes sit on consecutive addresses from ZEPHRAN_V3_PROXY_FIRST
// on, in this order (tests/e2e/CMakeLists.txt).
enum class Mode { kForge, kReplay, kReport, kStorm, kSilence, kSlow };
const char* const kModeNames[] = {"forge", "replay", "report", "storm", "silence", "slow"};
// How long the slow mode holds each answer back.
constexpr auto kSlowHold = std::chrono::milliseconds(400);

std::string ProxyAddress(Mode mode) {
    return ModeAddress("ZEPHRAN_V3_PROXY_FIRST", static_cast<int>(mode));
}

using Outcome = SysDescrOutcome;
Outcome Ask(const std::string& address) {
    return AskSysDescr(address);
}

TEST(SnmpV3OnAHostilePath, WhatComesBeforeTheRealAnswerIsPassedOver) {
    ScopedEnvironmentVariable no_community("ZEPHRAN_SNMP_COMMUNITY", std::nullopt);
    for (const User& u : kUsers) {
        ScopedEnvironmentVariable user("ZEPHRAN_SNMP_USER", u.name);
        ScopedEnvironmentVariable auth("ZEPHRAN_SNMP_AUTH", u.auth);
        ScopedEnvironmentVariable priv("ZEPHRAN_SNMP_PRIV", u.priv);
        for (const Mode mode : {Mode::kForge, Mode::kReplay, Mode::kReport, Mode::kStorm}) {
            SCOPED_TRACE(std::string(u.name) + " " + kModeNames[static_cast<int>(mode)]);
            const std::string address = ProxyAddress(mode);
            // The first call discovers the engine, the next ones know it.
            for (int round = 0; round < 3; ++round) {
                const Outcome o = Ask(address);
                EXPECT_EQ(o.result, 1) << "round " << round << ", reason " << o.reason;
                EXPECT_EQ(o.reason, ZEPHRAN_QUERY_OK) << "round " << round;
                EXPECT_EQ(o.text, kSysDescr) << "round " << round;
                EXPECT_LT(o.took, kBoundWithMargin) << "round " << round;
            }
        }
    }
}

TEST(SnmpV3OnAHostilePath, AReportAfterDiscoveryEndsNothingBeforeTheTimeIsUp) {
    ScopedEnvironmentVariable no_community("ZEPHRAN_SNMP_COMMUNITY", std::nullopt);
    ScopedEnvironmentVariable user("ZEPHRAN_SNMP_USER", kUsers[0].name);
    ScopedEnvironmentVariable auth("ZEPHRAN_SNMP_AUTH", kUsers[0].auth);
    ScopedEnvironmentVariable priv("ZEPHRAN_SNMP_PRIV", kUsers[0].priv);
    const Outcome o = Ask(ProxyAddress(Mode::kSilence));
    EXPECT_EQ(o.result, 0);
    // The forged Report is a discovery Report: it names the engine as unknown.
    EXPECT_EQ(o.reason, ZEPHRAN_QUERY_V3_UNKNOWN_ENGINE);
    EXPECT_GE(o.took, std::chrono::milliseconds(2900)) << "the Report ended the call";
    EXPECT_LT(o.took, kBoundWithMargin);
}

TEST(SnmpV3OnAHostilePath, ASweepPassesItOverAsGetSysDescrDoes) {
    ScopedEnvironmentVariable no_community("ZEPHRAN_SNMP_COMMUNITY", std::nullopt);
    const Mode modes[] = {Mode::kForge, Mode::kReplay,  Mode::kReport,
                          Mode::kStorm, Mode::kSilence, Mode::kSlow};
    std::vector<std::string> targets;
    for (const Mode mode : modes)
        targets.push_back(ProxyAddress(mode));
    constexpr std::uint32_t kTimeoutMs = 1500;
    for (const User& u : kUsers) {
        SCOPED_TRACE(u.name);
        ScopedEnvironmentVariable user("ZEPHRAN_SNMP_USER", u.name);
        ScopedEnvironmentVariable auth("ZEPHRAN_SNMP_AUTH", u.auth);
        ScopedEnvironmentVariable priv("ZEPHRAN_SNMP_PRIV", u.priv);
        const SweepRun run = RunSweep(targets, 1000, kTimeoutMs, 0);
        EXPECT_EQ(run.reason, ZEPHRAN_QUERY_OK) << "the sweep did not run";
        EXPECT_EQ(run.answered, 5);
        // The silence mode's Report is kept until its time-out has passed;
        // the slow one's query leaves after one held-back answer.
        EXPECT_GE(run.ms, kTimeoutMs - 50) << "a Report ended the sweep";
        EXPECT_LT(run.ms, kSlowHold.count() + kTimeoutMs + 1500);
        for (std::size_t i = 0; i < targets.size(); ++i) {
            SCOPED_TRACE(kModeNames[static_cast<int>(modes[i])]);
            if (modes[i] == Mode::kSilence) {
                EXPECT_EQ(run.results[i].answered, 0);
                EXPECT_EQ(run.results[i].reason, ZEPHRAN_QUERY_V3_UNKNOWN_ENGINE);
            } else {
                EXPECT_EQ(run.results[i].answered, 1) << "reason " << run.results[i].reason;
                EXPECT_EQ(run.Description(i), kSysDescr);
            }
            ExpectAsAlone(run, i, AskAlone(targets[i]));
        }
    }
}

TEST(SnmpV3OnAHostilePath, TheEngineASweepLearntSparesTheNextCallItsDiscovery) {
    ScopedEnvironmentVariable no_community("ZEPHRAN_SNMP_COMMUNITY", std::nullopt);
    ScopedEnvironmentVariable user("ZEPHRAN_SNMP_USER", kUsers[0].name);
    ScopedEnvironmentVariable auth("ZEPHRAN_SNMP_AUTH", kUsers[0].auth);
    ScopedEnvironmentVariable priv("ZEPHRAN_SNMP_PRIV", kUsers[0].priv);
    const std::string slow = ProxyAddress(Mode::kSlow);
    {
        // A refusal makes the process forget the engine, so that the sweep
        // has to learn it.
        ScopedEnvironmentVariable wrong("ZEPHRAN_SNMP_AUTH", "SHA-256:not the passphrase");
        ASSERT_EQ(Ask(slow).reason, ZEPHRAN_QUERY_V3_WRONG_DIGEST);
    }
    const SweepRun run = RunSweep({slow}, 1000, 1500, 0);
    ASSERT_EQ(run.results[0].answered, 1) << "reason " << run.results[0].reason;
    EXPECT_EQ(run.Description(0), kSysDescr);
    EXPECT_GE(run.ms, (2 * kSlowHold).count() - 20) << "the sweep did not discover the engine";
    // One held-back answer: the query alone, no discovery before it.
    const Outcome o = Ask(slow);
    EXPECT_EQ(o.result, 1) << "reason " << o.reason;
    EXPECT_GE(o.took, kSlowHold - std::chrono::milliseconds(20));
    EXPECT_LT(o.took, 2 * kSlowHold - std::chrono::milliseconds(50))
        << "GetSysDescr discovered the engine again";
}

} // namespace
} // namespace zephran_test
