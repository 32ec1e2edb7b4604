// The settings key on Windows: the user and the context as strings, the
// secrets as DPAPI blobs sealed for the machine, so that the spooler and every
// user's process can open them and a registry export shows no passphrase.
#include "settings_command.h"

#include "settings/setting_store.h"
#include "snmp/snmp_codec.h"
#include "snmp/v3_settings.h"
#include "common/utf16.h"

#include <windows.h>

#include <wincrypt.h>

#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace zephran_tool {

namespace {

// The blob's description, which DPAPI keeps in clear beside the sealed text:
// it tells UTF-8 passphrases from those that older versions sealed in the
// ANSI code page.
constexpr wchar_t kBlobDescription[] = L"ZEPHRAN SNMPv3 UTF-8";
// Compared against but never sealed with here: SettingsSealedInAnsi looks for exactly this text,
// so changing it would stop older blobs from being recognized.
constexpr wchar_t kAnsiBlobDescription[] = L"ZEPHRAN SNMPv3";
// The community's octets as requests carry them (the ANSI code page's, as
// -c and SnmpCommunity give them).
constexpr wchar_t kCommunityBlobDescription[] = L"ZEPHRAN SNMP community";
// A DPAPI blob of the longest passphrase setting is some hundreds of octets.
constexpr DWORD kBlobCapacity = 2048;
// Enough for any system message; a longer one is cut.
constexpr DWORD kSystemMessageCapacity = 256;

// Holds sealed octets only, never the plain text. It stays empty for a secret that is absent.
struct Blob {
    std::vector<BYTE> octets;
};

// Trims the line end and full stop so that the text fits inside the callers' parentheses: "Access
// is denied.\r\n" becomes "Access is denied". If FormatMessageA yields nothing, n is 0 and the
// number is given instead, as in "error 1234".
std::string SystemMessage(LONG code) {
    char text[kSystemMessageCapacity] = {};
    const DWORD n =
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                       static_cast<DWORD>(code), 0, text, sizeof text, nullptr);
    std::string s(text, n);
    while (!s.empty() &&
           (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '.'))
        s.pop_back();
    return s.empty() ? "error " + std::to_string(code) : s;
}

// The error text ends with "nothing was written", so a caller has to seal before it opens or
// changes the key, as WriteStoredSettings and WriteSealedCommunity do.
bool Seal(const std::string& text, Blob& blob, std::string& error,
          const wchar_t* description = kBlobDescription, const char* what = "a passphrase") {
    // DATA_BLOB has no const form; the cast is sound because CryptProtectData only reads its
    // input.
    DATA_BLOB in{static_cast<DWORD>(text.size()),
                 reinterpret_cast<BYTE*>(const_cast<char*>(text.data()))};
    DATA_BLOB out{0, nullptr};
    if (!CryptProtectData(&in, description, nullptr, nullptr, nullptr,
                          CRYPTPROTECT_LOCAL_MACHINE | CRYPTPROTECT_UI_FORBIDDEN, &out)) {
        error = std::string("DPAPI could not seal ") + what + " for this machine (" +
                SystemMessage(static_cast<LONG>(GetLastError())) + "); nothing was written";
        return false;
    }
    // DPAPI allocates the output and leaves the caller to release it with LocalFree, so the octets
    // are copied into the vector first.
    blob.octets.assign(out.pbData, out.pbData + out.cbData);
    LocalFree(out.pbData);
    return true;
}

// Copies a text into a reader's setting, as the library would have read it.
void Fill(const std::optional<std::string>& text, zephran::SettingText& setting) {
    setting.present = text.has_value();
    if (!text)
        return;
    // The full length is recorded even when the text is cut below, so an overlong setting does not
    // pass for one that just fits. A text of kV3SettingCapacity + 10 octets keeps that length, but
    // only kV3SettingCapacity - 1 of its octets are copied.
    setting.length = text->size();
    const std::size_t kept = setting.length < zephran::kV3SettingCapacity - 1
                                 ? setting.length
                                 : zephran::kV3SettingCapacity - 1;
    std::memcpy(setting.text, text->data(), kept);
}

// The user comes first because ClearStoredSettings removes in this order. The sealed community is
// not listed, so clearing the SNMPv3 settings leaves it alone.
const char* const kValueNames[] = {zephran::kUserRegistryValue, zephran::kAuthRegistryValue,
                                   zephran::kPrivRegistryValue, zephran::kContextRegistryValue};

