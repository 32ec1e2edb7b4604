// The exports against net-snmp's snmpd, started by the snmpd-fixture test on
// the address in ZEPHRAN_PEER. The expected values are the ones that script
// serves.
#include "support/fake_agent.h"
#include "zephran/zephran.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

namespace zephran_test {
namespace {

class SnmpdPeerTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::optional<std::string> peer = ReadEnvironmentVariable("ZEPHRAN_PEER");
        // A fatal failure in SetUp returns from it at once and GoogleTest then skips the test
        // body, so an unset or empty variable is never dereferenced or used as an address.
        ASSERT_TRUE(peer.has_value() && !peer->empty())
            << "ZEPHRAN_PEER is not set: run through ctest, which starts snmpd first";
        address_ = *peer;
    }

    const char* Address() const { return address_.c_str(); }

    // As a member it is set before SetUp runs and stays until the test body is over; a test that
    // needs another community declares its own inside the body, which ends first.
    ScopedEnvironmentVariable no_community_{"ZEPHRAN_SNMP_COMMUNITY", std::nullopt};
    std::string address_;
};

// The type of call is taken from GetSysDescr, so the table accepts only exports with exactly that
// signature.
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
        // No text can have this length, so the check after the size query passes only if the call
        // stored one.
        short length = -7;
        // With no buffer the call returns 0 but still gives the length needed, for example 15 for
        // "FS-536 finisher".
        EXPECT_EQ(c.call(Address(), 0, nullptr, &length), 0) << "size query";
        // Fatal, because the length is used below as a buffer size and as an index into 128 bytes.
        ASSERT_EQ(length, static_cast<short>(c.served.size()));
        std::array<char, 128> buffer;
        buffer.fill('#');
        // The buffer size passed is exactly the text's length, with no room for a terminator, and
        // the call must still succeed.
        ASSERT_EQ(c.call(Address(), static_cast<unsigned short>(length), buffer.data(), &length),
                  1);
        EXPECT_EQ(std::string(buffer.data(), static_cast<std::size_t>(length)), c.served);
        // The octet after the text keeps its filling: for a length of 15, buffer[15] is still '#',
        // so no terminator was written.
        EXPECT_EQ(buffer[static_cast<std::size_t>(length)], '#');
    }
}

TEST_F(SnmpdPeerTest, NumbersAndFlagsMatchTheServedObjects) {
    struct NumberCase {
        const char* what;
        decltype(&GetHddUnit) call;
        int expected;
    };
    // No expected value is 0, which is what GetHddUnit returns when nobody answers. 262144 is
    // 0x40000, so a result cut to 16 bits would show up as 0.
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

// Reads up to the first NUL or 256 octets, whichever comes first, so a text without a terminator
// cannot run on further.
std::string Field(const char* text) {
    return std::string(text, strnlen(text, 256));
}

// snmpd's own GetNext order through the Printer MIB tables that the
// configuration serves.
TEST_F(SnmpdPeerTest, TablesAreCountedAndReadRowByRow) {
    // These counts are the sizes of the arrays below: four input trays, two output trays and two
    // languages.
    EXPECT_EQ(GetMaxTray(Address()), 4);
    EXPECT_EQ(GetMaxOutputTray(Address()), 2);
    EXPECT_EQ(GetPDLMaxIndex(Address()), 2);

    TrayInfoEntry trays[4];
    unsigned short length = 0;
    // Sizes and lengths here are in bytes, not rows. The array starts uninitialised, so a failed
    // call must end the test before any row is read.
    ASSERT_EQ(GetTrayInfo(Address(), sizeof trays, trays, &length), 1);
    EXPECT_EQ(length, sizeof trays);
    const struct {
        int capacity;
        const char* name;
    } input[] = {
        {500, "Tray 1"}, {500, "Tray 2"}, {1500, "Tray 3"}, {3000, "Large capacity feeder"}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(trays[i].valid, 1) << i;
        EXPECT_EQ(trays[i].max_capacity, input[i].capacity) << i;
        EXPECT_EQ(Field(trays[i].name), input[i].name) << i;
    }

    TrayInfoEntry outputs[2];
    ASSERT_EQ(GetOutputTrayInfo(Address(), sizeof outputs, outputs, &length), 1);
    // length still held the size of four entries from the call before, so this also shows that it
    // was written anew.
    EXPECT_EQ(length, sizeof outputs);
    EXPECT_EQ(outputs[0].max_capacity, 250);
    EXPECT_EQ(Field(outputs[0].name), "Face down");
    // In the Printer MIB a capacity of -2 means unknown; it is handed on as served and the row
    // still counts as read.
    EXPECT_EQ(outputs[1].max_capacity, -2);
    EXPECT_EQ(Field(outputs[1].name), "Face up");

    PDLInfoEntry pdl[2];
    ASSERT_EQ(GetPDLInfo(Address(), sizeof pdl, pdl, &length), 1);
    EXPECT_EQ(length, sizeof pdl);
    EXPECT_EQ(pdl[0].lang_family, 47);
    EXPECT_EQ(Field(pdl[0].description), "PCL 6 emulation");
    EXPECT_EQ(Field(pdl[0].lang_level), "6");
    EXPECT_EQ(pdl[1].lang_family, 54);
    EXPECT_EQ(Field(pdl[1].description), "PostScript 3 emulation");
    EXPECT_EQ(Field(pdl[1].lang_level), "3");
}

TEST_F(SnmpdPeerTest, DeviceOptionsFromTheServedObjects) {
    // Zeroed first, so the nonzero values expected below can only come from the call.
    DevOptRecord record{};
    ASSERT_EQ(Get_Dev_Opt(Address(), &record), 1);
    EXPECT_EQ(record.last_tray_position, 3);
    EXPECT_EQ(record.large_capacity, 1);
    EXPECT_EQ(record.finisher, 0) << "FS-536 is none of the known models";
    EXPECT_EQ(record.hdd, 1);
    // The record has its own coding: GetPunchCap gives 16 for the same device.
    EXPECT_EQ(record.punch, 4);
}

// Communities of one, seven and 255 octets, each served by snmpd; the
// six-octet one is every other test's.
TEST_F(SnmpdPeerTest, CommunitiesOfOneSevenAnd255OctetsAreAnswered) {
    // In BER a length above 127 needs the long form, so 255 octets are sent as 0x81 0xFF, while
    // one and seven fit a single length octet.
    for (const std::string& community :
         {std::string("x"), std::string("sevenoc"), std::string(255, 'L')}) {
        SCOPED_TRACE(community.size());
        ScopedEnvironmentVariable configured("ZEPHRAN_SNMP_COMMUNITY", community);
        char text[256];
        short length = 0;
        ASSERT_EQ(GetSysDescr(Address(), sizeof text, text, &length), 1);
        EXPECT_EQ(std::string(text, static_cast<std::size_t>(length)),
                  "ZEPHRAN peer printer (net-snmp)");
    }
}

// snmpd checks the community: with another six-octet one it stays silent.
TEST_F(SnmpdPeerTest, OtherCommunityIsNotAnswered) {
    ScopedEnvironmentVariable other("ZEPHRAN_SNMP_COMMUNITY", "public");
    // The same call gives 1 under the default community, so the 0 here comes from the community
    // alone.
    EXPECT_EQ(GetHddUnit(Address()), 0);
}

} // namespace
} // namespace zephran_test
