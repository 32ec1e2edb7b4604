#include "snmp/v3_settings.h"

#include <cctype>
#include <cstring>
#include <initializer_list>

namespace zephran {

namespace {

bool SameName(const char* text, std::size_t length, const char* name) {
    if (length != std::strlen(name))
        return false;
    for (std::size_t i = 0; i < length; ++i) {
        if (std::toupper(static_cast<unsigned char>(text[i])) != name[i])
            return false;
    }
    return true;
}

struct AuthName {
    const char* name;
    AuthProtocol protocol;
};

constexpr AuthName kAuthNames[] = {
    {"MD5", AuthProtocol::kMd5},
    {"SHA", AuthProtocol::kSha1},
    {"SHA-224", AuthProtocol::kSha224},
    {"SHA-256", AuthProtocol::kSha256},
    {"SHA-384", AuthProtocol::kSha384},
    {"SHA-512", AuthProtocol::kSha512},
    // As net-snmp's users type them.
    {"SHA224", AuthProtocol::kSha224},
    {"SHA256", AuthProtocol::kSha256},
    {"SHA384", AuthProtocol::kSha384},
    {"SHA512", AuthProtocol::kSha512},
};

// "NAME:PASSPHRASE": the name's length, and the passphrase copied out; false
// when there is no colon or the passphrase is not 8 to 128 octets.
bool SplitSecret(const SettingText& setting, std::size_t& name_length, std::uint8_t* passphrase,
                 std::size_t& passphrase_length) {
    const char* colon = static_cast<const char*>(std::memchr(setting.text, ':', setting.length));
    if (colon == nullptr)
        return false;
    name_length = static_cast<std::size_t>(colon - setting.text);
    passphrase_length = setting.length - name_length - 1;
    if (passphrase_length < kMinPassphraseLength || passphrase_length > kMaxPassphraseLength)
        return false;
    std::memcpy(passphrase, colon + 1, passphrase_length);
    return true;
}

} // namespace

AuthProtocol AuthProtocolNamed(const char* name, std::size_t length) {
    for (const AuthName& n : kAuthNames) {
        if (SameName(name, length, n.name))
            return n.protocol;
    }
    return AuthProtocol::kNone;
}

const char* AuthProtocolName(AuthProtocol protocol) {
    // The first name of each protocol is its own.
    for (const AuthName& n : kAuthNames) {
        if (n.protocol == protocol)
            return n.name;
    }
    return "";
}

bool IsPrivProtocolName(const char* name, std::size_t length) {
    return SameName(name, length, "AES") || SameName(name, length, "AES128");
}

V3SettingState V3SettingsFromTexts(const V3SettingTexts& texts, V3Settings& settings) {
    // An empty user is SNMPv1 too: set in the environment, it keeps the
    // registry's user out for that process (the tool's -v 1).
    if (!texts.user.present || (!texts.user.refused && texts.user.length == 0))
        return V3SettingState::kNotConfigured;
    // A reader keeps at most the longest usable text; a longer one is only
    // measured, never read.
    for (const SettingText* t : {&texts.user, &texts.auth, &texts.priv, &texts.context}) {
        if (t->present && (t->refused || t->length > kMaxV3SettingLength))
            return V3SettingState::kInvalid;
    }
    if (texts.user.length > kMaxUserNameLength)
        return V3SettingState::kInvalid;
    std::memcpy(settings.user, texts.user.text, texts.user.length);
    settings.user_length = texts.user.length;
    settings.level = SecurityLevel::kNoAuthNoPriv;

    if (texts.context.present) {
        if (texts.context.length > kMaxContextNameLength)
            return V3SettingState::kInvalid;
        std::memcpy(settings.context, texts.context.text, texts.context.length);
        settings.context_length = texts.context.length;
    }

    if (texts.priv.present && !texts.auth.present)
        return V3SettingState::kInvalid;
    if (texts.auth.present) {
        std::size_t name_length = 0;
        if (!SplitSecret(texts.auth, name_length, settings.auth_passphrase,
                         settings.auth_passphrase_length))
            return V3SettingState::kInvalid;
        settings.auth = AuthProtocolNamed(texts.auth.text, name_length);
        if (settings.auth == AuthProtocol::kNone)
            return V3SettingState::kInvalid;
        settings.level = SecurityLevel::kAuthNoPriv;
    }
    if (texts.priv.present) {
        std::size_t name_length = 0;
        if (!SplitSecret(texts.priv, name_length, settings.priv_passphrase,
                         settings.priv_passphrase_length) ||
            !IsPrivProtocolName(texts.priv.text, name_length))
            return V3SettingState::kInvalid;
        settings.priv = PrivProtocol::kAes128;
        settings.level = SecurityLevel::kAuthPriv;
    }
    return V3SettingState::kUsable;
}

} // namespace zephran
