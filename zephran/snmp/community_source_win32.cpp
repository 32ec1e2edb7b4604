// The community's place on Windows: the environment first, then the registry,
// the sealed value before the plain one; and the reader of the sealed values.
#include "snmp/community_source.h"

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

} // namespace

CommunitySource FindCommunitySource() {
    char probe[1];
    SetLastError(ERROR_SUCCESS);
    const DWORD n = GetEnvironmentVariableA(kCommunityEnvironmentVariable, probe, sizeof probe);
    // Set, even empty: only a missing variable reports ERROR_ENVVAR_NOT_FOUND.
    if (n > 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND)
        return CommunitySource::kEnvironment;
    // A value that is there but unusable must not let the default through.
    if (SettingsValueExists(kCommunitySealedRegistryValue))
        return CommunitySource::kSealedRegistry;
    if (SettingsValueExists(kCommunityRegistryValue))
        return CommunitySource::kRegistry;
    return CommunitySource::kDefault;
}

bool SettingsValueExists(const char* value_name) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSettingsRegistryKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    const LONG status = RegQueryValueExA(key, value_name, nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(key);
    return status == ERROR_SUCCESS || status == ERROR_MORE_DATA;
}

SealedText::~SealedText() {
    SecureZeroMemory(text, sizeof text);
}

SealedCache::~SealedCache() {
    Forget();
}

void SealedCache::Forget() {
    std::lock_guard<std::mutex> lock(mutex_);
    SecureZeroMemory(text_, sizeof text_);
    text_length_ = 0;
    blob_length_ = 0;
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
