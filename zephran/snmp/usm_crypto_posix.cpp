// The cryptography on POSIX systems: OpenSSL 3's libcrypto.
#include "snmp/usm_crypto.h"

#include <openssl/evp.h>
#include <openssl/core_names.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <climits>
#include <memory>

namespace zephran {

namespace {

// One slot per enumerator, from kNone = 0 to kSha512 = 6, so a protocol's value is its index in
// both tables below. A protocol added after kSha512 needs this count moved and a row in kNames.
inline constexpr std::size_t kAuthProtocolCount =
    static_cast<std::size_t>(AuthProtocol::kSha512) + 1;

// OpenSSL 3 looks an algorithm up by name, under a lock, at every use of
// EVP_sha256() and the like; fetched once, the per-call cost is the
// cryptography's own. Kept for the process and only read after their
// creation.
struct Algorithms {
    EVP_MD* digests[kAuthProtocolCount] = {};
    EVP_MAC_CTX* hmacs[kAuthProtocolCount] = {}; // keyless, each with its digest
    EVP_CIPHER* aes_cfb = nullptr;

    Algorithms() {
        struct Name {
            AuthProtocol protocol;
            const char* digest;
        };
        // kNone has no row, so slot 0 stays null in both tables; a lookup that lands there makes
        // the caller return false.
        static constexpr Name kNames[] = {
            {AuthProtocol::kMd5, "MD5"},         {AuthProtocol::kSha1, "SHA1"},
            {AuthProtocol::kSha224, "SHA2-224"}, {AuthProtocol::kSha256, "SHA2-256"},
            {AuthProtocol::kSha384, "SHA2-384"}, {AuthProtocol::kSha512, "SHA2-512"},
        };
        EVP_MAC* hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
        for (const Name& n : kNames) {
            const auto i = static_cast<std::size_t>(n.protocol);
            digests[i] = EVP_MD_fetch(nullptr, n.digest, nullptr);
            // A failed fetch costs only what depends on it: without HMAC the digests are still
            // filled in, and without one digest the others still get their contexts.
            if (hmac == nullptr || digests[i] == nullptr)
                continue;
            EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(hmac);
            OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST,
                                                                    const_cast<char*>(n.digest), 0),
                                   OSSL_PARAM_construct_end()};
            if (ctx != nullptr && EVP_MAC_CTX_set_params(ctx, params) == 1)
                hmacs[i] = ctx;
            else
                EVP_MAC_CTX_free(ctx);
        }
        EVP_MAC_free(hmac); // the contexts hold their own reference
        aes_cfb = EVP_CIPHER_fetch(nullptr, "AES-128-CFB", nullptr);
    }
};

// Built by the first caller; C++ makes other threads wait until the static is complete. Algorithms
// has no destructor, so the fetched objects are not released at exit.
const Algorithms& TheAlgorithms() {
    static const Algorithms algorithms;
    return algorithms;
}

// Values outside the enumeration share slot 0 with kNone: 9 gives 0, a null entry, rather than a
// read past the table.
std::size_t IndexOf(AuthProtocol protocol) {
    const auto i = static_cast<std::size_t>(protocol);
    return protocol == AuthProtocol::kNone || i >= kAuthProtocolCount ? 0 : i;
}

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

struct MacContextFree {
    void operator()(EVP_MAC_CTX* c) const { EVP_MAC_CTX_free(c); }
};

} // namespace

bool CryptoAvailable() {
    return true;
}

bool ComputeDigest(AuthProtocol protocol, const std::uint8_t* octets, std::size_t count,
                   std::uint8_t* digest) {
    const EVP_MD* md = TheAlgorithms().digests[IndexOf(protocol)];
    unsigned int n = 0;
    // The length check ties OpenSSL's result to the size table: SHA-256 must report 32 octets.
    return md != nullptr && EVP_Digest(octets, count, digest, &n, md, nullptr) == 1 &&
           n == DigestLength(protocol);
}

bool ComputeHmac(AuthProtocol protocol, const std::uint8_t* key, std::size_t key_length,
                 const std::uint8_t* octets, std::size_t count, std::uint8_t* mac) {
    const EVP_MAC_CTX* keyless = TheAlgorithms().hmacs[IndexOf(protocol)];
    if (keyless == nullptr)
        return false;
    // A copy of the keyless context carries its digest without a look-up.
    std::unique_ptr<EVP_MAC_CTX, MacContextFree> ctx(EVP_MAC_CTX_dup(keyless));
    std::size_t n = 0;
    // The null parameters leave the copied digest in place; only the key is new. kMaxDigestLength
    // is the room promised to OpenSSL, so `mac` must take the whole digest, 32 octets for SHA-256,
    // not the 24 of MacLength.
    return ctx && EVP_MAC_init(ctx.get(), key, key_length, nullptr) == 1 &&
           EVP_MAC_update(ctx.get(), octets, count) == 1 &&
           EVP_MAC_final(ctx.get(), mac, &n, kMaxDigestLength) == 1 && n == DigestLength(protocol);
}

bool AesCfb128(bool encrypt, const std::uint8_t (&key)[kAesKeyLength],
               const std::uint8_t (&iv)[kAesBlockLength], const std::uint8_t* in, std::size_t count,
               std::uint8_t* out) {
    // EVP_CipherUpdate takes its length as an int, so a larger count would be changed by the cast.
    if (count > INT_MAX)
        return false;
    const EVP_CIPHER* cipher = TheAlgorithms().aes_cfb;
    std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> ctx(EVP_CIPHER_CTX_new());
    int n = 0;
    // CFB works as a stream, without padding: 20 octets in give 20 out at once, so no final call
    // is needed.
    return cipher != nullptr && ctx &&
           EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key, iv, encrypt ? 1 : 0) == 1 &&
           EVP_CipherUpdate(ctx.get(), out, &n, in, static_cast<int>(count)) == 1 &&
           static_cast<std::size_t>(n) == count;
}

bool RandomOctets(std::uint8_t* out, std::size_t count) {
    // RAND_bytes reports failure as 0 or -1, hence the comparison with 1.
    return count <= INT_MAX && RAND_bytes(out, static_cast<int>(count)) == 1;
}

} // namespace zephran
