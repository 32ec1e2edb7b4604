// The settings on Windows: the environment first, then the registry.
#include "snmp/community.h"
#include "snmp/trace.h"
#include "snmp/v3_settings.h"

#include "common/read_registry_string.h"

#include <windows.h>

#include <wincrypt.h>

#include <cstring>

namespace zephran {

namespace {

// Enough for any usable value and its terminator; anything longer is
// unusable anyway.
inline constexpr DWORD kEnvironmentValueCapacity = kMaxCommunityLength + 1;
// A DPAPI blob of the longest passphrase setting is some hundreds of octets.
inline constexpr DWORD kProtectedValueCapacity = 2048;
constexpr char kDpapiFileName[] = "\\crypt32.dll";

// crypt32.dll, loaded from the system folder at the first protected value:
// the library imports nothing that an old system may lack.
struct Dpapi {
    decltype(&::CryptUnprotectData) unprotect = nullptr;

    Dpapi() {
        char path[MAX_PATH];
        const UINT n = GetSystemDirectoryA(path, MAX_PATH);
        if (n == 0 || n + sizeof kDpapiFileName > MAX_PATH)
            return;
        std::memcpy(path + n, kDpapiFileName, sizeof kDpapiFileName);
        if (HMODULE module = LoadLibraryExA(path, nullptr, 0))
            unprotect = reinterpret_cast<decltype(unprotect)>(
                reinterpret_cast<void*>(GetProcAddress(module, "CryptUnprotectData")));
    }
};

// Loaded once, not changed afterwards.
const Dpapi& TheDpapi() {
    static const Dpapi dpapi;
    return dpapi;
}

void ReadEnvironmentText(const char* name, SettingText& setting) {
    SetLastError(ERROR_SUCCESS);
    const DWORD n = GetEnvironmentVariableA(name, setting.text, kV3SettingCapacity);
    // Set, even empty: only a missing variable reports ERROR_ENVVAR_NOT_FOUND.
    setting.present = n > 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND;
    // n >= the capacity is the size the value would need: too long to use.
    setting.length = n;
}

// A plain string value beside the community (the user, the context).
void ReadRegistryText(const char* value_name, SettingText& setting) {
    char value[kRegistryStringCapacity];
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSettingsRegistryKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return;
    const LONG status = RegQueryValueExA(key, value_name, nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS && status != ERROR_MORE_DATA)
        return;
    setting.present = true;
    // There but unreadable (too long for ReadRegistryString): unusable.
    if (ReadRegistryString(kSettingsRegistryKey, value_name, value) == 0) {
        setting.refused = true;
        return;
    }
    setting.length = std::strlen(value);
    const std::size_t kept =
        setting.length < kV3SettingCapacity - 1 ? setting.length : kV3SettingCapacity - 1;
    std::memcpy(setting.text, value, kept);
}

// A passphrase setting: a DPAPI blob (REG_BINARY) sealed for the machine.
// Anything else there, a plain text above all, is refused, never used.
void ReadProtectedText(const char* value_name, SettingText& setting) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSettingsRegistryKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return;
    BYTE blob[kProtectedValueCapacity];
    DWORD type = 0, size = kProtectedValueCapacity;
    const LONG status = RegQueryValueExA(key, value_name, nullptr, &type, blob, &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS && status != ERROR_MORE_DATA)
        return;
    setting.present = true;
    setting.refused = true;
    const Dpapi& dpapi = TheDpapi();
    if (status != ERROR_SUCCESS || type != REG_BINARY || dpapi.unprotect == nullptr)
        return;
    DATA_BLOB in{size, blob};
    DATA_BLOB out{0, nullptr};
    if (!dpapi.unprotect(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return;
    if (out.cbData < kV3SettingCapacity) {
        std::memcpy(setting.text, out.pbData, out.cbData);
        setting.length = out.cbData;
        setting.refused = false;
    }
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
}

void ReadOne(const char* variable, const char* value_name, bool is_protected,
             SettingText& setting) {
    ReadEnvironmentText(variable, setting);
    if (setting.present)
        return;
    if (is_protected)
        ReadProtectedText(value_name, setting);
    else
        ReadRegistryText(value_name, setting);
}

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

void ReadV3SettingTexts(V3SettingTexts& texts) {
    ReadOne(kUserEnvironmentVariable, kUserRegistryValue, false, texts.user);
    ReadOne(kAuthEnvironmentVariable, kAuthRegistryValue, true, texts.auth);
    ReadOne(kPrivEnvironmentVariable, kPrivRegistryValue, true, texts.priv);
    ReadOne(kContextEnvironmentVariable, kContextRegistryValue, false, texts.context);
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
