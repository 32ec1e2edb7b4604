// The settings on POSIX systems: the environment only, its octets as they
// stand.
#include "settings/setting_store.h"

#include <cstdlib>
#include <cstring>

namespace zephran {

bool EnvironmentVariableIsSet(const char* variable) {
    return std::getenv(variable) != nullptr;
}

bool SettingsValueExists(const char*) {
    return false;
}

void ReadSettingFrom(Setting setting, SettingPlace place, SettingText& value, SealedCache*) {
    const SettingRow& row = SettingRowOf(setting);
    if (place != SettingPlace::kEnvironment || row.environment_variable == nullptr)
        return;
    const char* text = std::getenv(row.environment_variable);
    value.present = text != nullptr;
    if (text == nullptr)
        return;
    value.length = std::strlen(text);
    // A longer text keeps its length only, and is refused as too long.
    std::memcpy(value.text, text,
                value.length < row.capacity - 1 ? value.length : row.capacity - 1);
}

} // namespace zephran
