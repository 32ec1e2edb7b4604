// Where the community lives, and which of its places applies. Read through
// by the library and by the zephran tool, so that the tool names the place
// the library reads.
#ifndef ZEPHRAN_SETTINGS_COMMUNITY_SOURCE_H
#define ZEPHRAN_SETTINGS_COMMUNITY_SOURCE_H

#include "settings/setting_store.h"
#include "settings/setting_table.h"

namespace zephran {

inline constexpr char kDefaultCommunity[] = "tavern";

enum class CommunitySource {
    kDefault,        // nothing configured
    kEnvironment,    // the variable is set, even if empty
    kRegistry,       // Windows: the variable is not set, SnmpCommunity is there and
                     // SnmpCommunitySealed is not
    kSealedRegistry, // Windows: the variable is not set and SnmpCommunitySealed
                     // is there, whatever SnmpCommunity holds
};

// The place the next request's community is read from, without reading or
// checking the value itself.
CommunitySource FindCommunitySource();

} // namespace zephran

#endif
