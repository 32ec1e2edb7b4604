// The settings' places on Windows: a variable set, even empty, before the
// settings key's value; a value there or not; sealed values opened, plain
// ones taken as text, each refused in the other's place. Runs in a Wine
// prefix of its own: it rewrites the settings key.
#include "settings/community_source.h"
#include "settings/setting_store.h"
#include "settings/setting_table.h"
#include "zephran/zephran.h"

#include <windows.h>

#include <wincrypt.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace zephran;

namespace {

// What a case stores in the settings key's value, if anything.
enum class Stored { kNothing, kString, kBlob, kBinary };

// The settings key, emptied of every setting of the table (and the
// variables removed) before and after each use.
class SettingsKey {
public:
    // RegCreateKeyExA opens the key when it is already there and makes it when not, so a repeated
    // run works too. The clearing that follows keeps values left by an interrupted run out of the
    // first case.
    SettingsKey() {
        ok_ = RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSettingsRegistryKey, 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key_, nullptr) == ERROR_SUCCESS;
        Clear();
    }
    // The values go before the handle is closed, since the deletes work through key_.
    ~SettingsKey() {
        Clear();
        if (ok_)
            RegCloseKey(key_);
    }
    bool ok() const { return ok_; }
    // Walks the whole setting table, so a row added there is cleaned up here without a change.
    void Clear() {
        for (const SettingRow& row : kSettingTable) {
            // The result is not looked at: deleting a value that was not stored fails, and its
            // absence is what is wanted.
            RegDeleteValueA(key_, row.registry_value);
            // A row may have no variable. A null value removes the variable, while "" would leave
            // it set and empty, which the cases below treat as a different thing.
            if (row.environment_variable != nullptr)
                SetEnvironmentVariableA(row.environment_variable, nullptr);
        }
    }
    // For kNothing it touches nothing and reports success, so it relies on a Clear before it.
    // kBlob and kBinary both store REG_BINARY, but only kBlob seals the text first.
    bool Store(const char* name, Stored how, const std::string& text) {
        switch (how) {
        case Stored::kNothing:
            return true;
        case Stored::kString:
            // The size counts the terminating zero, which belongs to REG_SZ data: "registry-user"
            // has 13 characters and is stored as 14 octets.
            return RegSetValueExA(key_, name, 0, REG_SZ,
                                  reinterpret_cast<const BYTE*>(text.c_str()),
                                  static_cast<DWORD>(text.size() + 1)) == ERROR_SUCCESS;
        case Stored::kBlob: {
            const std::vector<BYTE> blob = Seal(text);
            return RegSetValueExA(key_, name, 0, REG_BINARY, blob.data(),
                                  static_cast<DWORD>(blob.size())) == ERROR_SUCCESS;
        }
        case Stored::kBinary:
            return RegSetValueExA(key_, name, 0, REG_BINARY,
                                  reinterpret_cast<const BYTE*>(text.data()),
                                  static_cast<DWORD>(text.size())) == ERROR_SUCCESS;
        }
        return false;
    }

private:
    // The text sealed for the machine, as `zephran settings` writes it.
    static std::vector<BYTE> Seal(const std::string& text) {
        // DATA_BLOB wants a pointer to non-const, but the input is only read. The terminating zero
        // is not counted, so exactly the text's octets are sealed.
        DATA_BLOB in{static_cast<DWORD>(text.size()),
                     reinterpret_cast<BYTE*>(const_cast<char*>(text.data()))};
        DATA_BLOB out{0, nullptr};
        // The machine flag lets other accounts on this machine open the blob, not just the one
        // running the test. With the UI forbidden, the call fails instead of prompting.
        EXPECT_TRUE(CryptProtectData(&in, L"ZEPHRAN", nullptr, nullptr, nullptr,
                                     CRYPTPROTECT_LOCAL_MACHINE | CRYPTPROTECT_UI_FORBIDDEN, &out));
        std::vector<BYTE> blob(out.pbData, out.pbData + out.cbData);
        // CryptProtectData allocates the output and leaves it to the caller to free with
        // LocalFree, hence the copy into the vector first.
        LocalFree(out.pbData);
        return blob;
    }

    HKEY key_ = nullptr;
    bool ok_ = false;
};

