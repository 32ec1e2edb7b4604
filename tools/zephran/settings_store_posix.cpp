// Elsewhere than on Windows the library reads its settings from the
// environment only: there is no key to write.
#include "settings_command.h"

namespace zephran_tool {

bool SettingsStoreExists() {
    return false;
}

std::string SettingsStoreName() {
    return std::string();
}

bool SettingsAreUsable(const StoredSettings&) {
    return false;
}

bool WriteStoredSettings(const StoredSettings&, std::string& error) {
    error = "there is no settings key here";
    return false;
}

bool ClearStoredSettings(std::string& error) {
    error = "there is no settings key here";
    return false;
}

bool WriteSealedCommunity(const std::string&, std::string& error) {
    error = "there is no settings key here";
    return false;
}

bool ClearSealedCommunity(std::string& error) {
    error = "there is no settings key here";
    return false;
}

int SealedCommunityFault() {
    return 0;
}

std::vector<std::string> SettingsSealedInAnsi() {
    return {};
}

} // namespace zephran_tool
