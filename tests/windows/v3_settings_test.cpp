// The SNMPv3 settings on Windows: the environment first, then the values
// beside SnmpCommunity, the passphrases as DPAPI blobs sealed for the
// machine and never taken as plain text. Runs in a Wine prefix of its own.
#include "settings/community_source.h"
#include "snmp/v3_settings.h"

#include <windows.h>

#include <wincrypt.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

using namespace zephran;

namespace {

// Gives a test the four SNMPv3 settings, empty at the start and removed at the end. It stores what
// it is handed; sealing is left to the caller, so a test can also store octets that do not open.
class SettingsKey {
public:
    SettingsKey() {
        ok_ = RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSettingsRegistryKey, 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key_, nullptr) == ERROR_SUCCESS;
        Clear();
    }
    ~SettingsKey() {
        Clear();
        if (ok_)
            RegCloseKey(key_);
    }
    bool ok() const { return ok_; }
    // The names are listed by hand: a test that stores a value or sets a variable not named here
    // would leave it behind for the next one.
    void Clear() {
        for (const char* name :
             {kUserRegistryValue, kAuthRegistryValue, kPrivRegistryValue, kContextRegistryValue})
            RegDeleteValueA(key_, name);
        // Null removes the variable. An empty string would keep it set, and an empty user hides
        // the registry's, as the last test shows.
        for (const char* name : {kUserEnvironmentVariable, kAuthEnvironmentVariable,
                                 kPrivEnvironmentVariable, kContextEnvironmentVariable})
            SetEnvironmentVariableA(name, nullptr);
    }
    // Stores the terminating zero as well, as REG_SZ expects: "tavern" takes seven octets.
    bool SetString(const char* name, const std::string& text) {
        return RegSetValueExA(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                              static_cast<DWORD>(text.size() + 1)) == ERROR_SUCCESS;
    }
    bool SetBinary(const char* name, const std::vector<BYTE>& octets) {
        return RegSetValueExA(key_, name, 0, REG_BINARY, octets.data(),
                              static_cast<DWORD>(octets.size())) == ERROR_SUCCESS;
    }

private:
    HKEY key_ = nullptr;
    bool ok_ = false;
};

// The text sealed for the machine, as the registry values hold it.
std::vector<BYTE> Seal(const std::string& text, const wchar_t* description = L"ZEPHRAN") {
    // The terminating zero is left out, so opening the blob gives back the text's octets and no
    // more.
    DATA_BLOB in{static_cast<DWORD>(text.size()),
                 reinterpret_cast<BYTE*>(const_cast<char*>(text.data()))};
    DATA_BLOB out{0, nullptr};
    // The description travels inside the blob beside the sealed octets, which lets a test make
    // blobs that differ in their label.
    EXPECT_TRUE(CryptProtectData(&in, description, nullptr, nullptr, nullptr,
                                 CRYPTPROTECT_LOCAL_MACHINE | CRYPTPROTECT_UI_FORBIDDEN, &out));
    std::vector<BYTE> blob(out.pbData, out.pbData + out.cbData);
    // The output was allocated by CryptProtectData and is the caller's to free, once copied.
    LocalFree(out.pbData);
    return blob;
}

// Goes through both stages, gathering the texts from their places and then judging them, so a test
// sees the outcome of the two together.
V3SettingState Load(V3Settings& settings) {
    V3SettingTexts texts;
    ReadV3SettingTexts(texts);
    return V3SettingsFromTexts(texts, settings);
}

// Built from pointer and length, so a comparison also catches a wrong length and needs no
// terminating zero.
std::string Text(const std::uint8_t* octets, std::size_t n) {
    return std::string(reinterpret_cast<const char*>(octets), n);
}

