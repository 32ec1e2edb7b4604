// The cryptography on POSIX systems: OpenSSL 3's libcrypto.
#include "snmp/usm_crypto.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <climits>
#include <memory>

namespace zephran {

namespace {

const EVP_MD* DigestOf(AuthProtocol protocol) {
    switch (protocol) {
    case AuthProtocol::kNone:
        return nullptr;
    case AuthProtocol::kMd5:
        return EVP_md5();
    case AuthProtocol::kSha1:
        return EVP_sha1();
    case AuthProtocol::kSha224:
        return EVP_sha224();
    case AuthProtocol::kSha256:
        return EVP_sha256();
    case AuthProtocol::kSha384:
        return EVP_sha384();
    case AuthProtocol::kSha512:
        return EVP_sha512();
    }
    return nullptr;
}

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

} // namespace

bool CryptoAvailable() {
    return true;
}

bool ComputeDigest(AuthProtocol protocol, const std::uint8_t* octets, std::size_t count,
                   std::uint8_t* digest) {
    const EVP_MD* md = DigestOf(protocol);
    unsigned int n = 0;
    return md != nullptr && EVP_Digest(octets, count, digest, &n, md, nullptr) == 1 &&
           n == DigestLength(protocol);
}

bool ComputeHmac(AuthProtocol protocol, const std::uint8_t* key, std::size_t key_length,
                 const std::uint8_t* octets, std::size_t count, std::uint8_t* mac) {
    const EVP_MD* md = DigestOf(protocol);
    unsigned int n = 0;
    if (md == nullptr || key_length > INT_MAX)
        return false;
    return HMAC(md, key, static_cast<int>(key_length), octets, count, mac, &n) != nullptr &&
           n == DigestLength(protocol);
}

bool AesCfb128(bool encrypt, const std::uint8_t (&key)[kAesKeyLength],
               const std::uint8_t (&iv)[kAesBlockLength], const std::uint8_t* in, std::size_t count,
               std::uint8_t* out) {
    if (count > INT_MAX)
        return false;
    std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> ctx(EVP_CIPHER_CTX_new());
    int n = 0;
    return ctx &&
           EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cfb128(), nullptr, key, iv, encrypt ? 1 : 0) ==
               1 &&
           EVP_CipherUpdate(ctx.get(), out, &n, in, static_cast<int>(count)) == 1 &&
           static_cast<std::size_t>(n) == count;
}

bool RandomOctets(std::uint8_t* out, std::size_t count) {
    return count <= INT_MAX && RAND_bytes(out, static_cast<int>(count)) == 1;
}

} // namespace zephran
