// The community's place: the environment first, then the sealed value before
// the plain one.
#include "settings/community_source.h"

namespace zephran {

CommunitySource FindCommunitySource() {
    const SettingPlace plain = FindSetting(Setting::kCommunity);
    if (plain == SettingPlace::kEnvironment)
        return CommunitySource::kEnvironment;
    // A value that is there but unusable must not let the default through.
    if (FindSetting(Setting::kSealedCommunity) == SettingPlace::kRegistry)
        return CommunitySource::kSealedRegistry;
    return plain == SettingPlace::kRegistry ? CommunitySource::kRegistry
                                            : CommunitySource::kDefault;
}

} // namespace zephran
