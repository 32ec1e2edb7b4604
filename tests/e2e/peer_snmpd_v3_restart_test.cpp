// An SNMPv3 agent that restarts between two queries counts its boots up, and
// refuses the second query's time with an authenticated Report: the library
// resynchronises and is answered within the one bound. snmpd is restarted
// by the test itself (natively: a Windows program cannot start it).
#include "support/fake_agent.h"
#include "zephran/zephran.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace zephran_test {
namespace {

using Clock = std::chrono::steady_clock;

TEST(SnmpV3AgentRestart, TheNextQueryIsResynchronisedWithinTheBound) {
    const std::optional<std::string> address = ReadEnvironmentVariable("ZEPHRAN_PEER");
    const std::optional<std::string> restart = ReadEnvironmentVariable("ZEPHRAN_PEER_RESTART");
    ASSERT_TRUE(address && restart) << "run through ctest, which starts snmpd first";
    ScopedEnvironmentVariable no_community("ZEPHRAN_SNMP_COMMUNITY", std::nullopt);
    ScopedEnvironmentVariable user("ZEPHRAN_SNMP_USER", "zephran-SHA-256-priv");
    ScopedEnvironmentVariable auth("ZEPHRAN_SNMP_AUTH", "SHA-256:zephran auth SHA-256");
    ScopedEnvironmentVariable priv("ZEPHRAN_SNMP_PRIV", "AES:zephran priv SHA-256");
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE("after " + std::to_string(run) + " restarts");
        char buffer[256];
        short length = 0;
        const Clock::time_point start = Clock::now();
        EXPECT_EQ(GetSysDescr(address->c_str(), sizeof buffer, buffer, &length), 1);
        EXPECT_EQ(GetLastQueryError(nullptr), ZEPHRAN_QUERY_OK);
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(3000));
        ASSERT_EQ(std::system(restart->c_str()), 0) << "snmpd did not restart";
    }
}

} // namespace
} // namespace zephran_test
