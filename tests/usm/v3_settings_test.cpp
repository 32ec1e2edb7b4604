// Which SNMPv3 settings can be used, and what a request is sent with.
#include "snmp/v3_settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

using namespace zephran;

namespace {

using Text = std::optional<std::string>;
// Unset and empty are different inputs: this one gives present = false, while "" gives present =
// true with length 0. For authentication the first is accepted and the second refused.
const Text kUnset = std::nullopt;

// Fills one setting the way a reader would hand it over. An unset text only clears the present
// flag; length and text keep the values they were constructed with.
void Put(SettingText& setting, const Text& text) {
    setting.present = text.has_value();
    if (!text)
        return;
    // The length is the full size even when the copy below is cut to kV3SettingCapacity - 1
    // octets. "SHA:" with 5000 octets therefore reports 5004, so the cut text cannot pass for a
    // shorter, complete one.
    setting.length = text->size();
    std::memcpy(setting.text, text->data(), std::min(text->size(), kV3SettingCapacity - 1));
}

// Builds fresh texts on each call, so nothing carries over from one case to the next; the caller's
// settings receive the result.
V3SettingState Check(const Text& user, const Text& auth, const Text& priv, const Text& context,
                     V3Settings& settings) {
    V3SettingTexts texts;
    Put(texts.user, user);
    Put(texts.auth, auth);
    Put(texts.priv, priv);
    Put(texts.context, context);
    return V3SettingsFromTexts(texts, settings);
}

std::string Passphrase(std::size_t n) {
    return std::string(n, 'p');
}

TEST(V3Settings, UnusableSettingsAreRefusedSayingWhichAndWhy) {
    struct Case {
        const char* why;
        Text user, auth, priv, context;
        int detail; // reason 19's
    };
    const Case cases[] = {
        {"a user of 33 octets", std::string(33, 'u'), kUnset, kUnset, kUnset, 104},
        {"an unknown protocol", "admin", "SHA-3:" + Passphrase(8), kUnset, kUnset, 205},
        {"DES privacy", "admin", "SHA:" + Passphrase(8), "DES:" + Passphrase(8), kUnset, 305},
        {"a hyphen too many", "admin", "SHA--256:" + Passphrase(8), kUnset, kUnset, 205},
        {"AES-192", "admin", "SHA:" + Passphrase(8), "AES192:" + Passphrase(8), kUnset, 305},
        {"no colon", "admin", "SHA" + Passphrase(8), kUnset, kUnset, 205},
        {"an empty authentication", "admin", "", kUnset, kUnset, 205},
        {"a passphrase of 7 octets", "admin", "MD5:" + Passphrase(7), kUnset, kUnset, 204},
        {"a passphrase of 129 octets", "admin", "MD5:" + Passphrase(129), kUnset, kUnset, 204},
        {"a privacy passphrase of 7 octets", "admin", "MD5:" + Passphrase(8),
         "AES:" + Passphrase(7), kUnset, 304},
        {"privacy without authentication", "admin", kUnset, "AES:" + Passphrase(8), kUnset, 306},
        {"a context of 33 octets", "admin", kUnset, kUnset, std::string(33, 'c'), 404},
        {"a text far longer than any reader keeps", "admin", "SHA:" + Passphrase(5000), kUnset,
         kUnset, 204},
        // The limits count UTF-8 octets: 3 characters of 3 octets are too
        // few, 43 of them too many.
        {"7 octets in 5 characters", "admin",
         "SHA:ab\xE2\x82\xAC"
         "cd",
         kUnset, kUnset, 204},
        {"129 octets in 43 characters", "admin",
         "SHA:" +
             [] {
                 std::string s;
                 for (int i = 0; i < 43; ++i)
                     s += "\xE3\x83\x91";
                 return s;
             }(),
         kUnset, kUnset, 204},
    };
    for (const Case& c : cases) {
        V3Settings s;
        EXPECT_EQ(Check(c.user, c.auth, c.priv, c.context, s), V3SettingState::kInvalid) << c.why;
        EXPECT_EQ(s.invalid_detail, c.detail) << c.why;
        EXPECT_EQ(s.invalid_detail, ZEPHRAN_V3_SETTING_DETAIL(c.detail / 100, c.detail % 100));
    }
    // A text the platform refused keeps the platform's reason.
    V3SettingTexts texts;
    Put(texts.user, "admin");
    Put(texts.auth, "SHA:" + Passphrase(8));
    texts.auth.refused = ZEPHRAN_V3_FAULT_PLAIN_TEXT;
    V3Settings s;
    EXPECT_EQ(V3SettingsFromTexts(texts, s), V3SettingState::kInvalid);
    EXPECT_EQ(s.invalid_detail,
              ZEPHRAN_V3_SETTING_DETAIL(ZEPHRAN_V3_SETTING_AUTH, ZEPHRAN_V3_FAULT_PLAIN_TEXT));
}

TEST(V3Settings, APassphraseOfNineUtf8OctetsInThreeCharactersIsUsable) {
    V3Settings s;
    ASSERT_EQ(Check("admin", "SHA:\xE3\x83\x91\xE3\x82\xB9\xE3\x83\xAF", kUnset, kUnset, s),
              V3SettingState::kUsable);
    EXPECT_EQ(s.auth_passphrase_length, 9u);
}

TEST(V3Settings, WithoutAUserOrWithAnEmptyOneRequestsStaySnmpV1) {
    V3Settings s;
    // Everything but the user is usable here, so the missing user alone must decide, and the
    // result is kNotConfigured rather than kInvalid.
    EXPECT_EQ(Check(kUnset, "SHA:" + Passphrase(8), "AES:" + Passphrase(8), "ctx", s),
              V3SettingState::kNotConfigured);
    EXPECT_EQ(Check(kUnset, kUnset, kUnset, kUnset, s), V3SettingState::kNotConfigured);
    // An empty user is no user, whatever else is set.
    EXPECT_EQ(Check("", "SHA:" + Passphrase(8), kUnset, kUnset, s), V3SettingState::kNotConfigured);
}

TEST(V3Settings, TheLevelFollowsFromWhatIsSet) {
    struct Case {
        Text auth, priv;
        SecurityLevel level;
        AuthProtocol protocol;
    };
    const Case cases[] = {
        {kUnset, kUnset, SecurityLevel::kNoAuthNoPriv, AuthProtocol::kNone},
        {"MD5:" + Passphrase(8), kUnset, SecurityLevel::kAuthNoPriv, AuthProtocol::kMd5},
        {"sha:" + Passphrase(128), kUnset, SecurityLevel::kAuthNoPriv, AuthProtocol::kSha1},
        {"SHA-224:" + Passphrase(8), "AES:" + Passphrase(8), SecurityLevel::kAuthPriv,
         AuthProtocol::kSha224},
        {"SHA-256:" + Passphrase(8), "aes:" + Passphrase(128), SecurityLevel::kAuthPriv,
         AuthProtocol::kSha256},
        {"SHA-384:" + Passphrase(20), kUnset, SecurityLevel::kAuthNoPriv, AuthProtocol::kSha384},
        {"SHA-512:" + Passphrase(20), kUnset, SecurityLevel::kAuthNoPriv, AuthProtocol::kSha512},
        // The spellings net-snmp's users type.
        {"SHA224:" + Passphrase(8), kUnset, SecurityLevel::kAuthNoPriv, AuthProtocol::kSha224},
        {"SHA256:" + Passphrase(8), "AES128:" + Passphrase(8), SecurityLevel::kAuthPriv,
         AuthProtocol::kSha256},
        {"sha384:" + Passphrase(8), "aes128:" + Passphrase(8), SecurityLevel::kAuthPriv,
         AuthProtocol::kSha384},
        {"Sha512:" + Passphrase(8), kUnset, SecurityLevel::kAuthNoPriv, AuthProtocol::kSha512},
    };
    for (const Case& c : cases) {
        V3Settings s;
        ASSERT_EQ(Check("admin", c.auth, c.priv, kUnset, s), V3SettingState::kUsable);
        EXPECT_EQ(s.level, c.level);
        EXPECT_EQ(s.auth, c.protocol);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.user), s.user_length), "admin");
    }
}

TEST(V3Settings, PassphrasesSplitAtTheFirstColon) {
    V3Settings s;
    // "SHA-256:pass:with:colons" leaves 16 octets after its first colon, and "AES::leading colon"
    // leaves 14, the second colon included. User and context are at their longest accepted length,
    // 32.
    ASSERT_EQ(Check(std::string(32, 'u'), "SHA-256:pass:with:colons", "AES::leading colon",
                    std::string(32, 'c'), s),
              V3SettingState::kUsable);
    EXPECT_EQ(
        std::string(reinterpret_cast<const char*>(s.auth_passphrase), s.auth_passphrase_length),
        "pass:with:colons");
    EXPECT_EQ(
        std::string(reinterpret_cast<const char*>(s.priv_passphrase), s.priv_passphrase_length),
        ":leading colon");
    EXPECT_EQ(s.priv, PrivProtocol::kAes128);
    EXPECT_EQ(s.user_length, 32u);
    EXPECT_EQ(s.context_length, 32u);
}

} // namespace
