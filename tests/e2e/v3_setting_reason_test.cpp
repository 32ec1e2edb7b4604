// An SNMPv3 setting that cannot be used: nothing is sent, and reason 19's
// detail names the setting and why, through every door (the single call, a
// sweep, discovery).
#include "e2e/agent_fixture.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace zephran_test {
namespace {

using Setting = std::optional<std::string>;

// One row of the table: the four settings as the environment is to hold them, nullopt for one left
// out, and the detail that each door must then report.
struct Case {
    const char* what;
    Setting user, auth, priv, context;
    int detail;
};

class V3SettingReason : public AgentTest {};

TEST_F(V3SettingReason, EachDoorNamesTheSettingAndWhyAndSendsNothing) {
    // The passphrase after the colon has 12 octets, against the 7 of "seven77" that must give a
    // range fault. Rows about privacy or context use it so that authentication is not what fails.
    const std::string ok_auth = "SHA:eight-octets";
    // Each row breaks one setting only, so the expected detail can name just that setting and its
    // fault.
    const Case cases[] = {
        {"a user of 33 octets", std::string(33, 'u'), std::nullopt, std::nullopt, std::nullopt,
         ZEPHRAN_V3_SETTING_DETAIL(ZEPHRAN_V3_SETTING_USER, ZEPHRAN_V3_FAULT_RANGE)},
        {"a short passphrase", "admin", "SHA:seven77", std::nullopt, std::nullopt,
         ZEPHRAN_V3_SETTING_DETAIL(ZEPHRAN_V3_SETTING_AUTH, ZEPHRAN_V3_FAULT_RANGE)},
        {"an unknown protocol", "admin", "SHA-3:eight-octets", std::nullopt, std::nullopt,
         ZEPHRAN_V3_SETTING_DETAIL(ZEPHRAN_V3_SETTING_AUTH, ZEPHRAN_V3_FAULT_FORM)},
        {"DES privacy", "admin", ok_auth, "DES:eight-octets", std::nullopt,
         ZEPHRAN_V3_SETTING_DETAIL(ZEPHRAN_V3_SETTING_PRIV, ZEPHRAN_V3_FAULT_FORM)},
        {"privacy without authentication", "admin", std::nullopt, "AES:eight-octets", std::nullopt,
         ZEPHRAN_V3_SETTING_DETAIL(ZEPHRAN_V3_SETTING_PRIV, ZEPHRAN_V3_FAULT_NO_AUTH)},
        {"a context of 33 octets", "admin", ok_auth, std::nullopt, std::string(33, 'c'),
         ZEPHRAN_V3_SETTING_DETAIL(ZEPHRAN_V3_SETTING_CONTEXT, ZEPHRAN_V3_FAULT_RANGE)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All four are given on each pass, left-out ones as nullopt, so that a value from the
        // surrounding environment cannot change which fault is found.
        ScopedEnvironmentVariable user("ZEPHRAN_SNMP_USER", c.user);
        ScopedEnvironmentVariable auth("ZEPHRAN_SNMP_AUTH", c.auth);
        ScopedEnvironmentVariable priv("ZEPHRAN_SNMP_PRIV", c.priv);
        ScopedEnvironmentVariable context("ZEPHRAN_SNMP_CONTEXT", c.context);

        unsigned char text[64];
        short length = 0;
        int detail = -1;
        EXPECT_EQ(GetSysDescr(Address(), sizeof text, text, &length), 0);
        EXPECT_EQ(GetLastQueryError(&detail), ZEPHRAN_QUERY_V3_SETTING);
        EXPECT_EQ(detail, c.detail);

        const char* targets[] = {Address()};
        ZephranSweepResult result{};
        // Back to -1 before the next door: the value left by the last one equals c.detail and
        // would hide a call that reports nothing.
        detail = -1;
        EXPECT_EQ(SweepSysDescr(targets, 1, 1000, 500, 0, &result, nullptr, 0), 0);
        EXPECT_EQ(GetLastQueryError(&detail), ZEPHRAN_QUERY_V3_SETTING);
        EXPECT_EQ(detail, c.detail);
        // A sweep reports the reason twice, as the last query error and in the target's own
        // result, and both must agree.
        EXPECT_EQ(result.reason, ZEPHRAN_QUERY_V3_SETTING);
        EXPECT_EQ(result.detail, c.detail);

        const char* broadcast[] = {"127.255.255.255"};
        ZephranFoundDevice found[1];
        detail = -1;
        EXPECT_EQ(DiscoverDevices(broadcast, 1, 500, found, 1, nullptr, 0), 0);
        EXPECT_EQ(GetLastQueryError(&detail), ZEPHRAN_QUERY_V3_SETTING);
        EXPECT_EQ(detail, c.detail);
    }
    // Asked once after all 18 calls (six cases through three doors), outside the trace, so a
    // failure here does not say which case sent something.
    EXPECT_TRUE(NothingSent());
}

} // namespace
} // namespace zephran_test
