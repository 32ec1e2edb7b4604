// The settings on Windows: the environment first, then the registry.
#include "snmp/community.h"
#include "snmp/trace.h"

#include "common/read_registry_string.h"

#include <windows.h>

#include <cstring>

namespace zephran {

namespace {

// Enough for any usable value and its terminator; anything longer is
// unusable anyway.
inline constexpr DWORD kEnvironmentValueCapacity = kMaxCommunityLength + 1;

} // namespace

CommunitySetting ReadCommunitySetting(SnmpCommunity& community) {
    switch (FindCommunitySource()) {
    case CommunitySource::kDefault:
        return CommunitySetting::kNotConfigured;
    case CommunitySource::kEnvironment: {
        char text[kEnvironmentValueCapacity];
        const DWORD n =
            GetEnvironmentVariableA(kCommunityEnvironmentVariable, text, kEnvironmentValueCapacity);
        if (n >= kEnvironmentValueCapacity)
            return CommunitySetting::kInvalid;        // n is the size it would need
        return CommunityFromText(text, n, community); // 0: set, but empty
    }
    case CommunitySource::kRegistry: {
        // The value is there, so a read that fails (too long for
        // ReadRegistryString's buffer) is an unusable value, not a missing one.
        char value[kRegistryStringCapacity];
        if (ReadRegistryString(kSettingsRegistryKey, kCommunityRegistryValue, value) == 0)
            return CommunitySetting::kInvalid;
        return CommunityFromText(value, std::strlen(value), community);
    }
    }
    return CommunitySetting::kInvalid;
}

bool ReadTraceSetting(char (&path)[kTracePathCapacity]) {
    const DWORD n = GetEnvironmentVariableA(kTraceEnvironmentVariable, path, kTracePathCapacity);
    if (n >= kTracePathCapacity)
        return false;
    if (n > 0)
        return true;
    char value[kRegistryStringCapacity];
    static_assert(kRegistryStringCapacity <= kTracePathCapacity);
    if (ReadRegistryString(kSettingsRegistryKey, kTraceRegistryValue, value) == 0 ||
        value[0] == '\0')
        return false;
    std::memcpy(path, value, std::strlen(value) + 1);
    return true;
}

} // namespace zephran
