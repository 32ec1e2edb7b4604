// The cryptography on Windows: CNG, loaded by full path from the system
// folder at the first use. bcrypt.dll is not linked: it does not exist on NT
// 5.x, where the library must still load and Get_PrinterIP still work.
//
// CNG has no SHA-224; Wine's CNG gives CFB with 8-bit feedback only and no
// BCRYPT_MESSAGE_BLOCK_LENGTH, so CFB-128 is composed here from single AES
// blocks in ECB mode (the mode of operation only, NIST SP 800-38A 6.3).
#include "snmp/usm_crypto.h"

#include <windows.h>

#include <bcrypt.h>

#include <cstring>
#include <type_traits>

namespace zephran {

namespace {

constexpr char kCngFileName[] = "\\bcrypt.dll";
constexpr std::size_t kHashProtocolCount = 7; // indexed by AuthProtocol

struct Cng {
    decltype(&::BCryptOpenAlgorithmProvider) open_algorithm = nullptr;
    decltype(&::BCryptCloseAlgorithmProvider) close_algorithm = nullptr;
    decltype(&::BCryptSetProperty) set_property = nullptr;
    decltype(&::BCryptCreateHash) create_hash = nullptr;
    decltype(&::BCryptHashData) hash_data = nullptr;
    decltype(&::BCryptFinishHash) finish_hash = nullptr;
    decltype(&::BCryptDestroyHash) destroy_hash = nullptr;
    decltype(&::BCryptGenerateSymmetricKey) generate_key = nullptr;
    decltype(&::BCryptEncrypt) encrypt = nullptr;
    decltype(&::BCryptDestroyKey) destroy_key = nullptr;
    decltype(&::BCryptGenRandom) gen_random = nullptr;
    BCRYPT_ALG_HANDLE hash[kHashProtocolCount] = {};
    BCRYPT_ALG_HANDLE hmac[kHashProtocolCount] = {};
    BCRYPT_ALG_HANDLE aes_ecb = nullptr;
    BCRYPT_ALG_HANDLE rng = nullptr;
    bool loaded = false;

    Cng() { Load(); }
    ~Cng() {
        if (!loaded)
            return;
        // The module's reference keeps bcrypt.dll loaded, so closing is safe
        // even while this library unloads.
        for (std::size_t i = 0; i < kHashProtocolCount; ++i) {
            if (hash[i] != nullptr)
                close_algorithm(hash[i], 0);
            if (hmac[i] != nullptr)
                close_algorithm(hmac[i], 0);
        }
        if (aes_ecb != nullptr)
            close_algorithm(aes_ecb, 0);
        if (rng != nullptr)
            close_algorithm(rng, 0);
    }
    Cng(const Cng&) = delete;
    Cng& operator=(const Cng&) = delete;

    void Load() {
        char path[MAX_PATH];
        const UINT n = GetSystemDirectoryA(path, MAX_PATH);
        if (n == 0 || n + sizeof kCngFileName > MAX_PATH)
            return;
        std::memcpy(path + n, kCngFileName, sizeof kCngFileName);
        HMODULE module = LoadLibraryExA(path, nullptr, 0);
        if (module == nullptr)
            return;
        bool all = true;
        auto find = [&](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(
                reinterpret_cast<void*>(GetProcAddress(module, name)));
            all = all && fn != nullptr;
        };
        find(open_algorithm, "BCryptOpenAlgorithmProvider");
        find(close_algorithm, "BCryptCloseAlgorithmProvider");
        find(set_property, "BCryptSetProperty");
        find(create_hash, "BCryptCreateHash");
        find(hash_data, "BCryptHashData");
        find(finish_hash, "BCryptFinishHash");
        find(destroy_hash, "BCryptDestroyHash");
        find(generate_key, "BCryptGenerateSymmetricKey");
        find(encrypt, "BCryptEncrypt");
        find(destroy_key, "BCryptDestroyKey");
        find(gen_random, "BCryptGenRandom");
        if (!all)
            return; // the module stays loaded; nothing of it is used
        loaded = true;

        static const wchar_t* const kNames[kHashProtocolCount] = {
            nullptr,
            BCRYPT_MD5_ALGORITHM,
            BCRYPT_SHA1_ALGORITHM,
            nullptr, // CNG has no SHA-224
            BCRYPT_SHA256_ALGORITHM,
            BCRYPT_SHA384_ALGORITHM,
            BCRYPT_SHA512_ALGORITHM,
        };
        for (std::size_t i = 0; i < kHashProtocolCount; ++i) {
            if (kNames[i] == nullptr)
                continue;
            if (open_algorithm(&hash[i], kNames[i], nullptr, 0) < 0)
                hash[i] = nullptr;
            if (open_algorithm(&hmac[i], kNames[i], nullptr, BCRYPT_ALG_HANDLE_HMAC_FLAG) < 0)
                hmac[i] = nullptr;
        }
        if (open_algorithm(&aes_ecb, BCRYPT_AES_ALGORITHM, nullptr, 0) < 0) {
            aes_ecb = nullptr;
        } else if (set_property(
                       aes_ecb, BCRYPT_CHAINING_MODE,
                       reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(BCRYPT_CHAIN_MODE_ECB)),
                       sizeof(BCRYPT_CHAIN_MODE_ECB), 0) < 0) {
            close_algorithm(aes_ecb, 0);
            aes_ecb = nullptr;
        }
        // A handle of its own: Vista and Server 2008 refuse the flag for the
        // system's preferred generator.
        if (open_algorithm(&rng, BCRYPT_RNG_ALGORITHM, nullptr, 0) < 0)
            rng = nullptr;
    }
};

// Loaded once, at the first use, and not changed afterwards.
const Cng& TheCng() {
    static const Cng cng;
    return cng;
}

// One hash or HMAC over `octets`; `algorithm` null when it cannot be had.
bool RunHash(const Cng& cng, BCRYPT_ALG_HANDLE algorithm, AuthProtocol protocol,
             const std::uint8_t* key, std::size_t key_length, const std::uint8_t* octets,
             std::size_t count, std::uint8_t* out) {
    if (!cng.loaded || algorithm == nullptr || key_length > MAXDWORD || count > MAXDWORD)
        return false;
    BCRYPT_HASH_HANDLE h = nullptr;
    if (cng.create_hash(algorithm, &h, nullptr, 0, const_cast<PUCHAR>(key),
                        static_cast<ULONG>(key_length), 0) < 0)
        return false;
    const bool ok =
        cng.hash_data(h, const_cast<PUCHAR>(octets), static_cast<ULONG>(count), 0) >= 0 &&
        cng.finish_hash(h, out, static_cast<ULONG>(DigestLength(protocol)), 0) >= 0;
    cng.destroy_hash(h);
    return ok;
}

} // namespace

