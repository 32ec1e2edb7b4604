// The table of settings and the rule of their places in the environment, the
// same on every platform (the registry's share is in tests/windows).
#include "settings/community_source.h"
#include "settings/setting_store.h"
#include "settings/setting_table.h"
#include "settings/test_environment.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <set>
#include <string>

using namespace zephran;

namespace {

// Checks the settings table first as data, each row against a list written out here, and then by
// its effect, setting real environment variables and asking FindSetting, ReadSetting and
// FindCommunitySource what they make of them. The process environment is the one state these cases
// share, so the lookup tests run on a fixture that empties it of the table's variables around each
// case. A variable that is set but empty is kept apart from one that is not set, and most of the
// lookup cases turn on that difference.
constexpr Setting kAllSettings[] = {
    Setting::kCommunity, Setting::kSealedCommunity, Setting::kUser, Setting::kAuth,
    Setting::kPriv,      Setting::kContext,         Setting::kTrace};

// Every variable of the table removed while a case runs, and afterwards.
class CleanEnvironment : public ::testing::Test {
protected:
    // Variables may be inherited from the shell that started the program, so the case can't count
    // on a clean start without this.
    void SetUp() override { Clear(); }
    // Runs even when an ASSERT ends a case early, so a variable set inside a loop doesn't reach
    // the next test.
    void TearDown() override { Clear(); }
    static void Clear() {
        for (const SettingRow& row : kSettingTable) {
            // The sealed community's row has a null name here, and there is nothing to remove for
            // it.
            if (row.environment_variable != nullptr)
                SetTestVariable(row.environment_variable, std::nullopt);
        }
    }
};

TEST(SettingTable, EachSettingHasItsNamesItsSealingAndItsEncoding) {
    // Spelled out rather than taken from the table, so a changed name or flag there fails until it
    // is changed here too.
    const struct {
        Setting setting;
        const char* variable; // null: none of its own
        const char* registry_value;
        bool sealed;
        SettingEncoding encoding;
        bool empty_is_unset;
    } expected[] = {
        {Setting::kCommunity, "ZEPHRAN_SNMP_COMMUNITY", "SnmpCommunity", false,
         SettingEncoding::kOctets, false},
        {Setting::kSealedCommunity, nullptr, "SnmpCommunitySealed", true, SettingEncoding::kOctets,
         false},
        {Setting::kUser, "ZEPHRAN_SNMP_USER", "SnmpUser", false, SettingEncoding::kUtf8, false},
        {Setting::kAuth, "ZEPHRAN_SNMP_AUTH", "SnmpAuth", true, SettingEncoding::kUtf8, false},
        {Setting::kPriv, "ZEPHRAN_SNMP_PRIV", "SnmpPriv", true, SettingEncoding::kUtf8, false},
        {Setting::kContext, "ZEPHRAN_SNMP_CONTEXT", "SnmpContext", false, SettingEncoding::kUtf8,
         false},
        {Setting::kTrace, "ZEPHRAN_TRACE", "SnmpTrace", false, SettingEncoding::kOctets, true},
    };
    // The loop walks only the expected rows; a row added to the table alone would go unnoticed
    // without this count.
    ASSERT_EQ(std::size(expected), std::size(kSettingTable));
    for (const auto& e : expected) {
        const SettingRow& row = SettingRowOf(e.setting);
        SCOPED_TRACE(row.registry_value);
        // Catches a lookup that lands on another setting's row.
        EXPECT_EQ(row.setting, e.setting);
        if (e.variable == nullptr)
            EXPECT_EQ(row.environment_variable, nullptr);
        else
            EXPECT_STREQ(row.environment_variable, e.variable);
        EXPECT_STREQ(row.registry_value, e.registry_value);
        EXPECT_EQ(row.sealed, e.sealed);
        EXPECT_EQ(row.encoding, e.encoding);
        EXPECT_EQ(row.empty_is_unset, e.empty_is_unset);
    }
}

TEST(SettingTable, NoTwoSettingsShareAPlaceAndEachHoldsItsLongestText) {
    std::set<std::string> variables, values;
    for (const SettingRow& row : kSettingTable) {
        if (row.environment_variable != nullptr) {
            // The set holds strings, so equal names collide by content even when their pointers
            // differ; insert then gives false in `second`.
            EXPECT_TRUE(variables.insert(row.environment_variable).second)
                << row.environment_variable;
        }
        EXPECT_TRUE(values.insert(row.registry_value).second) << row.registry_value;
        EXPECT_LE(row.capacity, kSettingTextCapacity);
    }
    // A community of 255 octets and its terminator; the longest SNMPv3 text,
    // "SHA-512:" and 128 octets, its terminator and one octet more; a path
    // of 259.
    EXPECT_EQ(SettingRowOf(Setting::kCommunity).capacity, 256u);
    EXPECT_EQ(SettingRowOf(Setting::kAuth).capacity, 8u + 128 + 2);
    EXPECT_EQ(SettingRowOf(Setting::kTrace).capacity, 260u);
}

using SettingPlaces = CleanEnvironment;

TEST_F(SettingPlaces, AVariableSetEvenEmptyIsThePlaceUnlessItsRowSaysOtherwise) {
    const struct {
        const char* why;
        Setting setting;
        // nullopt removes the variable, while "" sets it to an empty text.
        std::optional<std::string> text;
        SettingPlace place;
        std::size_t length;
    } cases[] = {
        {"unset", Setting::kUser, std::nullopt, SettingPlace::kNone, 0},
        {"empty user: set, and SNMPv1", Setting::kUser, "", SettingPlace::kEnvironment, 0},
        {"a user", Setting::kUser, "printer-admin", SettingPlace::kEnvironment, 13},
        {"empty community: set, and unusable", Setting::kCommunity, "", SettingPlace::kEnvironment,
         0},
        {"empty trace: off, as if unset", Setting::kTrace, "", SettingPlace::kNone, 0},
        {"a trace", Setting::kTrace, "-", SettingPlace::kEnvironment, 1},
        {"unset trace", Setting::kTrace, std::nullopt, SettingPlace::kNone, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        SetTestVariable(SettingRowOf(c.setting).environment_variable, c.text);
        // Finding the place and reading the text must agree, also for the empty trace, where both
        // say kNone although the variable exists.
        EXPECT_EQ(FindSetting(c.setting), c.place);
        SettingText value;
        EXPECT_EQ(ReadSetting(c.setting, value), c.place);
        // Length alone can't tell these apart: an empty user has length 0 and is present, an unset
        // one has length 0 and is not.
        EXPECT_EQ(value.present, c.place != SettingPlace::kNone);
        EXPECT_EQ(value.refused, 0);
        EXPECT_EQ(value.length, c.length);
        // The empty trace has a text to set but no place, so there is no value to compare.
        if (c.text && c.place != SettingPlace::kNone) {
            EXPECT_EQ(std::string(value.text, value.length), *c.text);
        }
        SetTestVariable(SettingRowOf(c.setting).environment_variable, std::nullopt);
    }
}

TEST_F(SettingPlaces, ATextTooLongKeepsItsLengthButNoMoreThanItsRowHolds) {
    for (const Setting setting : {Setting::kCommunity, Setting::kAuth, Setting::kTrace}) {
        const SettingRow& row = SettingRowOf(setting);
        // The three rows have different capacities, so a limit common to all of them would not
        // pass.
        SCOPED_TRACE(row.environment_variable);
        // The longest that is kept whole, and one octet past the capacity.
        for (const std::size_t n : {row.capacity - 2, row.capacity + 1}) {
            // For the community's capacity of 256 the lengths are 254 and 257.
            SetTestVariable(row.environment_variable, std::string(n, 'k'));
            SettingText value;
            // A text too long is still found in the environment; it isn't treated as unset.
            ASSERT_EQ(ReadSetting(setting, value), SettingPlace::kEnvironment);
            EXPECT_EQ(value.refused, 0);
            if (n < row.capacity) {
                EXPECT_EQ(value.length, n);
                EXPECT_EQ(std::string(value.text, value.length), std::string(n, 'k'));
            } else {
                // Measured (Windows counts the terminator too), never cut to
                // fit, and nothing kept past what the row holds.
                EXPECT_GE(value.length, n);
                // The kept text must be terminated within the row's capacity even when it didn't
                // fit. The length, which is then at least the capacity, is what tells a caller so.
                EXPECT_LT(std::strlen(value.text), row.capacity);
            }
        }
        SetTestVariable(row.environment_variable, std::nullopt);
    }
}

TEST_F(SettingPlaces, TheCommunitysVariableStandsBeforeItsSealedValue) {
    // The sealed community has no variable of its own.
    SetTestVariable(kCommunityEnvironmentVariable, "");
    EXPECT_EQ(FindSetting(Setting::kSealedCommunity), SettingPlace::kNone);
    // An empty community variable still decides the source, as its row doesn't count empty as
    // unset; only removing it leads on to the default.
    EXPECT_EQ(FindCommunitySource(), CommunitySource::kEnvironment);
    SetTestVariable(kCommunityEnvironmentVariable, std::nullopt);
    EXPECT_EQ(FindCommunitySource(), CommunitySource::kDefault);
}

} // namespace