// Creates the key if it is not there, even when the caller only means to remove values. On success
// the caller owns the handle and must close it with RegCloseKey.
bool OpenKey(HKEY& key, std::string& error) {
    const LONG status =
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, zephran::kSettingsRegistryKey, 0, nullptr, 0,
                        KEY_SET_VALUE | KEY_QUERY_VALUE, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS) {
        error = "cannot open HKLM\\" + SettingsStoreName() + " to write (" + SystemMessage(status) +
                "): an administrator's command";
        return false;
    }
    return true;
}

// A value that is already absent counts as removed, so clearing twice succeeds, and so does the
// first write into a new key.
bool Remove(HKEY key, const char* name, std::string& error) {
    const LONG status = RegDeleteValueA(key, name);
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
        error = std::string("cannot remove ") + name + " (" + SystemMessage(status) + ")";
        return false;
    }
    return true;
}

// Widens octet by octet, which is right only for ASCII names.
std::wstring WideName(const char* ascii) {
    return std::wstring(ascii, ascii + std::strlen(ascii));
}

// In UTF-16, as the library reads the user and the context.
bool SetString(HKEY key, const char* name, const std::string& text, std::string& error) {
    // The first call, with no buffer, only measures; the second, below, fills the string at that
    // size.
    std::u16string wide(zephran::Utf8ToUtf16(text.data(), text.size(), nullptr, 0), u'\0');
    if (wide.size() == zephran::kNotUnicode) {
        error = std::string("cannot write ") + name + ": not UTF-8 text";
        return false;
    }
    zephran::Utf8ToUtf16(text.data(), text.size(), wide.data(), wide.size());
    // REG_SZ data is counted in bytes with its terminator: "abc" is stored as (3 + 1) * 2 = 8
    // bytes.
    const LONG status = RegSetValueExW(key, WideName(name).c_str(), 0, REG_SZ,
                                       reinterpret_cast<const BYTE*>(wide.c_str()),
                                       static_cast<DWORD>((wide.size() + 1) * sizeof(char16_t)));
    if (status != ERROR_SUCCESS) {
        error = std::string("cannot write ") + name + " (" + SystemMessage(status) + ")";
        return false;
    }
    return true;
}

// REG_BINARY is also the type SettingsSealedInAnsi insists on when it reads the secrets back.
bool SetBlob(HKEY key, const char* name, const Blob& blob, std::string& error) {
    const LONG status = RegSetValueExA(key, name, 0, REG_BINARY, blob.octets.data(),
                                       static_cast<DWORD>(blob.octets.size()));
    if (status != ERROR_SUCCESS) {
        error = std::string("cannot write ") + name + " (" + SystemMessage(status) + ")";
        return false;
    }
    return true;
}

} // namespace

bool SettingsStoreExists() {
    return true;
}

// The path is relative to HKEY_LOCAL_MACHINE; OpenKey puts "HKLM\" before it in its message.
std::string SettingsStoreName() {
    return zephran::kSettingsRegistryKey;
}

// Runs the texts through the library's own parser without touching the registry. The user is
// always passed as present, so an empty one arrives as a present text of length 0, while an absent
// secret or context arrives as not present.
bool SettingsAreUsable(const StoredSettings& s) {
    zephran::V3SettingTexts texts;
    Fill(s.user, texts.user);
    Fill(s.auth, texts.auth);
    Fill(s.priv, texts.priv);
    Fill(s.context, texts.context);
    zephran::V3Settings settings;
    return zephran::V3SettingsFromTexts(texts, settings) == zephran::V3SettingState::kUsable;
}

