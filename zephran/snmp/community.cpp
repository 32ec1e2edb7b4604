// Which community a request carries.
#include "snmp/community.h"

#include <cstring>

namespace zephran {

CommunitySetting CommunityFromText(const char* text, std::size_t length, SnmpCommunity& community) {
    if (text == nullptr || length < 1 || length > kMaxCommunityLength)
        return CommunitySetting::kInvalid;
    std::memcpy(community.octets, text, length);
    community.length = length;
    return CommunitySetting::kConfigured;
}

// Read for every request so that a changed setting takes effect at once. A
// configured value that is unusable never falls back to the default: that
// would send a community the administrator has turned away from.
bool LoadSnmpCommunity(SnmpCommunity& community) {
    switch (ReadCommunitySetting(community)) {
    case CommunitySetting::kConfigured:
        return true;
    case CommunitySetting::kNotConfigured:
        static_assert(sizeof kDefaultCommunity - 1 == kCommunityLength);
        std::memcpy(community.octets, kDefaultCommunity, kCommunityLength);
        community.length = kCommunityLength;
        return true;
    case CommunitySetting::kInvalid:
        break;
    }
    return false;
}

} // namespace zephran
