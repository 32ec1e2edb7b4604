// Keys from passphrases (RFC 3414 A.2, RFC 7860 for SHA-2) and their
// localisation to one engine (RFC 3414 2.6).
#ifndef ZEPHRAN_SNMP_USM_KEYS_H
#define ZEPHRAN_SNMP_USM_KEYS_H

#include "settings/wipe_secret.h"
#include "snmp/usm_crypto.h"

#include <cstddef>
#include <cstdint>

namespace zephran {

inline constexpr std::size_t kMinPassphraseLength = 8;
inline constexpr std::size_t kMaxPassphraseLength = 128;
// RFC 3411's snmpEngineID: 5 to 32 octets (a discovery request carries none).
inline constexpr std::size_t kMaxEngineIdLength = 32;

// A key of any of the protocols; `length` octets of `octets` are used.
struct UsmKey {
    std::uint8_t octets[kMaxDigestLength] = {};
    std::size_t length = 0;
};

// Ku: the protocol's digest of 1,048,576 octets of the passphrase repeated.
// false when the cryptography or the working memory cannot be had.
bool PasswordToKey(AuthProtocol protocol, const std::uint8_t* passphrase, std::size_t length,
                   UsmKey& key);

// Kul = H(Ku | engine ID | Ku). `engine_id_length` is at most
// kMaxEngineIdLength.
bool LocaliseKey(AuthProtocol protocol, const UsmKey& key, const std::uint8_t* engine_id,
                 std::size_t engine_id_length, UsmKey& localised);

} // namespace zephran

#endif
