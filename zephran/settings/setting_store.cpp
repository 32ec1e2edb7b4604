// The rule of where a setting lives, the same on every platform: the
// environment first, then the settings key's value (there only on Windows).
#include "settings/setting_store.h"

#include "settings/wipe_secret.h"

namespace zephran {

SettingPlace FindSetting(Setting setting) {
    const SettingRow& row = SettingRowOf(setting);
    if (row.environment_variable != nullptr && EnvironmentVariableIsSet(row.environment_variable)) {
        if (!row.empty_is_unset)
            return SettingPlace::kEnvironment;
        SettingText value;
        ReadSettingFrom(setting, SettingPlace::kEnvironment, value);
        if (value.length > 0)
            return SettingPlace::kEnvironment;
    }
    if (SettingsValueExists(row.registry_value))
        return SettingPlace::kRegistry;
    return SettingPlace::kNone;
}

SettingPlace ReadSetting(Setting setting, SettingText& value, SealedCache* cache) {
    const SettingPlace place = FindSetting(setting);
    if (place != SettingPlace::kNone)
        ReadSettingFrom(setting, place, value, cache);
    return place;
}

SettingText::~SettingText() {
    WipeSecret(text, sizeof text);
}

SealedText::~SealedText() {
    WipeSecret(text, sizeof text);
}

SealedCache::~SealedCache() {
    Forget();
}

void SealedCache::Forget() {
    std::lock_guard<std::mutex> lock(mutex_);
    WipeSecret(text_, sizeof text_);
    text_length_ = 0;
    blob_length_ = 0;
}

} // namespace zephran
