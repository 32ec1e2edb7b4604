// The settings a request is sent with, read from their places by the
// settings library's rules: the community, SNMPv3 and the trace.
#include "snmp/community.h"
#include "snmp/trace.h"
#include "snmp/v3_settings.h"

#include "settings/setting_store.h"

#include <cstring>

namespace zephran {

namespace {

// The sealed community as the last request found it.
SealedCache& TheCommunityCache() {
    static SealedCache cache;
    return cache;
}

} // namespace

CommunitySetting ReadCommunitySetting(SnmpCommunity& community) {
    SettingText value;
    switch (FindCommunitySource()) {
    case CommunitySource::kDefault:
        TheCommunityCache().Forget();
        return CommunitySetting::kNotConfigured;
    case CommunitySource::kEnvironment:
        TheCommunityCache().Forget();
        ReadSettingFrom(Setting::kCommunity, SettingPlace::kEnvironment, value);
        break;
    case CommunitySource::kSealedRegistry:
        // Unusable when it is no blob this machine opens: never SnmpCommunity
        // in its place, which is there for older libraries.
        ReadSettingFrom(Setting::kSealedCommunity, SettingPlace::kRegistry, value,
                        &TheCommunityCache());
        if (!value.present)
            return CommunitySetting::kInvalid;
        break;
    case CommunitySource::kRegistry:
        TheCommunityCache().Forget();
        ReadSettingFrom(Setting::kCommunity, SettingPlace::kRegistry, value);
        break;
    }
    if (value.refused != 0)
        return CommunitySetting::kInvalid;
    return CommunityFromText(value.text, value.length, community); // 0: set, but empty
}

void ReadV3SettingTexts(V3SettingTexts& texts) {
    ReadSetting(Setting::kUser, texts.user);
    ReadSetting(Setting::kAuth, texts.auth);
    ReadSetting(Setting::kPriv, texts.priv);
    ReadSetting(Setting::kContext, texts.context);
}

bool ReadTraceSetting(char (&path)[kTracePathCapacity]) {
    SettingText value;
    if (ReadSetting(Setting::kTrace, value) == SettingPlace::kNone || value.refused != 0 ||
        value.length == 0 || value.length >= kTracePathCapacity)
        return false;
    std::memcpy(path, value.text, value.length);
    path[value.length] = '\0';
    return true;
}

} // namespace zephran
