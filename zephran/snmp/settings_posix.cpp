// The community setting on POSIX systems: the environment only.
#include "snmp/community.h"

#include <cstdlib>
#include <cstring>

namespace zephran {

CommunitySetting ReadCommunitySetting(SnmpCommunity& community) {
    const char* text = std::getenv(kCommunityEnvironmentVariable);
    if (text == nullptr)
        return CommunitySetting::kNotConfigured;
    return CommunityFromText(text, std::strlen(text), community);
}

} // namespace zephran