bool WriteStoredSettings(const StoredSettings& s, std::string& error) {
    // Sealed first: a passphrase that cannot be sealed leaves the key as it was.
    Blob auth, priv;
    // An absent secret is not sealed, and its blob is not used later.
    if ((s.auth && !Seal(*s.auth, auth, error)) || (s.priv && !Seal(*s.priv, priv, error)))
        return false;
    HKEY key = nullptr;
    if (!OpenKey(key, error))
        return false;
    // The user last: until it is there, a half-written setting is SNMPv1,
    // never a user with another user's secrets.
    bool ok = Remove(key, zephran::kUserRegistryValue, error);
    // From here on the first failure skips the remaining steps, so `error` keeps its message and
    // the user is not written. If the priv step fails, for instance, the key holds the new auth
    // and the old priv, but no user. An absent text removes its value, so none survives from an
    // earlier setting.
    ok = ok && (s.auth ? SetBlob(key, zephran::kAuthRegistryValue, auth, error)
                       : Remove(key, zephran::kAuthRegistryValue, error));
    ok = ok && (s.priv ? SetBlob(key, zephran::kPrivRegistryValue, priv, error)
                       : Remove(key, zephran::kPrivRegistryValue, error));
    ok = ok && (s.context ? SetString(key, zephran::kContextRegistryValue, *s.context, error)
                          : Remove(key, zephran::kContextRegistryValue, error));
    ok = ok && SetString(key, zephran::kUserRegistryValue, s.user, error);
    RegCloseKey(key);
    return ok;
}

// Only reads: the key is opened without being created, and a missing or unreadable key gives an
// empty list.
std::vector<std::string> SettingsSealedInAnsi() {
    std::vector<std::string> found;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, zephran::kSettingsRegistryKey, 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return found;
    for (const char* name : {zephran::kAuthRegistryValue, zephran::kPrivRegistryValue}) {
        BYTE blob[kBlobCapacity];
        // `size` is the capacity going in and the blob's length coming out, so it must be reset
        // for each name. A value over 2048 octets fails the query and is skipped.
        DWORD type = 0, size = sizeof blob;
        if (RegQueryValueExA(key, name, nullptr, &type, blob, &size) != ERROR_SUCCESS ||
            type != REG_BINARY)
            continue;
        DATA_BLOB in{size, blob};
        DATA_BLOB out{0, nullptr};
        LPWSTR description = nullptr;
        if (!CryptUnprotectData(&in, &description, nullptr, nullptr, nullptr,
                                CRYPTPROTECT_UI_FORBIDDEN, &out))
            continue;
        // Only the description is wanted, so the opened passphrase is wiped before its memory is
        // released.
        SecureZeroMemory(out.pbData, out.cbData);
        LocalFree(out.pbData);
        // The whole description must match: "ZEPHRAN SNMPv3 UTF-8" begins with the same words but
        // is not reported.
        if (description != nullptr && std::wcscmp(description, kAnsiBlobDescription) == 0)
            found.emplace_back(name);
        LocalFree(description);
    }
    RegCloseKey(key);
    return found;
}

// The octets are sealed as given. Their length is not checked here but in SealedCommunityFault,
// when the value is read back.
bool WriteSealedCommunity(const std::string& community, std::string& error) {
    Blob blob;
    if (!Seal(community, blob, error, kCommunityBlobDescription, "the community"))
        return false;
    HKEY key = nullptr;
    if (!OpenKey(key, error))
        return false;
    const bool ok = SetBlob(key, zephran::kCommunitySealedRegistryValue, blob, error);
    RegCloseKey(key);
    return ok;
}

bool ClearSealedCommunity(std::string& error) {
    HKEY key = nullptr;
    if (!OpenKey(key, error))
        return false;
    const bool ok = Remove(key, zephran::kCommunitySealedRegistryValue, error);
    RegCloseKey(key);
    return ok;
}

int SealedCommunityFault() {
    zephran::SealedText sealed;
    zephran::ReadSealedValue(zephran::kCommunitySealedRegistryValue, sealed);
    // The length is judged only when the value was read without a fault, so an earlier fault keeps
    // its own code. An empty community, or one of kMaxCommunityLength + 1 octets, is out of range.
    if (sealed.present && sealed.fault == 0 &&
        (sealed.length < 1 || sealed.length > zephran::kMaxCommunityLength))
        return ZEPHRAN_V3_FAULT_RANGE;
    return sealed.fault;
}

bool ClearStoredSettings(std::string& error) {
    HKEY key = nullptr;
    if (!OpenKey(key, error))
        return false;
    bool ok = true;
    // The user goes first, so a removal that fails later leaves secrets without a user. After a
    // failure the remaining names are not tried, and `error` names the value that could not be
    // removed.
    for (const char* name : kValueNames)
        ok = ok && Remove(key, name, error);
    RegCloseKey(key);
    return ok;
}

} // namespace zephran_tool
