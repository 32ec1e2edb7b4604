// The community's place: the environment first, then the sealed value before
// the plain one.
#include "settings/community_source.h"

namespace zephran {

// Read for every request: the plain value is looked up only when the sealed
// one is not there.
CommunitySource FindCommunitySource() {
    if (InEnvironment(Setting::kCommunity))
        return CommunitySource::kEnvironment;
    // A value that is there but unusable must not let the default through.
    if (FindSetting(Setting::kSealedCommunity) == SettingPlace::kRegistry)
        return CommunitySource::kSealedRegistry;
    return FindSetting(Setting::kCommunity) == SettingPlace::kRegistry ? CommunitySource::kRegistry
                                                                       : CommunitySource::kDefault;
}

} // namespace zephran
