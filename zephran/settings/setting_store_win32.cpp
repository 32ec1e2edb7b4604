// The settings on Windows: the environment first, then the values of the
// settings key (HKLM), the sealed ones opened with DPAPI.
#include "settings/setting_store.h"

#include "common/read_registry_string.h"
#include "common/utf16.h"
#include "zephran/zephran.h"

#include <windows.h>

#include <wincrypt.h>

#include <cstring>

namespace zephran {

namespace {

constexpr char kDpapiFileName[] = "\\crypt32.dll";

// crypt32.dll, loaded from the system folder at the first sealed value: the
// library imports nothing that an old system may lack.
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

// A text opened from a blob, kept whole if it fits.
void Keep(const std::uint8_t* text, std::size_t length, SealedText& sealed) {
    sealed.fault = 0;
    sealed.length = length;
    std::memcpy(sealed.text, text, length < kSealedTextCapacity ? length : kSealedTextCapacity);
}

// After a GetEnvironmentVariable call that gave `n`: whether the variable is
// set, even empty (only a missing one reports ERROR_ENVVAR_NOT_FOUND).
bool VariableFound(DWORD n) {
    return n > 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND;
}

// The capacity of the largest read, in UTF-16 units.
inline constexpr std::size_t kWideCapacity = kSettingTextCapacity;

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
void TakeWideText(const wchar_t* text, std::size_t units, std::size_t capacity,
                  SettingText& value) {
    static_assert(sizeof(wchar_t) == sizeof(char16_t));
    const std::size_t n =
        Utf16ToUtf8(reinterpret_cast<const char16_t*>(text), units, value.text, capacity - 1);
    if (n == kNotUnicode) {
        value.refused = ZEPHRAN_V3_FAULT_UNREADABLE;
        return;
    }
    value.length = n;
}

// UTF-8 settings through the W function: the A one hands out the ANSI code
// page's rendering, "?" for every character it cannot hold, and a passphrase
// would be keyed from that. Octet settings through the A one, as requests
// and files take them.
void ReadEnvironmentValue(const SettingRow& row, SettingText& value) {
    if (row.environment_variable == nullptr)
        return;
    const DWORD capacity = static_cast<DWORD>(row.capacity);
    SetLastError(ERROR_SUCCESS);
    DWORD n = 0;
    if (row.encoding == SettingEncoding::kOctets) {
        n = GetEnvironmentVariableA(row.environment_variable, value.text, capacity);
        if (n < capacity)
            value.length = n;
    } else {
        wchar_t wide_name[kNameCapacity];
        if (!Widen(row.environment_variable, wide_name))
            return;
        // A usable text has at most as many UTF-16 units as UTF-8 octets.
        wchar_t text[kWideCapacity];
        n = GetEnvironmentVariableW(wide_name, text, capacity);
        if (n < capacity)
            TakeWideText(text, n, row.capacity, value);
        SecureZeroMemory(text, sizeof text);
    }
    value.present = VariableFound(n);
    if (n >= capacity) {
        value.length = n; // the size it would need: too long to use
        SecureZeroMemory(value.text, sizeof value.text);
    }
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

// A plain UTF-8 string value (the user, the context).
void ReadRegistryText(const SettingRow& row, SettingText& value) {
    wchar_t text[kWideCapacity];
    DWORD type = 0, size = static_cast<DWORD>(row.capacity * sizeof(wchar_t));
    LONG status = ERROR_SUCCESS;
    if (!QueryValue(row.registry_value, type, reinterpret_cast<BYTE*>(text), size, status))
        return;
    value.present = true;
    if (status == ERROR_MORE_DATA) {
        value.length = size / sizeof(wchar_t); // too long to use
    } else if (type != REG_SZ && type != REG_EXPAND_SZ) {
        value.refused = ZEPHRAN_V3_FAULT_UNREADABLE;
    } else {
        // The text ends at its first terminator, if it has one.
        std::size_t units = size / sizeof(wchar_t);
        for (std::size_t i = 0; i < units; ++i) {
            if (text[i] == L'\0')
                units = i;
        }
        TakeWideText(text, units, row.capacity, value);
    }
    SecureZeroMemory(text, sizeof text);
}

// A plain octet string value (the community, the trace). A value that is
// there but cannot be read (too long for ReadRegistryString's buffer) is an
// unusable value, not a missing one.
void ReadRegistryOctets(const SettingRow& row, SettingText& value) {
    char text[kRegistryStringCapacity];
    static_assert(kRegistryStringCapacity <= kSettingTextCapacity);
    if (ReadRegistryString(kSettingsRegistryKey, row.registry_value, text, &value.present) == 0) {
        if (value.present)
            value.refused = ZEPHRAN_V3_FAULT_UNREADABLE;
        return;
    }
    value.length = std::strlen(text);
    std::memcpy(value.text, text, value.length);
    SecureZeroMemory(text, sizeof text);
}

// A sealed value: a DPAPI blob (REG_BINARY) sealed for the machine. Anything
// else there, a plain text above all, is refused, never used. The blob's
// octets are used as they stand: UTF-8 passphrases from today's `zephran
// settings`, the ANSI code page's octets from older ones (a non-ASCII
// passphrase of those keys as it always did, until it is written again).
void ReadSealedSetting(const SettingRow& row, SettingText& value, SealedCache* cache) {
    SealedText sealed;
    ReadSealedValue(row.registry_value, sealed, cache);
    value.present = sealed.present;
    value.refused = sealed.fault;
    if (!sealed.present || sealed.fault != 0)
        return;
    std::memcpy(value.text, sealed.text,
                sealed.length < kSealedTextCapacity ? sealed.length : kSealedTextCapacity);
    value.length = sealed.length;
}

} // namespace

bool EnvironmentVariableIsSet(const char* variable) {
    char probe[1];
    SetLastError(ERROR_SUCCESS);
    return VariableFound(GetEnvironmentVariableA(variable, probe, sizeof probe));
}

bool SettingsValueExists(const char* value_name) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSettingsRegistryKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    const LONG status = RegQueryValueExA(key, value_name, nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(key);
    return status == ERROR_SUCCESS || status == ERROR_MORE_DATA;
}

void ReadSettingFrom(Setting setting, SettingPlace place, SettingText& value, SealedCache* cache) {
    const SettingRow& row = SettingRowOf(setting);
    switch (place) {
    case SettingPlace::kEnvironment:
        ReadEnvironmentValue(row, value);
        break;
    case SettingPlace::kRegistry:
        if (row.sealed)
            ReadSealedSetting(row, value, cache);
        else if (row.encoding == SettingEncoding::kUtf8)
            ReadRegistryText(row, value);
        else
            ReadRegistryOctets(row, value);
        break;
    case SettingPlace::kNone:
        break;
    }
}

// Anything but a REG_BINARY blob that this machine opens is refused, a
// plain text above all: it is never used as it stands.
void ReadSealedValue(const char* value_name, SealedText& sealed, SealedCache* cache) {
    BYTE blob[kSealedBlobCapacity];
    DWORD type = 0, size = sizeof blob;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSettingsRegistryKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return;
    const LONG status = RegQueryValueExA(key, value_name, nullptr, &type, blob, &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS && status != ERROR_MORE_DATA)
        return;
    sealed.present = true;
    if (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ) {
        sealed.fault = ZEPHRAN_V3_FAULT_PLAIN_TEXT;
        return;
    }
    sealed.fault = ZEPHRAN_V3_FAULT_NOT_SEALED; // until it opens
    const Dpapi& dpapi = TheDpapi();
    if (dpapi.unprotect == nullptr) {
        sealed.fault = ZEPHRAN_V3_FAULT_UNREADABLE;
        return;
    }
    if (status != ERROR_SUCCESS || type != REG_BINARY || size == 0)
        return;
    if (cache != nullptr) {
        std::lock_guard<std::mutex> lock(cache->mutex_);
        if (cache->blob_length_ == size && std::memcmp(cache->blob_, blob, size) == 0) {
            Keep(cache->text_, cache->text_length_, sealed);
            return;
        }
    }
    DATA_BLOB in{size, blob};
    DATA_BLOB out{0, nullptr};
    if (!dpapi.unprotect(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return;
    Keep(out.pbData, out.cbData, sealed);
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    // Only a text that fits is kept: a longer one is refused anyway.
    if (cache != nullptr && sealed.length <= kSealedTextCapacity) {
        std::lock_guard<std::mutex> lock(cache->mutex_);
        SecureZeroMemory(cache->text_, sizeof cache->text_);
        std::memcpy(cache->blob_, blob, size);
        cache->blob_length_ = size;
        std::memcpy(cache->text_, sealed.text, sealed.length);
        cache->text_length_ = sealed.length;
    }
}

} // namespace zephran
