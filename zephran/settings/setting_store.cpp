// The rule of where a setting lives, the same on every platform: the
// environment first, then the settings key's value (there only on Windows).
#include "settings/setting_store.h"

#include "settings/wipe_secret.h"

namespace zephran {

bool InEnvironment(Setting setting) {
    const SettingRow& row = SettingRowOf(setting);
    if (row.environment_variable == nullptr || !EnvironmentVariableIsSet(row.environment_variable))
        return false;
    if (!row.empty_is_unset)
        return true;
    SettingText value;
    ReadSettingFrom(setting, SettingPlace::kEnvironment, value);
    return value.length > 0;
}

SettingPlace FindSetting(Setting setting) {
    if (InEnvironment(setting))
        return SettingPlace::kEnvironment;
    if (SettingsValueExists(SettingRowOf(setting).registry_value))
        return SettingPlace::kRegistry;
    return SettingPlace::kNone;
}

// The registry's readers tell a missing value by `present`, so that a value
// read for every request is looked up once.
SettingPlace ReadSetting(Setting setting, SettingText& value, SealedCache* cache) {
    if (InEnvironment(setting)) {
        ReadSettingFrom(setting, SettingPlace::kEnvironment, value, cache);
        return SettingPlace::kEnvironment;
    }
    ReadSettingFrom(setting, SettingPlace::kRegistry, value, cache);
    return value.present ? SettingPlace::kRegistry : SettingPlace::kNone;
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
