// Names the place the library takes the community from, for the reports.
#include "platform.h"

#include "settings/community_source.h"

namespace zephran_tool {

std::string DescribeCommunitySource() {
    switch (zephran::FindCommunitySource()) {
    case zephran::CommunitySource::kEnvironment:
        return std::string("the environment variable ") + zephran::kCommunityEnvironmentVariable;
    case zephran::CommunitySource::kSealedRegistry:
        return std::string("the registry value HKLM\\") + zephran::kSettingsRegistryKey + "\\" +
               zephran::kCommunitySealedRegistryValue;
    case zephran::CommunitySource::kRegistry:
        return std::string("the registry value HKLM\\") + zephran::kSettingsRegistryKey + "\\" +
               zephran::kCommunityRegistryValue;
    case zephran::CommunitySource::kDefault:
        break;
    }
    return "the built-in default";
}

} // namespace zephran_tool