TEST(V3SettingsOnWindows, SealedPassphrasesAreReadFromTheRegistry) {
    SettingsKey key;
    ASSERT_TRUE(key.ok());
    // The first eight characters, "SHA-256:", name the protocol. The search below skips them with
    // begin() + 8 and looks for the passphrase alone.
    const std::string auth = "SHA-256:correct horse battery";
    const std::vector<BYTE> blob = Seal(auth);
    // The blob does not hold the passphrase: a registry export shows none.
    EXPECT_EQ(std::search(blob.begin(), blob.end(), auth.begin() + 8, auth.end()), blob.end());
    ASSERT_TRUE(key.SetString(kUserRegistryValue, "printer-admin"));
    ASSERT_TRUE(key.SetBinary(kAuthRegistryValue, blob));
    ASSERT_TRUE(key.SetBinary(kPrivRegistryValue, Seal("AES:staple privacy")));
    ASSERT_TRUE(key.SetString(kContextRegistryValue, "tavern"));
    V3Settings s;
    ASSERT_EQ(Load(s), V3SettingState::kUsable);
    EXPECT_EQ(Text(s.user, s.user_length), "printer-admin");
    // Nothing stores a level: it follows from both passphrases being there. The protocol likewise
    // comes from the prefix, which is gone from the passphrases compared below.
    EXPECT_EQ(s.level, SecurityLevel::kAuthPriv);
    EXPECT_EQ(s.auth, AuthProtocol::kSha256);
    EXPECT_EQ(Text(s.auth_passphrase, s.auth_passphrase_length), "correct horse battery");
    EXPECT_EQ(Text(s.priv_passphrase, s.priv_passphrase_length), "staple privacy");
    EXPECT_EQ(Text(s.context, s.context_length), "tavern");
}

// The user is valid throughout, so the refusal can only come from the auth value.
TEST(V3SettingsOnWindows, APlainTextOrForeignPassphraseValueIsRefused) {
    SettingsKey key;
    ASSERT_TRUE(key.ok());
    ASSERT_TRUE(key.SetString(kUserRegistryValue, "printer-admin"));
    struct Case {
        const char* why;
        bool binary;
        std::vector<BYTE> octets;
        int detail; // reason 19's: which setting, and why
    };
    const std::string plain = "SHA:plain text passphrase";
    const Case cases[] = {
        {"plain text", false, std::vector<BYTE>(plain.begin(), plain.end()), 201},
        {"octets that are no DPAPI blob", true, std::vector<BYTE>(64, 0x5A), 202},
        {"a blob too large to be one of ours", true, std::vector<BYTE>(4096, 0x01), 202},
    };
    // No clearing is needed between turns: RegSetValueExA replaces both the type and the data of
    // the value, so the string of the first turn becomes binary in the second.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        if (c.binary)
            ASSERT_TRUE(key.SetBinary(kAuthRegistryValue, c.octets));
        else
            ASSERT_TRUE(
                key.SetString(kAuthRegistryValue, std::string(c.octets.begin(), c.octets.end())));
        V3Settings s;
        EXPECT_EQ(Load(s), V3SettingState::kInvalid);
        EXPECT_EQ(s.invalid_detail, c.detail);
    }
}

// In UTF-16, as Windows keeps them: the W functions.
bool SetEnvironmentW(const char* name, const std::wstring& value) {
    // The name is widened character by character, which is right only for ASCII names. The value
    // goes in as UTF-16 and passes through no code page.
    return SetEnvironmentVariableW(std::wstring(name, name + std::strlen(name)).c_str(),
                                   value.c_str()) != 0;
}

