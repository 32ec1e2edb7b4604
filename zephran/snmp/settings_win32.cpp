// The settings on Windows: the environment first, then the registry.
#include "snmp/community.h"
#include "snmp/trace.h"
#include "snmp/v3_settings.h"

#include "common/read_registry_string.h"
#include "common/utf16.h"

#include <windows.h>

#include <cstring>

namespace zephran {

namespace {

// Enough for any usable value and its terminator; anything longer is
// unusable anyway.
inline constexpr DWORD kEnvironmentValueCapacity = kMaxCommunityLength + 1;
// The names are ASCII constants of ours; Windows wants them in UTF-16.
inline constexpr std::size_t kNameCapacity = 32;
bool Widen(const char* name, wchar_t (&wide)[kNameCapacity]) {
    std::size_t i = 0;
    for (; name[i] != '\0'; ++i) {
        if (i + 1 == kNameCapacity)
            return false;
        wide[i] = static_cast<wchar_t>(static_cast<unsigned char>(name[i]));
    }
    wide[i] = L'\0';
    return true;
}

// A setting's UTF-16 text as the UTF-8 that keys are made from. One that is
// too long keeps its length only.
void TakeWideText(const wchar_t* text, std::size_t units, SettingText& setting) {
    static_assert(sizeof(wchar_t) == sizeof(char16_t));
    const std::size_t n = Utf16ToUtf8(reinterpret_cast<const char16_t*>(text), units, setting.text,
                                      kV3SettingCapacity - 1);
    if (n == kNotUnicode) {
        setting.refused = ZEPHRAN_V3_FAULT_UNREADABLE;
        return;
    }
    setting.length = n;
}

// Through the W function: the A one hands out the ANSI code page's
// rendering, "?" for every character it cannot hold, and a passphrase would
// be keyed from that.
void ReadEnvironmentText(const char* name, SettingText& setting) {
    wchar_t wide_name[kNameCapacity];
    if (!Widen(name, wide_name))
        return;
    // A usable text has at most as many UTF-16 units as UTF-8 octets.
    wchar_t value[kV3SettingCapacity];
    SetLastError(ERROR_SUCCESS);
    const DWORD n = GetEnvironmentVariableW(wide_name, value, kV3SettingCapacity);
    // Set, even empty: only a missing variable reports ERROR_ENVVAR_NOT_FOUND.
    setting.present = n > 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND;
    if (n >= kV3SettingCapacity)
        setting.length = n; // the size it would need: too long to use
    else
        TakeWideText(value, n, setting);
    SecureZeroMemory(value, sizeof value);
}

// A value of the settings key in UTF-16; false when it is not there.
// `size` is in octets, as the registry counts.
bool QueryValue(const char* value_name, DWORD& type, BYTE* data, DWORD& size, LONG& status) {
    wchar_t wide_name[kNameCapacity];
    HKEY key = nullptr;
    if (!Widen(value_name, wide_name) ||
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSettingsRegistryKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    status = RegQueryValueExW(key, wide_name, nullptr, &type, data, &size);
    RegCloseKey(key);
    return status == ERROR_SUCCESS || status == ERROR_MORE_DATA;
}

// A plain string value beside the community (the user, the context).
void ReadRegistryText(const char* value_name, SettingText& setting) {
    wchar_t value[kV3SettingCapacity];
    DWORD type = 0, size = sizeof value;
    LONG status = ERROR_SUCCESS;
    if (!QueryValue(value_name, type, reinterpret_cast<BYTE*>(value), size, status))
        return;
    setting.present = true;
    if (status == ERROR_MORE_DATA) {
        setting.length = size / sizeof(wchar_t); // too long to use
    } else if (type != REG_SZ && type != REG_EXPAND_SZ) {
        setting.refused = ZEPHRAN_V3_FAULT_UNREADABLE;
    } else {
        // The text ends at its first terminator, if it has one.
        std::size_t units = size / sizeof(wchar_t);
        for (std::size_t i = 0; i < units; ++i) {
            if (value[i] == L'\0')
                units = i;
        }
        TakeWideText(value, units, setting);
    }
}

// A passphrase setting: a DPAPI blob (REG_BINARY) sealed for the machine.
// Anything else there, a plain text above all, is refused, never used. The
// blob's octets are used as they stand: UTF-8 from today's `zephran
// settings`, the ANSI code page's octets from older ones (a non-ASCII
// passphrase of those keys as it always did, until it is written again).
// Not kept between requests: the passphrases are wiped when a request ends.
void ReadProtectedText(const char* value_name, SettingText& setting) {
    SealedText sealed;
    ReadSealedValue(value_name, sealed);
    setting.present = sealed.present;
    setting.refused = sealed.fault;
    if (!sealed.present || sealed.fault != 0)
        return;
    // A longer text keeps its length only, and is refused as too long.
    std::memcpy(setting.text, sealed.text,
                sealed.length < kV3SettingCapacity - 1 ? sealed.length : kV3SettingCapacity - 1);
    setting.length = sealed.length;
}

// The sealed community as the last request found it.
SealedCache& TheCommunityCache() {
    static SealedCache cache;
    return cache;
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
        TheCommunityCache().Forget();
        return CommunitySetting::kNotConfigured;
    case CommunitySource::kEnvironment: {
        TheCommunityCache().Forget();
        char text[kEnvironmentValueCapacity];
        const DWORD n =
            GetEnvironmentVariableA(kCommunityEnvironmentVariable, text, kEnvironmentValueCapacity);
        if (n >= kEnvironmentValueCapacity)
            return CommunitySetting::kInvalid;        // n is the size it would need
        return CommunityFromText(text, n, community); // 0: set, but empty
    }
    case CommunitySource::kSealedRegistry: {
        // Unusable when it is no blob this machine opens: never SnmpCommunity
        // in its place, which is there for older libraries.
        SealedText sealed;
        ReadSealedValue(kCommunitySealedRegistryValue, sealed, &TheCommunityCache());
        if (!sealed.present || sealed.fault != 0)
            return CommunitySetting::kInvalid;
        return CommunityFromText(reinterpret_cast<const char*>(sealed.text), sealed.length,
                                 community);
    }
    case CommunitySource::kRegistry: {
        TheCommunityCache().Forget();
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
