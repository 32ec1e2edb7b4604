// The exports against the snmpsim simulator serving a device profile
// (tests/fixtures/snmpsim/tavern.snmprec), started by the snmpsim-fixture
// test on the address in ZEPHRAN_SNMPSIM_PEER.
#include "support/fake_agent.h"
#include "zephran/zephran.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace zephran_test {
namespace {

class SnmpsimPeerTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::optional<std::string> peer = ReadEnvironmentVariable("ZEPHRAN_SNMPSIM_PEER");
        ASSERT_TRUE(peer.has_value() && !peer->empty())
            << "ZEPHRAN_SNMPSIM_PEER is not set: run through ctest, which starts snmpsim first";
        address_ = *peer;
    }
    const char* Address() const { return address_.c_str(); }

    ScopedEnvironmentVariable no_community_{"ZEPHRAN_SNMP_COMMUNITY", std::nullopt};
    std::string address_;
};

// snmpsim serves the profile under communities of one, six, seven and 200
// octets (its community is a file's name, and its index file's name holds
// the data path too); the last one's length takes the long form. Each is answered as tavern is, and
// a community one octet short is not.
TEST_F(SnmpsimPeerTest, CommunitiesOfOneSixSevenAnd200OctetsAreAnswered) {
    std::string tavern_text;
    {
        char text[256];
        short length = 0;
        ASSERT_EQ(GetSysDescr(Address(), sizeof text, text, &length), 1);
        tavern_text.assign(text, static_cast<std::size_t>(length));
    }
    for (const std::string& community :
         {std::string("x"), std::string("sevenoc"), std::string(200, 'S')}) {
        SCOPED_TRACE(community.size());
        {
            ScopedEnvironmentVariable configured("ZEPHRAN_SNMP_COMMUNITY", community);
            char text[256];
            short length = 0;
            ASSERT_EQ(GetSysDescr(Address(), sizeof text, text, &length), 1);
            EXPECT_EQ(std::string(text, static_cast<std::size_t>(length)), tavern_text);
        }
        ScopedEnvironmentVariable shorter("ZEPHRAN_SNMP_COMMUNITY",
                                          community.substr(0, community.size() - 1) + "q");
        EXPECT_EQ(GetHddUnit(Address()), 0);
    }
}

TEST_F(SnmpsimPeerTest, DeviceOptionsOfTheProfile) {
    DevOptRecord record;
    std::memset(&record, 0xA5, sizeof record);
    ASSERT_EQ(Get_Dev_Opt(Address(), &record), 1);
    EXPECT_EQ(record.last_tray_position, 3);
    EXPECT_EQ(record.reserved1, 0);
    EXPECT_EQ(record.large_capacity, 1);
    EXPECT_EQ(record.finisher, 3);
    EXPECT_EQ(record.hdd, 1);
    EXPECT_EQ(record.reserved2, 0);
    EXPECT_EQ(record.punch, 4);
}

TEST_F(SnmpsimPeerTest, TraysAndScalarsOfTheProfile) {
    TrayInfoEntry trays[4];
    unsigned short length = 0;
    ASSERT_EQ(GetTrayInfo(Address(), sizeof trays, trays, &length), 1);
    EXPECT_EQ(length, sizeof trays);
    EXPECT_EQ(trays[3].max_capacity, 3000);
    EXPECT_EQ(std::string(trays[3].name), "Tray 4");
    char text[64];
    short text_length = 0;
    ASSERT_EQ(GetSysDescr(Address(), sizeof text, text, &text_length), 1);
    EXPECT_EQ(std::string(text, static_cast<std::size_t>(text_length)),
              "Brivane Velloc 4500 MFP (simulated)");
    EXPECT_EQ(GetMemSize(Address()), 524288);
    // Objects the profile does not hold.
    EXPECT_EQ(GetUserInfoStatus(Address()), 0);
    EXPECT_EQ(GetMaxOutputTray(Address()), 0);
}

} // namespace
} // namespace zephran_test