// The user and passphrases come from the environment and the context from the registry, so both
// ways in are tried with UTF-16.
TEST(V3SettingsOnWindows, UnicodeSettingsAreKeyedFromTheirUtf8) {
    SettingsKey key;
    ASSERT_TRUE(key.ok());
    // "パスワード-12345678", and a context "Büro" written as UTF-16.
    const std::wstring passphrase = L"\u30D1\u30B9\u30EF\u30FC\u30C9-12345678";
    // Each of the five katakana takes three octets in UTF-8, so the 14 UTF-16 units become 15 + 9
    // = 24 octets.
    const std::string utf8 =
        "\xE3\x83\x91\xE3\x82\xB9\xE3\x83\xAF\xE3\x83\xBC\xE3\x83\x89-12345678";
    ASSERT_TRUE(SetEnvironmentW(kUserEnvironmentVariable, L"drucker-\u00FC"));
    ASSERT_TRUE(SetEnvironmentW(kAuthEnvironmentVariable, L"SHA-256:" + passphrase));
    ASSERT_TRUE(SetEnvironmentW(kPrivEnvironmentVariable, L"AES:" + passphrase));
    // A handle of its own, because SettingsKey writes only through the narrow calls, which would
    // pass the text through the ANSI code page.
    HKEY k = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSettingsRegistryKey, 0, KEY_SET_VALUE, &k),
              ERROR_SUCCESS);
    const std::wstring context = L"B\u00FCro";
    // The size is in octets, not characters: four letters and the zero make five units of two
    // octets, 10 in all.
    ASSERT_EQ(RegSetValueExW(k, L"SnmpContext", 0, REG_SZ,
                             reinterpret_cast<const BYTE*>(context.c_str()),
                             static_cast<DWORD>((context.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    RegCloseKey(k);
    V3Settings s;
    ASSERT_EQ(Load(s), V3SettingState::kUsable);
    EXPECT_EQ(Text(s.user, s.user_length), "drucker-\xC3\xBC");
    EXPECT_EQ(Text(s.auth_passphrase, s.auth_passphrase_length), utf8);
    EXPECT_EQ(Text(s.priv_passphrase, s.priv_passphrase_length), utf8);
    EXPECT_EQ(Text(s.context, s.context_length), "B\xC3\xBCro");

    // A lone surrogate is no text: refused, never keyed from a stand-in.
    ASSERT_TRUE(SetEnvironmentW(kAuthEnvironmentVariable, L"SHA-256:abc\xD800"
                                                          L"defghij"));
    // The literal above is in two pieces because a hex escape takes in every hex digit after it,
    // and "def" would have been read as part of D800.
    V3Settings t;
    EXPECT_EQ(Load(t), V3SettingState::kInvalid);
    EXPECT_EQ(t.invalid_detail,
              ZEPHRAN_V3_SETTING_DETAIL(ZEPHRAN_V3_SETTING_AUTH, ZEPHRAN_V3_FAULT_UNREADABLE));
}

TEST(V3SettingsOnWindows, ABlobOfAnOlderToolIsUsedAsItsOctetsStand) {
    SettingsKey key;
    ASSERT_TRUE(key.ok());
    ASSERT_TRUE(key.SetString(kUserRegistryValue, "printer-admin"));
    // Sealed in code page 1252 by an older zephran ("grün" as 67 72 FC 6E),
    // and in UTF-8 by today's: each keys from the octets it holds.
    for (const auto& [description, sealed] :
         {std::pair<const wchar_t*, std::string>{L"ZEPHRAN SNMPv3", "gr\xFCn-passphrase"},
          {L"ZEPHRAN SNMPv3 UTF-8", "gr\xC3\xBCn-passphrase"}}) {
        // Writing the value again replaces the blob of the turn before. No privacy passphrase is
        // stored, and the settings are usable with authentication alone.
        ASSERT_TRUE(key.SetBinary(kAuthRegistryValue, Seal("SHA:" + sealed, description)));
        V3Settings s;
        ASSERT_EQ(Load(s), V3SettingState::kUsable);
        // A conversion either way would show here: the first passphrase has 15 octets, the second
        // 16.
        EXPECT_EQ(Text(s.auth_passphrase, s.auth_passphrase_length), sealed);
    }
}

TEST(V3SettingsOnWindows, TheEnvironmentComesFirstAndHoldsTheLongestSetting) {
    SettingsKey key;
    ASSERT_TRUE(key.ok());
    // The registry's user and protocol differ from the environment's, so the checks tell which
    // place was read.
    ASSERT_TRUE(key.SetString(kUserRegistryValue, "registry-user"));
    ASSERT_TRUE(key.SetBinary(kAuthRegistryValue, Seal("MD5:registry passphrase")));
    // The protocol prefix does not count towards the limit: the whole setting is eight octets
    // longer than the longest passphrase.
    const std::string longest = "SHA-512:" + std::string(kMaxPassphraseLength, 'x');
    SetEnvironmentVariableA(kUserEnvironmentVariable, "env-user");
    SetEnvironmentVariableA(kAuthEnvironmentVariable, longest.c_str());
    V3Settings s;
    ASSERT_EQ(Load(s), V3SettingState::kUsable);
    EXPECT_EQ(Text(s.user, s.user_length), "env-user");
    EXPECT_EQ(s.auth, AuthProtocol::kSha512);
    EXPECT_EQ(s.auth_passphrase_length, kMaxPassphraseLength);
    // One octet more is too long, not cut to fit.
    SetEnvironmentVariableA(kAuthEnvironmentVariable, (longest + "x").c_str());
    // The registry still holds a good MD5 value, so this also shows that a refused variable does
    // not fall back to it.
    V3Settings t;
    EXPECT_EQ(Load(t), V3SettingState::kInvalid);
    // An empty user in the environment keeps the registry's out: SNMPv1.
    SetEnvironmentVariableA(kAuthEnvironmentVariable, nullptr);
    // With the auth variable gone, the registry again offers a user and a passphrase, yet the
    // empty user alone leaves SNMPv3 unconfigured, which is not the same as invalid.
    SetEnvironmentVariableA(kUserEnvironmentVariable, "");
    V3Settings u;
    EXPECT_EQ(Load(u), V3SettingState::kNotConfigured);
}

} // namespace
