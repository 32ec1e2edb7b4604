// What every end-to-end test of the exports starts from: a FakeAgent of its
// own on a free loopback address, and no community configured.
#ifndef ZEPHRAN_TESTS_E2E_AGENT_FIXTURE_H
#define ZEPHRAN_TESTS_E2E_AGENT_FIXTURE_H

#include "support/fake_agent.h"
#include "zephran/zephran.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace zephran_test {

inline constexpr char kCommunityVariable[] = "ZEPHRAN_SNMP_COMMUNITY";

// The objects of the scalar exports, in dotted form.
inline constexpr char kSysDescrOid[] = "1.3.6.1.2.1.1.1.0";
inline constexpr char kFinisherOid[] = "1.3.6.1.4.1.3917.405.1.6.10.1.1.9.1.1";
inline constexpr char kHddOid[] = "1.3.6.1.2.1.25.3.6.1.2.2";
inline constexpr char kDupOid[] = "1.3.6.1.2.1.43.13.4.1.9.1.2";
inline constexpr char kMemSizeOid[] = "1.3.6.1.2.1.25.2.2.0";
inline constexpr char kPunchOid[] = "1.3.6.1.4.1.3917.405.1.6.4.2.1.12.1.1";
inline constexpr char kSpoolerOid[] = "1.3.6.1.4.1.3917.402.1.1.2.1.3.2";
inline constexpr char kUserInfoUpdateOid[] = "1.3.6.1.4.1.3917.402.2.1.7.0";
inline constexpr char kUserDescrOid[] = "1.3.6.1.4.1.3917.402.2.3.1.2.1";

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

inline long long ElapsedMs(Clock::time_point since) {
    return std::chrono::duration_cast<milliseconds>(Clock::now() - since).count();
}

// The GetRequest a correct client sends for `dotted`, built with the agent's
// own encoder.
inline Octets ExpectedGetRequest(const std::string& dotted,
                                 const std::string& community = "tavern") {
    const Octets binding = Tlv(0x30, Tlv(0x30, [&] {
                                   Octets b = Tlv(0x06, EncodeOid(dotted));
                                   b.push_back(0x05);
                                   b.push_back(0x00);
                                   return b;
                               }()));
    Octets pdu = Bytes({0x02, 0x01, 0x11, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00});
    pdu.insert(pdu.end(), binding.begin(), binding.end());
    Octets message = Bytes({0x02, 0x01, 0x00});
    const Octets c = Tlv(0x04, TextOctets(community));
    message.insert(message.end(), c.begin(), c.end());
    const Octets p = Tlv(0xA0, pdu);
    message.insert(message.end(), p.begin(), p.end());
    return Tlv(0x30, message);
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
