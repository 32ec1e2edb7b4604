// Every setting the library reads for each request, named once: its
// environment variable, its value under the settings key (Windows), whether
// that value is sealed with DPAPI for the machine, and how its text is
// encoded. The library and the zephran tool both read them through this
// table, so that the tool names the places the library reads.
#ifndef ZEPHRAN_SETTINGS_SETTING_TABLE_H
#define ZEPHRAN_SETTINGS_SETTING_TABLE_H

#include <cstddef>

namespace zephran {

// The library's settings key (HKLM): the community, SNMPv3 and the trace.
inline constexpr char kSettingsRegistryKey[] = "SOFTWARE\\Brivane\\ZEPHRAN";

inline constexpr char kCommunityEnvironmentVariable[] = "ZEPHRAN_SNMP_COMMUNITY";
inline constexpr char kCommunityRegistryValue[] = "SnmpCommunity";
// The community sealed with DPAPI for the machine (REG_BINARY). A value of
// its own: a library that knows only SnmpCommunity reads that one without
// looking at its type, and would send a blob's octets as the community.
inline constexpr char kCommunitySealedRegistryValue[] = "SnmpCommunitySealed";
inline constexpr char kUserEnvironmentVariable[] = "ZEPHRAN_SNMP_USER";
inline constexpr char kAuthEnvironmentVariable[] = "ZEPHRAN_SNMP_AUTH";
inline constexpr char kPrivEnvironmentVariable[] = "ZEPHRAN_SNMP_PRIV";
inline constexpr char kContextEnvironmentVariable[] = "ZEPHRAN_SNMP_CONTEXT";
inline constexpr char kUserRegistryValue[] = "SnmpUser";
inline constexpr char kAuthRegistryValue[] = "SnmpAuth"; // a DPAPI blob on Windows
inline constexpr char kPrivRegistryValue[] = "SnmpPriv"; // a DPAPI blob on Windows
inline constexpr char kContextRegistryValue[] = "SnmpContext";
inline constexpr char kTraceEnvironmentVariable[] = "ZEPHRAN_TRACE";
inline constexpr char kTraceRegistryValue[] = "SnmpTrace";

// One identifier per setting; a new setting (the protocol version) is a new
// one here and a row in kSettingTable.
enum class Setting {
    kCommunity,
    kSealedCommunity,
    kUser,
    kAuth,
    kPriv,
    kContext,
    kTrace,
};

enum class SettingEncoding {
    // The octets as the system's narrow calls give them (on Windows the ANSI
    // code page's): the community as requests carry it, the trace's path.
    kOctets,
    // UTF-8 (on Windows converted from the system's UTF-16), what SNMPv3
    // names and passphrases are keyed from.
    kUtf8,
};

struct SettingRow {
    Setting setting;
    // Null: none of its own (the sealed community is read only where
    // ZEPHRAN_SNMP_COMMUNITY is not set).
    const char* environment_variable;
    const char* registry_value;
    bool sealed; // on Windows a DPAPI blob, never taken as plain text
    SettingEncoding encoding;
    // An empty variable counts as not set (the trace: "" traces nothing and
    // leaves the registry's destination in force); otherwise a variable set
    // to "" is set, and keeps the registry's value out.
    bool empty_is_unset;
    // The most octets (UTF-16 units where the system keeps UTF-16) a reader
    // asks the system for, terminator included: the longest usable text,
    // one for the terminator and, where a text too long must be seen as
    // such, one more.
    std::size_t capacity;
};

// "PROTOCOL:PASSPHRASE" of the longest protocol name (7) and passphrase
// (128), its terminator and one octet more; v3_settings.h checks it.
inline constexpr std::size_t kV3SettingTextCapacity = 7 + 1 + 128 + 2;
// A community of 255 octets and its terminator.
inline constexpr std::size_t kCommunityTextCapacity = 256;
// The longest trace destination taken, terminator included.
inline constexpr std::size_t kTracePathCapacity = 260;

inline constexpr SettingRow kSettingTable[] = {
    {Setting::kCommunity, kCommunityEnvironmentVariable, kCommunityRegistryValue, false,
     SettingEncoding::kOctets, false, kCommunityTextCapacity},
    {Setting::kSealedCommunity, nullptr, kCommunitySealedRegistryValue, true,
     SettingEncoding::kOctets, false, kCommunityTextCapacity},
    {Setting::kUser, kUserEnvironmentVariable, kUserRegistryValue, false, SettingEncoding::kUtf8,
     false, kV3SettingTextCapacity},
    {Setting::kAuth, kAuthEnvironmentVariable, kAuthRegistryValue, true, SettingEncoding::kUtf8,
     false, kV3SettingTextCapacity},
    {Setting::kPriv, kPrivEnvironmentVariable, kPrivRegistryValue, true, SettingEncoding::kUtf8,
     false, kV3SettingTextCapacity},
    {Setting::kContext, kContextEnvironmentVariable, kContextRegistryValue, false,
     SettingEncoding::kUtf8, false, kV3SettingTextCapacity},
    {Setting::kTrace, kTraceEnvironmentVariable, kTraceRegistryValue, false,
     SettingEncoding::kOctets, true, kTracePathCapacity},
};

// The row of a setting.
constexpr const SettingRow& SettingRowOf(Setting setting) {
    return kSettingTable[static_cast<std::size_t>(setting)];
}

// The rows stand in the order of the identifiers.
constexpr bool SettingTableInOrder() {
    for (std::size_t i = 0; i < sizeof kSettingTable / sizeof kSettingTable[0]; ++i) {
        if (static_cast<std::size_t>(kSettingTable[i].setting) != i)
            return false;
    }
    return true;
}
static_assert(SettingTableInOrder());

// The largest capacity of any row: what one read can hold.
inline constexpr std::size_t kSettingTextCapacity = kTracePathCapacity;

} // namespace zephran

#endif
