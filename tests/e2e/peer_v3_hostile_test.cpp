// The exports over SNMPv3 with someone on the path (tests/e2e/v3-proxy in
// front of snmpd, sending from the device's own address and port): a forged
// answer, a replayed one, a Report for the request's message ID and a storm
// of them are all passed over, and the real answer is taken; a Report with no
// answer after it gives its reason only when the time is up.
#include "support/fake_agent.h"
#include "zephran/zephran.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

namespace zephran_test {
namespace {

using Clock = std::chrono::steady_clock;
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
enum class Mode { kForge, kReplay, kReport, kStorm, kSilence };
const char* const kModeNames[] = {"forge", "replay", "report", "storm", "silence"};

std::string ProxyAddress(Mode mode) {
    const std::optional<std::string> first = ReadEnvironmentVariable("ZEPHRAN_V3_PROXY_FIRST");
    EXPECT_TRUE(first.has_value()) << "run through ctest, which starts the proxy";
    const std::string base = first.value_or("127.0.0.0");
    const std::size_t dot = base.rfind('.');
    const int octet = std::stoi(base.substr(dot + 1)) + static_cast<int>(mode);
    return base.substr(0, dot + 1) + std::to_string(octet);
}

struct Outcome {
    int result;
    int reason;
    std::string text;
    Clock::duration took;
};

Outcome Ask(const std::string& address) {
    char buffer[256];
    short length = 0;
    const Clock::time_point start = Clock::now();
    const int result = GetSysDescr(address.c_str(), sizeof buffer, buffer, &length);
    Outcome o{result, GetLastQueryError(nullptr), "", Clock::now() - start};
    if (result == 1)
        o.text.assign(buffer, static_cast<std::size_t>(length));
    return o;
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

} // namespace
} // namespace zephran_test
