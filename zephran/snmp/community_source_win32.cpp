// The community's place on Windows: the environment first, then the registry.
#include "snmp/community_source.h"

#include <windows.h>

namespace zephran {

namespace {

// Whether the value is there at all, however long it is or whatever its type:
// a value that is there but unusable must not let the default through.
bool RegistryValueExists(const char* key_path, const char* value_name) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key_path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    const LONG status = RegQueryValueExA(key, value_name, nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(key);
    return status == ERROR_SUCCESS || status == ERROR_MORE_DATA;
}

} // namespace

CommunitySource FindCommunitySource() {
    char probe[1];
    SetLastError(ERROR_SUCCESS);
    const DWORD n = GetEnvironmentVariableA(kCommunityEnvironmentVariable, probe, sizeof probe);
    // Set, even empty: only a missing variable reports ERROR_ENVVAR_NOT_FOUND.
    if (n > 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND)
        return CommunitySource::kEnvironment;
    if (RegistryValueExists(kSettingsRegistryKey, kCommunityRegistryValue))
        return CommunitySource::kRegistry;
    return CommunitySource::kDefault;
}

} // namespace zephran
