// Where the SnmpCommunity setting lives, and which of its places applies.
// Compiled into the library and into the zephran tool, so that the tool
// names the place the library reads.
#ifndef ZEPHRAN_SNMP_COMMUNITY_SOURCE_H
#define ZEPHRAN_SNMP_COMMUNITY_SOURCE_H

namespace zephran {

inline constexpr char kDefaultCommunity[] = "tavern";
inline constexpr char kCommunityEnvironmentVariable[] = "ZEPHRAN_SNMP_COMMUNITY";
// The library's settings key (HKLM): the community and the trace destination.
inline constexpr char kSettingsRegistryKey[] = "SOFTWARE\\Brivane\\ZEPHRAN";
inline constexpr char kCommunityRegistryValue[] = "SnmpCommunity";

enum class CommunitySource {
    kDefault,     // nothing configured
    kEnvironment, // the variable is set, even if empty
    kRegistry,    // Windows: the variable is not set and the registry value is there
};

// Platform: the place the next request's community is read from, without
// reading or checking the value itself.
CommunitySource FindCommunitySource();

} // namespace zephran

#endif
