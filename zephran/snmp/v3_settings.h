// The SNMPv3 settings: where they live, and what makes them usable. Read
// afresh for every request, like the community: the environment first, then
// on Windows the registry values beside SnmpCommunity.
#ifndef ZEPHRAN_SNMP_V3_SETTINGS_H
#define ZEPHRAN_SNMP_V3_SETTINGS_H

#include "settings/setting_store.h"
#include "settings/setting_table.h"
#include "snmp/snmp_v3_codec.h"
#include "snmp/usm_keys.h"
#include "zephran/zephran.h"

#include <cstddef>

namespace zephran {

// "SHA-512", the longest protocol name.
inline constexpr std::size_t kMaxProtocolNameLength = 7;
// The protocols' names as messages list them. Each is taken in any case,
// the SHA-2 ones also without the hyphen ("SHA256") and AES also as
// "AES128", as net-snmp's users write them.
inline constexpr char kAuthProtocolNames[] = "MD5, SHA, SHA-224, SHA-256, SHA-384 or SHA-512";
inline constexpr char kPrivProtocolNames[] = "AES";
// The longest usable text of any of the four settings, "PROTOCOL:PASSPHRASE";
// a reader's buffer holds this and its terminator, and one octet more, so
// that a text too long is seen as such.
inline constexpr std::size_t kMaxV3SettingLength =
    kMaxProtocolNameLength + 1 + kMaxPassphraseLength;
inline constexpr std::size_t kV3SettingCapacity = kMaxV3SettingLength + 2;
static_assert(kV3SettingCapacity == kV3SettingTextCapacity);
static_assert(kMaxV3SettingLength >= kMaxUserNameLength);
static_assert(kMaxV3SettingLength >= kMaxContextNameLength);

// Each setting as read is a SettingText (settings/setting_store.h): UTF-8,
// on Windows converted from the system's UTF-16.

// What a request is sent with. Passphrases are wiped when it ends.
struct V3Settings {
    std::uint8_t user[kMaxUserNameLength] = {};
    std::size_t user_length = 0;
    SecurityLevel level = SecurityLevel::kNoAuthNoPriv;
    AuthProtocol auth = AuthProtocol::kNone;
    std::uint8_t auth_passphrase[kMaxPassphraseLength] = {};
    std::size_t auth_passphrase_length = 0;
    PrivProtocol priv = PrivProtocol::kNone;
    std::uint8_t priv_passphrase[kMaxPassphraseLength] = {};
    std::size_t priv_passphrase_length = 0;
    std::uint8_t context[kMaxContextNameLength] = {};
    std::size_t context_length = 0;
    // With V3SettingState::kInvalid: ZEPHRAN_V3_SETTING_DETAIL(setting, fault).
    std::int32_t invalid_detail = 0;

    V3Settings() = default;
    V3Settings(const V3Settings&) = delete;
    V3Settings& operator=(const V3Settings&) = delete;
    ~V3Settings() {
        WipeSecret(auth_passphrase, sizeof auth_passphrase);
        WipeSecret(priv_passphrase, sizeof priv_passphrase);
    }
};

enum class V3SettingState {
    kNotConfigured, // no user: SNMPv1
    kUsable,
    kInvalid, // nothing may be sent
};

struct V3SettingTexts {
    SettingText user;
    SettingText auth;
    SettingText priv;
    SettingText context;
};

// The authentication protocol `length` octets of `name` stand for; kNone
// when they name none.
AuthProtocol AuthProtocolNamed(const char* name, std::size_t length);

// Whether `length` octets of `name` name AES-128, the one privacy protocol.
bool IsPrivProtocolName(const char* name, std::size_t length);

// The protocol's own name ("SHA-256"), which every version of the library
// takes; "" for kNone.
const char* AuthProtocolName(AuthProtocol protocol);

// Checks the four texts: a user of 1 to 32 octets; authentication as
// MD5|SHA|SHA-224|SHA-256|SHA-384|SHA-512:PASSPHRASE and privacy as
// AES:PASSPHRASE (the names as above, split at the first colon), each
// passphrase of 8 to 128 octets; privacy only with authentication; a context
// of up to 32 octets. Without a user, or with an empty one, nothing else is
// looked at: SNMPv1. An invalid one leaves which and why in
// `settings.invalid_detail`.
V3SettingState V3SettingsFromTexts(const V3SettingTexts& texts, V3Settings& settings);

// Reads the four settings from their places. A text longer than
// kMaxV3SettingLength keeps its length but not all of its octets.
void ReadV3SettingTexts(V3SettingTexts& texts);

} // namespace zephran

#endif
