#include "snmp/usm_keys.h"

#include <cstring>
#include <memory>
#include <new>

namespace zephran {

namespace {

constexpr std::size_t kExpandedPassphraseLength = 1048576;

} // namespace

bool PasswordToKey(AuthProtocol protocol, const std::uint8_t* passphrase, std::size_t length,
                   UsmKey& key) {
    const std::size_t digest_length = DigestLength(protocol);
    if (digest_length == 0 || passphrase == nullptr || length == 0)
        return false;
    std::unique_ptr<std::uint8_t[]> expanded(new (std::nothrow)
                                                 std::uint8_t[kExpandedPassphraseLength]);
    if (!expanded)
        return false;
    // The last copy is cut to fit: a passphrase of 10 octets goes in 104857 times, then its first
    // 6 octets fill the rest.
    for (std::size_t at = 0; at < kExpandedPassphraseLength; at += length) {
        const std::size_t part =
            kExpandedPassphraseLength - at < length ? kExpandedPassphraseLength - at : length;
        std::memcpy(expanded.get() + at, passphrase, part);
    }
    const bool ok = ComputeDigest(protocol, expanded.get(), kExpandedPassphraseLength, key.octets);
    WipeSecret(expanded.get(), kExpandedPassphraseLength);
    // Length 0 makes LocaliseKey refuse a key whose digest failed. The early returns above leave
    // `key` as it was.
    key.length = ok ? digest_length : 0;
    return ok;
}

bool LocaliseKey(AuthProtocol protocol, const UsmKey& key, const std::uint8_t* engine_id,
                 std::size_t engine_id_length, UsmKey& localised) {
    const std::size_t digest_length = DigestLength(protocol);
    if (digest_length == 0 || key.length != digest_length ||
        engine_id_length > kMaxEngineIdLength || (engine_id == nullptr && engine_id_length > 0))
        return false;
    std::uint8_t joined[2 * kMaxDigestLength + kMaxEngineIdLength];
    std::memcpy(joined, key.octets, digest_length);
    if (engine_id_length > 0)
        std::memcpy(joined + digest_length, engine_id, engine_id_length);
    // With SHA-256 and a 12-octet engine ID, the second copy starts at 44 and 76 octets are
    // digested.
    std::memcpy(joined + digest_length + engine_id_length, key.octets, digest_length);
    const bool ok =
        ComputeDigest(protocol, joined, 2 * digest_length + engine_id_length, localised.octets);
    WipeSecret(joined, sizeof joined);
    localised.length = ok ? digest_length : 0;
    return ok;
}

} // namespace zephran