bool CryptoAvailable() {
    return TheCng().loaded;
}

bool ComputeDigest(AuthProtocol protocol, const std::uint8_t* octets, std::size_t count,
                   std::uint8_t* digest) {
    const Cng& cng = TheCng();
    const auto i = static_cast<std::size_t>(protocol);
    return i < kHashProtocolCount &&
           RunHash(cng, cng.hash[i], protocol, nullptr, 0, octets, count, digest);
}

bool ComputeHmac(AuthProtocol protocol, const std::uint8_t* key, std::size_t key_length,
                 const std::uint8_t* octets, std::size_t count, std::uint8_t* mac) {
    const Cng& cng = TheCng();
    const auto i = static_cast<std::size_t>(protocol);
    return i < kHashProtocolCount &&
           RunHash(cng, cng.hmac[i], protocol, key, key_length, octets, count, mac);
}

bool AesCfb128(bool encrypt, const std::uint8_t (&key)[kAesKeyLength],
               const std::uint8_t (&iv)[kAesBlockLength], const std::uint8_t* in, std::size_t count,
               std::uint8_t* out) {
    const Cng& cng = TheCng();
    if (!cng.loaded || cng.aes_ecb == nullptr)
        return false;
    BCRYPT_KEY_HANDLE k = nullptr;
    if (cng.generate_key(cng.aes_ecb, &k, nullptr, 0, const_cast<PUCHAR>(key), kAesKeyLength, 0) <
        0)
        return false;
    // The input of each block's cipher is the previous ciphertext block (the
    // IV first); its output, cut to the block's length, is XORed in.
    std::uint8_t feedback[kAesBlockLength];
    std::memcpy(feedback, iv, kAesBlockLength);
    bool ok = true;
    for (std::size_t at = 0; at < count && ok; at += kAesBlockLength) {
        std::uint8_t stream[kAesBlockLength];
        ULONG n = 0;
        ok = cng.encrypt(k, feedback, kAesBlockLength, nullptr, nullptr, 0, stream, kAesBlockLength,
                         &n, 0) >= 0 &&
             n == kAesBlockLength;
        const std::size_t part = count - at < kAesBlockLength ? count - at : kAesBlockLength;
        for (std::size_t i = 0; ok && i < part; ++i) {
            const std::uint8_t c =
                encrypt ? static_cast<std::uint8_t>(in[at + i] ^ stream[i]) : in[at + i];
            out[at + i] = static_cast<std::uint8_t>(in[at + i] ^ stream[i]);
            feedback[i] = c;
        }
    }
    SecureZeroMemory(feedback, sizeof feedback);
    cng.destroy_key(k);
    return ok;
}

bool RandomOctets(std::uint8_t* out, std::size_t count) {
    const Cng& cng = TheCng();
    if (!cng.loaded || count > MAXDWORD)
        return false;
    if (cng.rng != nullptr)
        return cng.gen_random(cng.rng, out, static_cast<ULONG>(count), 0) >= 0;
    return cng.gen_random(nullptr, out, static_cast<ULONG>(count),
                          BCRYPT_USE_SYSTEM_PREFERRED_RNG) >= 0;
}

} // namespace zephran
