// The settings on Windows: the environment first, then the registry.
#include "snmp/community.h"
#include "snmp/trace.h"

#include "read_registry_string.h"

#include <windows.h>

#include <cstring>

namespace zephran {

namespace {

// Enough for any usable value; anything longer is unusable anyway.
inline constexpr DWORD kEnvironmentValueCapacity = 64;

// ReadRegistryString cannot tell a missing value from one too long for its
// buffer; a value that is there but unreadable must not let the default through.
bool RegistryValueExists(const char* key_path, const char* value_name) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key_path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    const LONG status = RegQueryValueExA(key, value_name, nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(key);
    return status == ERROR_SUCCESS || status == ERROR_MORE_DATA;
}

} // namespace

CommunitySetting ReadCommunitySetting(SnmpCommunity& community) {
    char text[kEnvironmentValueCapacity];
    SetLastError(ERROR_SUCCESS);
    const DWORD n =
        GetEnvironmentVariableA(kCommunityEnvironmentVariable, text, kEnvironmentValueCapacity);
    if (n >= kEnvironmentValueCapacity)
        return CommunitySetting::kInvalid; // n is the size it would need
    if (n > 0)
        return CommunityFromText(text, n, community);
    if (GetLastError() != ERROR_ENVVAR_NOT_FOUND)
        return CommunityFromText("", 0, community); // set, but empty

    char value[kRegistryStringCapacity];
    if (ReadRegistryString(kCommunityRegistryKey, kCommunityRegistryValue, value) == 0) {
        return RegistryValueExists(kCommunityRegistryKey, kCommunityRegistryValue)
                   ? CommunitySetting::kInvalid
                   : CommunitySetting::kNotConfigured;
    }
    return CommunityFromText(value, std::strlen(value), community);
}

bool ReadTraceSetting(char (&path)[kTracePathCapacity]) {
    const DWORD n = GetEnvironmentVariableA(kTraceEnvironmentVariable, path, kTracePathCapacity);
    if (n >= kTracePathCapacity)
        return false;
    if (n > 0)
        return true;
    char value[kRegistryStringCapacity];
    static_assert(kRegistryStringCapacity <= kTracePathCapacity);
    if (ReadRegistryString(kCommunityRegistryKey, kTraceRegistryValue, value) == 0 ||
        value[0] == '\0')
        return false;
    std::memcpy(path, value, std::strlen(value) + 1);
    return true;
}

} // namespace zephran
