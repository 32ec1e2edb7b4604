// The cryptography the User-based Security Model needs (RFC 3414, 3826,
// 7860), taken from the platform: libcrypto on POSIX systems, CNG on Windows.
// Nothing here is a cipher or a hash of our own.
#ifndef ZEPHRAN_SNMP_USM_CRYPTO_H
#define ZEPHRAN_SNMP_USM_CRYPTO_H

#include <cstddef>
#include <cstdint>

namespace zephran {

enum class AuthProtocol : std::uint8_t { kNone, kMd5, kSha1, kSha224, kSha256, kSha384, kSha512 };
enum class PrivProtocol : std::uint8_t { kNone, kAes128 };

// Longest digest of the hashes above (SHA-512).
inline constexpr std::size_t kMaxDigestLength = 64;
inline constexpr std::size_t kAesKeyLength = 16;
inline constexpr std::size_t kAesBlockLength = 16;

// Octets of the protocol's digest; 0 for kNone.
std::size_t DigestLength(AuthProtocol protocol);

// Octets of the protocol's msgAuthenticationParameters: the HMAC truncated
// to 12 octets for MD5 and SHA-1 (RFC 3414), to 16/24/32/48 for SHA-224..512
// (RFC 7860). 0 for kNone.
std::size_t MacLength(AuthProtocol protocol);

// Platform: whether the cryptography can be had at all (on Windows it is
// loaded at the first use; systems without CNG have none).
bool CryptoAvailable();

// Platform: the protocol's digest of `count` octets into `digest`
// (DigestLength octets). false when the cryptography cannot be had.
bool ComputeDigest(AuthProtocol protocol, const std::uint8_t* octets, std::size_t count,
                   std::uint8_t* digest);

// Platform: the protocol's HMAC (the whole digest, not truncated).
bool ComputeHmac(AuthProtocol protocol, const std::uint8_t* key, std::size_t key_length,
                 const std::uint8_t* octets, std::size_t count, std::uint8_t* mac);

// Platform: AES-128 in CFB mode with 128-bit feedback, any length (the last
// block may be partial). `in` and `out` may be the same buffer.
bool AesCfb128(bool encrypt, const std::uint8_t (&key)[kAesKeyLength],
               const std::uint8_t (&iv)[kAesBlockLength], const std::uint8_t* in, std::size_t count,
               std::uint8_t* out);

// Platform: `count` octets from the system's cryptographic random source.
bool RandomOctets(std::uint8_t* out, std::size_t count);

} // namespace zephran

#endif
