// What every end-to-end test of the exports starts from: a FakeAgent of its
// own on a free loopback address, and no community configured.
#ifndef ZEPHRAN_TESTS_E2E_AGENT_FIXTURE_H
#define ZEPHRAN_TESTS_E2E_AGENT_FIXTURE_H

#include "support/fake_agent.h"
#include "support/printer_objects.h"
#include "zephran/zephran.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace zephran_test {

inline constexpr char kCommunityVariable[] = "ZEPHRAN_SNMP_COMMUNITY";

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

inline long long ElapsedMs(Clock::time_point since) {
    return std::chrono::duration_cast<milliseconds>(Clock::now() - since).count();
}

// The GetRequest a correct client sends for `dotted`.
inline Octets ExpectedGetRequest(const std::string& dotted,
                                 const std::string& community = "tavern") {
    return GetRequestMessage(dotted, community).Build();
}

class AgentTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(agent_.Start()) << "no free loopback address on port 161"; }

    const char* Address() const { return agent_.Address().c_str(); }

    // Requests the agent logged from index `from` on.
    std::vector<ReceivedRequest> RequestsFrom(std::size_t from) const {
        std::vector<ReceivedRequest> all = agent_.Requests();
        if (from >= all.size())
            return {};
        return {all.begin() + static_cast<std::ptrdiff_t>(from), all.end()};
    }

    // True when nothing reached the agent, allowing for a datagram in flight.
    bool NothingSent() const { return agent_.WaitForRequests(1, milliseconds(300)) == 0; }

    ScopedEnvironmentVariable no_community_{kCommunityVariable, std::nullopt};
    FakeAgent agent_;
};

} // namespace zephran_test

#endif