TEST(SettingPlacesOnWindows, TheVariableEvenEmptyComesFirstThenTheValueAsItsRowReadsIt) {
    SettingsKey key;
    ASSERT_TRUE(key.ok());
    // For the variable, nullopt means not set and "" means set but empty. A fault of 0 means the
    // value is accepted; a refused value still has the registry as its place.
    const struct {
        const char* why;
        Setting setting;
        std::optional<std::string> variable;
        Stored stored;
        std::string value;
        SettingPlace place;
        int fault;
        std::string text;
    } cases[] = {
        {"nothing anywhere", Setting::kUser, std::nullopt, Stored::kNothing, "",
         SettingPlace::kNone, 0, ""},
        {"a plain value", Setting::kUser, std::nullopt, Stored::kString, "registry-user",
         SettingPlace::kRegistry, 0, "registry-user"},
        {"an empty variable keeps the value out", Setting::kUser, "", Stored::kString,
         "registry-user", SettingPlace::kEnvironment, 0, ""},
        {"a variable before the value", Setting::kContext, "env-context", Stored::kString,
         "registry-context", SettingPlace::kEnvironment, 0, "env-context"},
        {"a sealed value opened", Setting::kAuth, std::nullopt, Stored::kBlob,
         "SHA:sealed passphrase", SettingPlace::kRegistry, 0, "SHA:sealed passphrase"},
        {"plain text where a sealed value belongs", Setting::kAuth, std::nullopt, Stored::kString,
         "SHA:plain passphrase", SettingPlace::kRegistry, ZEPHRAN_V3_FAULT_PLAIN_TEXT, ""},
        {"octets that are no blob", Setting::kPriv, std::nullopt, Stored::kBinary,
         std::string(64, 'Z'), SettingPlace::kRegistry, ZEPHRAN_V3_FAULT_NOT_SEALED, ""},
        {"octets where a plain text belongs", Setting::kUser, std::nullopt, Stored::kBinary,
         "registry-user", SettingPlace::kRegistry, ZEPHRAN_V3_FAULT_UNREADABLE, ""},
        {"the sealed community", Setting::kSealedCommunity, std::nullopt, Stored::kBlob,
         "sealed-community", SettingPlace::kRegistry, 0, "sealed-community"},
        {"a plain community in octets", Setting::kCommunity, std::nullopt, Stored::kString,
         "gr\xFCn", SettingPlace::kRegistry, 0, "gr\xFCn"},
        {"a community too long to read", Setting::kCommunity, std::nullopt, Stored::kString,
         std::string(300, 'c'), SettingPlace::kRegistry, ZEPHRAN_V3_FAULT_UNREADABLE, ""},
        {"an empty trace variable leaves the value in force", Setting::kTrace, "", Stored::kString,
         "C:\\trace.txt", SettingPlace::kRegistry, 0, "C:\\trace.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Rows share settings, so each starts clean. The empty user variable of the third row
        // would otherwise still hide the registry value in the later row that stores octets for
        // the user.
        key.Clear();
        const SettingRow& row = SettingRowOf(c.setting);
        if (c.variable) {
            ASSERT_TRUE(SetEnvironmentVariableA(row.environment_variable, c.variable->c_str()));
        }
        ASSERT_TRUE(key.Store(row.registry_value, c.stored, c.value));
        // This asks about the registry alone, so it is true even where the variable wins, as with
        // "env-context" over "registry-context".
        EXPECT_EQ(SettingsValueExists(row.registry_value), c.stored != Stored::kNothing);
        EXPECT_EQ(FindSetting(c.setting), c.place);
        SettingText value;
        EXPECT_EQ(ReadSetting(c.setting, value), c.place);
        // Present means found, not usable: an empty variable and a refused value both count.
        EXPECT_EQ(value.present, c.place != SettingPlace::kNone);
        EXPECT_EQ(value.refused, c.fault);
        if (c.fault == 0) {
            EXPECT_EQ(std::string(value.text, value.length), c.text);
        }
    }
}

// Each step adds a source and leaves the earlier ones in place, so every check shows the new one
// winning over all before it.
TEST(SettingPlacesOnWindows, TheCommunitysSealedValueStandsBeforeItsPlainOne) {
    SettingsKey key;
    ASSERT_TRUE(key.ok());
    EXPECT_EQ(FindCommunitySource(), CommunitySource::kDefault);
    ASSERT_TRUE(key.Store(kCommunityRegistryValue, Stored::kString, "plain"));
    EXPECT_EQ(FindCommunitySource(), CommunitySource::kRegistry);
    // Even a sealed value that does not open keeps the plain one out.
    ASSERT_TRUE(key.Store(kCommunitySealedRegistryValue, Stored::kBinary, "not a blob"));
    EXPECT_EQ(FindCommunitySource(), CommunitySource::kSealedRegistry);
    ASSERT_TRUE(SetEnvironmentVariableA(kCommunityEnvironmentVariable, ""));
    EXPECT_EQ(FindCommunitySource(), CommunitySource::kEnvironment);
}

// UTF-8 settings come from the system's UTF-16, octet ones as the ANSI code
// page gives them.
TEST(SettingPlacesOnWindows, EachSettingIsReadInItsRowsEncoding) {
    SettingsKey key;
    ASSERT_TRUE(key.ok());
    // "Büro" in code page 1252 as the narrow calls see it.
    ASSERT_TRUE(SetEnvironmentVariableA(kContextEnvironmentVariable, "B\xFCro"));
    // Both variables get the same four octets, so the different results below come from the
    // settings' rows alone.
    ASSERT_TRUE(SetEnvironmentVariableA(kCommunityEnvironmentVariable, "B\xFCro"));
    SettingText context, community;
    ASSERT_EQ(ReadSetting(Setting::kContext, context), SettingPlace::kEnvironment);
    ASSERT_EQ(ReadSetting(Setting::kCommunity, community), SettingPlace::kEnvironment);
    // In code page 1252 FC is U+00FC, which UTF-8 writes as C3 BC, so the context grows to five
    // octets while the community keeps its four. The expected text holds only where 1252 is the
    // ANSI code page.
    EXPECT_EQ(std::string(context.text, context.length), "B\xC3\xBCro");
    EXPECT_EQ(std::string(community.text, community.length), "B\xFCro");
}

} // namespace
