// The exports against net-snmp's snmpd, started by the snmpd-fixture test on
// the address in ZEPHRAN_PEER. The expected values are the ones that script
// serves.
#include "support/fake_agent.h"
#include "zephran/zephran.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace zephran_test {
namespace {

class SnmpdPeerTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::optional<std::string> peer = ReadEnvironmentVariable("ZEPHRAN_PEER");
        ASSERT_TRUE(peer.has_value() && !peer->empty())
            << "ZEPHRAN_PEER is not set: run through ctest, which starts snmpd first";
        address_ = *peer;
    }

    const char* Address() const { return address_.c_str(); }

    ScopedEnvironmentVariable no_community_{"ZEPHRAN_SNMP_COMMUNITY", std::nullopt};
    std::string address_;
};

struct TextCase {
    const char* what;
    decltype(&GetSysDescr) call;
    std::string served;
};

TEST_F(SnmpdPeerTest, TextsComeBackExactly) {
    const TextCase cases[] = {
        {"GetSysDescr", &GetSysDescr, "ZEPHRAN peer printer (net-snmp)"},
        {"GetFinisherUnit", &GetFinisherUnit, "FS-536 finisher"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.what);
        short length = -7;
        EXPECT_EQ(c.call(Address(), 0, nullptr, &length), 0) << "size query";
        ASSERT_EQ(length, static_cast<short>(c.served.size()));
        std::array<char, 128> buffer;
        buffer.fill('#');
        ASSERT_EQ(c.call(Address(), static_cast<unsigned short>(length), buffer.data(), &length),
                  1);
        EXPECT_EQ(std::string(buffer.data(), static_cast<std::size_t>(length)), c.served);
        EXPECT_EQ(buffer[static_cast<std::size_t>(length)], '#');
    }
}

TEST_F(SnmpdPeerTest, NumbersAndFlagsMatchTheServedObjects) {
    struct NumberCase {
        const char* what;
        decltype(&GetHddUnit) call;
        int expected;
    };
    const NumberCase cases[] = {
        {"GetHddUnit (3)", &GetHddUnit, 1},
        {"GetDupUnit (4)", &GetDupUnit, 1},
        {"GetMemSize", &GetMemSize, 262144},
        {"GetPunchCap", &GetPunchCap, 16},
        {"GetSpoolerType (4)", &GetSpoolerType, 1},
        {"GetUserInfoUpdate", &GetUserInfoUpdate, 1},
        {"GetUserDescrStatus", &GetUserDescrStatus, 1},
        {"GetUserInfoStatus", &GetUserInfoStatus, 1},
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.call(Address()), c.expected);
    }
}

// snmpd checks the community: with another six-octet one it stays silent.
TEST_F(SnmpdPeerTest, OtherCommunityIsNotAnswered) {
    ScopedEnvironmentVariable other("ZEPHRAN_SNMP_COMMUNITY", "public");
    EXPECT_EQ(GetHddUnit(Address()), 0);
}

} // namespace
} // namespace zephran_test
