#include "snmp/v3_settings.h"

#include <cctype>
#include <cstring>
#include <initializer_list>

namespace zephran {

namespace {

// Only `text` is raised to upper case, so `name` must already be in it. Comparing lengths first
// keeps "SHA" from matching "SHA-256" and means `text` needs no terminator at the name's end.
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

// "NAME:PASSPHRASE": the name's length, and the passphrase copied out; else
// the fault: no colon, or a passphrase not 8 to 128 octets.
int SplitSecret(const SettingText& setting, std::size_t& name_length, std::uint8_t* passphrase,
                std::size_t& passphrase_length) {
    const char* colon = static_cast<const char*>(std::memchr(setting.text, ':', setting.length));
    if (colon == nullptr)
        return ZEPHRAN_V3_FAULT_FORM;
    name_length = static_cast<std::size_t>(colon - setting.text);
    passphrase_length = setting.length - name_length - 1;
    if (passphrase_length < kMinPassphraseLength || passphrase_length > kMaxPassphraseLength)
        return ZEPHRAN_V3_FAULT_RANGE;
    std::memcpy(passphrase, colon + 1, passphrase_length);
    return 0;
}

V3SettingState Refuse(V3Settings& settings, ZephranV3Setting setting, int fault) {
    settings.invalid_detail = ZEPHRAN_V3_SETTING_DETAIL(setting, fault);
    return V3SettingState::kInvalid;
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
    const struct {
        const SettingText& text;
        ZephranV3Setting setting;
    } all[] = {{texts.user, ZEPHRAN_V3_SETTING_USER},
               {texts.auth, ZEPHRAN_V3_SETTING_AUTH},
               {texts.priv, ZEPHRAN_V3_SETTING_PRIV},
               {texts.context, ZEPHRAN_V3_SETTING_CONTEXT}};
    for (const auto& t : all) {
        if (t.text.present && t.text.refused != 0)
            return Refuse(settings, t.setting, t.text.refused);
        if (t.text.present && t.text.length > kMaxV3SettingLength)
            return Refuse(settings, t.setting, ZEPHRAN_V3_FAULT_RANGE);
    }
    if (texts.user.length > kMaxUserNameLength)
        return Refuse(settings, ZEPHRAN_V3_SETTING_USER, ZEPHRAN_V3_FAULT_RANGE);
    std::memcpy(settings.user, texts.user.text, texts.user.length);
    settings.user_length = texts.user.length;
    settings.level = SecurityLevel::kNoAuthNoPriv;

    if (texts.context.present) {
        if (texts.context.length > kMaxContextNameLength)
            return Refuse(settings, ZEPHRAN_V3_SETTING_CONTEXT, ZEPHRAN_V3_FAULT_RANGE);
        std::memcpy(settings.context, texts.context.text, texts.context.length);
        settings.context_length = texts.context.length;
    }

    if (texts.priv.present && !texts.auth.present)
        return Refuse(settings, ZEPHRAN_V3_SETTING_PRIV, ZEPHRAN_V3_FAULT_NO_AUTH);
    if (texts.auth.present) {
        std::size_t name_length = 0;
        if (const int fault = SplitSecret(texts.auth, name_length, settings.auth_passphrase,
                                          settings.auth_passphrase_length))
            return Refuse(settings, ZEPHRAN_V3_SETTING_AUTH, fault);
        settings.auth = AuthProtocolNamed(texts.auth.text, name_length);
        if (settings.auth == AuthProtocol::kNone)
            return Refuse(settings, ZEPHRAN_V3_SETTING_AUTH, ZEPHRAN_V3_FAULT_FORM);
        settings.level = SecurityLevel::kAuthNoPriv;
    }
    if (texts.priv.present) {
        std::size_t name_length = 0;
        if (const int fault = SplitSecret(texts.priv, name_length, settings.priv_passphrase,
                                          settings.priv_passphrase_length))
            return Refuse(settings, ZEPHRAN_V3_SETTING_PRIV, fault);
        if (!IsPrivProtocolName(texts.priv.text, name_length))
            return Refuse(settings, ZEPHRAN_V3_SETTING_PRIV, ZEPHRAN_V3_FAULT_FORM);
        settings.priv = PrivProtocol::kAes128;
        settings.level = SecurityLevel::kAuthPriv;
    }
    return V3SettingState::kUsable;
}

} // namespace zephran
