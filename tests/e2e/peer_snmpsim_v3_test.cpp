// The exports over SNMPv3 against snmpsim serving a device profile
// (tests/fixtures/snmpsim/tavern.snmprec), started by snmpsim-fixture's
// start-v3 on ZEPHRAN_SNMPSIM_V3_PEER: the user and secrets are the
// fixture's, the context is the data file's name. snmpsim serves SNMPv3 only
// as real root; elsewhere the fixture leaves a note and these tests skip.
#include "support/fake_agent.h"
#include "zephran/zephran.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace zephran_test {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kBoundWithMargin = std::chrono::milliseconds(4500);

class SnmpsimV3PeerTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::optional<std::string> peer = ReadEnvironmentVariable("ZEPHRAN_SNMPSIM_V3_PEER");
        ASSERT_TRUE(peer && !peer->empty())
            << "ZEPHRAN_SNMPSIM_V3_PEER is not set: run through ctest, which starts snmpsim "
               "first";
        std::ifstream note(std::string(ZEPHRAN_SNMPSIM_V3_STATE) + "/not-real-root");
        if (note) {
            const std::string why((std::istreambuf_iterator<char>(note)),
                                  std::istreambuf_iterator<char>());
            GTEST_SKIP() << why;
        }
        address_ = *peer;
    }
    const char* Address() const { return address_.c_str(); }

    ScopedEnvironmentVariable no_community_{"ZEPHRAN_SNMP_COMMUNITY", std::nullopt};
    ScopedEnvironmentVariable user_{"ZEPHRAN_SNMP_USER", "zephran-sim"};
    ScopedEnvironmentVariable auth_{"ZEPHRAN_SNMP_AUTH", "SHA-256:zephran sim auth"};
    ScopedEnvironmentVariable priv_{"ZEPHRAN_SNMP_PRIV", "AES:zephran sim priv"};
    std::string address_;
};

TEST_F(SnmpsimV3PeerTest, TheProfileAnswersInItsContext) {
    ScopedEnvironmentVariable context("ZEPHRAN_SNMP_CONTEXT", "tavern");
    char text[64];
    short text_length = 0;
    ASSERT_EQ(GetSysDescr(Address(), sizeof text, text, &text_length), 1)
        << "reason " << GetLastQueryError(nullptr);
    EXPECT_EQ(std::string(text, static_cast<std::size_t>(text_length)),
              "Brivane Velloc 4500 MFP (simulated)");
    EXPECT_EQ(GetMemSize(Address()), 524288);
    // The records are those that SNMPv1 gives from the same agent (which
    // serves the profile under the community "tavern" too).
    DevOptRecord v3_record, v1_record;
    TrayInfoEntry v3_trays[4], v1_trays[4];
    unsigned short v3_length = 0, v1_length = 0;
    std::memset(&v3_record, 0xA5, sizeof v3_record);
    std::memset(&v1_record, 0x5A, sizeof v1_record);
    // The same filling: what the library leaves alone compares equal.
    std::memset(v3_trays, 0, sizeof v3_trays);
    std::memset(v1_trays, 0, sizeof v1_trays);
    ASSERT_EQ(Get_Dev_Opt(Address(), &v3_record), 1);
    ASSERT_EQ(GetTrayInfo(Address(), sizeof v3_trays, v3_trays, &v3_length), 1);
    {
        ScopedEnvironmentVariable v1("ZEPHRAN_SNMP_USER", std::nullopt);
        ASSERT_EQ(Get_Dev_Opt(Address(), &v1_record), 1);
        ASSERT_EQ(GetTrayInfo(Address(), sizeof v1_trays, v1_trays, &v1_length), 1);
    }
    EXPECT_EQ(std::memcmp(&v3_record, &v1_record, sizeof v3_record), 0);
    EXPECT_EQ(v3_record.punch, 4);
    ASSERT_EQ(v3_length, sizeof v3_trays);
    EXPECT_EQ(v1_length, v3_length);
    EXPECT_EQ(std::memcmp(v3_trays, v1_trays, sizeof v3_trays), 0);
    EXPECT_EQ(std::string(v3_trays[3].name), "Tray 4");
    // An object the profile does not hold.
    EXPECT_EQ(GetMaxOutputTray(Address()), 0);
}

// Outside the data file's context (or with a secret it does not have)
// snmpsim stays silent: the call fails, and within the bound.
TEST_F(SnmpsimV3PeerTest, WithoutItsContextOrWithAWrongSecretNothingIsTaken) {
    struct Case {
        const char* why;
        const char* context;
        const char* auth;
        const char* priv;
    };
    const Case cases[] = {
        {"no context", nullptr, "SHA-256:zephran sim auth", "AES:zephran sim priv"},
        {"another context", "other", "SHA-256:zephran sim auth", "AES:zephran sim priv"},
        {"wrong privacy passphrase", "tavern", "SHA-256:zephran sim auth", "AES:not the priv"},
        {"wrong authentication passphrase", "tavern", "SHA-256:not the auth",
         "AES:zephran sim priv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        ScopedEnvironmentVariable context("ZEPHRAN_SNMP_CONTEXT",
                                          c.context ? std::optional<std::string>(c.context)
                                                    : std::nullopt);
        ScopedEnvironmentVariable auth("ZEPHRAN_SNMP_AUTH", c.auth);
        ScopedEnvironmentVariable priv("ZEPHRAN_SNMP_PRIV", c.priv);
        char text[64];
        short text_length = 0;
        const Clock::time_point start = Clock::now();
        EXPECT_EQ(GetSysDescr(Address(), sizeof text, text, &text_length), 0);
        EXPECT_LT(Clock::now() - start, kBoundWithMargin);
        EXPECT_NE(GetLastQueryError(nullptr), ZEPHRAN_QUERY_OK);
    }
}

} // namespace
} // namespace zephran_test
