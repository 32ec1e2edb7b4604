// A stream of datagrams from another address keeps the request's socket
// readable for longer than the time-out: the receive then never has to wait,
// and the call must still end at its limit, not when the stream stops.
#include "windows/loopback_agent.h"

#include "zephran/zephran.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace zephran_test;
using Clock = std::chrono::steady_clock;

// Longer than the call may take, bounded all the same.
constexpr int kFloodMs = 6000;

TEST(Flood, DatagramsFromAnotherAddressDoNotCarryASilentCallPastItsLimit) {
    WinsockSession winsock;
    ASSERT_TRUE(winsock.ok());
    SetEnvironmentVariableA("ZEPHRAN_SNMP_COMMUNITY", nullptr);
    LoopbackAgent agent(kAgentAddress,
                        LoopbackAgent::Behaviour::SilentUnderFlood(kStrayAddress, kFloodMs));
    ASSERT_TRUE(agent.bound()) << "bind error " << agent.bind_error();

    char text[64];
    short length = -7;
    const auto start = Clock::now();
    const int result = GetSysDescr(kAgentAddress, sizeof text, text, &length);
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    const long sent_while_calling = agent.flood_sent();

    ASSERT_TRUE(agent.flood_began()) << "the flood must really have run";
    EXPECT_EQ(sent_while_calling, -1) << "the flood ended before the call did";
    EXPECT_EQ(result, 0);
    EXPECT_EQ(length, -7);
    EXPECT_GE(elapsed, 2500);
    EXPECT_LT(elapsed, 4500);

    // The sender stops by itself; wait for its count.
    for (int waited = 0; waited < 100 && agent.flood_sent() < 0; ++waited)
        Sleep(100);
    EXPECT_GT(agent.flood_sent(), 10000) << "too thin a stream to keep the socket readable";
}

} // namespace
