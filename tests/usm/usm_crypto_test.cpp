// The platform's cryptography against the published vectors: RFC 2202 and
// RFC 4231 HMACs, NIST SP 800-38A CFB-128, and the keys of RFC 3414 A.3 and
// of net-snmp for SHA-2 (netsnmp_keys_test.cpp checks them against
// net-snmp natively). The same table runs natively and under Wine.
#include "snmp/usm_crypto.h"
#include "snmp/usm_keys.h"
#include "usm/usm_test_support.h"

#include <gtest/gtest.h>

#include <set>

using namespace zephran;
using namespace zephran_test;

namespace {

// Windows' CNG has no SHA-224; the build says whether this platform has it.
constexpr bool kHasSha224 = ZEPHRAN_PLATFORM_HAS_SHA224 != 0;

// Only SHA-224 depends on the platform. The tests use this to choose between expecting the right
// octets and expecting a refusal, so a missing protocol is still tested, not skipped.
bool Available(AuthProtocol p) {
    return p != AuthProtocol::kSha224 || kHasSha224;
}

// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// a protocol is added. kNone leaves the switch and gets the text after it.
const char* Name(AuthProtocol p) {
    switch (p) {
    case AuthProtocol::kMd5:
        return "MD5";
    case AuthProtocol::kSha1:
        return "SHA-1";
    case AuthProtocol::kSha224:
        return "SHA-224";
    case AuthProtocol::kSha256:
        return "SHA-256";
    case AuthProtocol::kSha384:
        return "SHA-384";
    case AuthProtocol::kSha512:
        return "SHA-512";
    case AuthProtocol::kNone:
        break;
    }
    return "none";
}

// One vector: mac is the whole, untruncated HMAC in lower-case hex, because it is compared with
// what ToHex writes.
struct HmacCase {
    AuthProtocol protocol;
    Bytes key;
    Bytes data;
    const char* mac;
};

const std::string kJefeData = "what do ya want for nothing?";
const std::string kLargeKeyData = "Test Using Larger Than Block-Size Key - Hash Key First";

// Builds the table on each call. The keys cover three situations: about as long as a digest, much
// shorter than one ("Jefe", 4 octets), and longer than the hash's block, where HMAC must hash the
// key first.
std::vector<HmacCase> HmacCases() {
    using P = AuthProtocol;
    const Bytes hi = FromText("Hi There");
    const Bytes jefe = FromText("Jefe");
    const Bytes what = FromText(kJefeData);
    // Goes with the keys longer than a block: 80 octets exceed the 64-octet block of MD5 and
    // SHA-1, and 131 exceed the 128-octet block of SHA-384 and SHA-512 as well as the 64 of the
    // smaller SHA-2 hashes.
    const Bytes large = FromText(kLargeKeyData);
    return {
        // RFC 2202 cases 1, 2, 3 and 6.
        {P::kMd5, Bytes(16, 0x0b), hi, "9294727a3638bb1c13f48ef8158bfc9d"},
        {P::kMd5, jefe, what, "750c783e6ab0b503eaa86e310a5db738"},
        {P::kMd5, Bytes(16, 0xaa), Bytes(50, 0xdd), "56be34521d144c88dbb8c733f0e8b3f6"},
        {P::kMd5, Bytes(80, 0xaa), large, "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
        {P::kSha1, Bytes(20, 0x0b), hi, "b617318655057264e28bc0b6fb378c8ef146be00"},
        {P::kSha1, jefe, what, "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {P::kSha1, Bytes(20, 0xaa), Bytes(50, 0xdd), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
        {P::kSha1, Bytes(80, 0xaa), large, "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
        // RFC 4231 cases 1, 2 and 6 (a key longer than the block).
        {P::kSha224, Bytes(20, 0x0b), hi,
         "896fb1128abbdf196832107cd49df33f47b4b1169912ba4f53684b22"},
        {P::kSha256, Bytes(20, 0x0b), hi,
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {P::kSha384, Bytes(20, 0x0b), hi,
         "afd03944d84895626b0825f4ab46907f15f9dadbe4101ec682aa034c7cebc59cfaea9ea9076ede7f4af152e8"
         "b2fa9cb6"},
        {P::kSha512, Bytes(20, 0x0b), hi,
         "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cdedaa833b7d6b8a702038b274e"
         "aea3f4e4be9d914eeb61f1702e696c203a126854"},
        {P::kSha224, jefe, what, "a30e01098bc6dbbf45690f3a7e9e6d0f8bbea2a39e6148008fd05e44"},
        {P::kSha256, jefe, what,
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {P::kSha384, jefe, what,
         "af45d2e376484031617f78d2b58a6b1b9c7ef464f5a01b47e42ec3736322445e8e2240ca5e69e2c78b3239ec"
         "fab21649"},
        {P::kSha512, jefe, what,
         "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f65"
         "f8f0e6fdcaeab1a34d4a6b4b636e070a38bce737"},
        {P::kSha224, Bytes(131, 0xaa), large,
         "95e9a0db962095adaebe9b2d6f0dbce2d499f112f2d2b7273fa6870e"},
        {P::kSha256, Bytes(131, 0xaa), large,
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {P::kSha384, Bytes(131, 0xaa), large,
         "4ece084485813e9088d2c63a041bc5b44f9ef1012a2b588f3cd11f05033ac4c60c2ef6ab4030fe8296248df1"
         "63f44952"},
        {P::kSha512, Bytes(131, 0xaa), large,
         "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f3526b56d037e05f2598bd0fd221"
         "5d6a1e5295e64f73f63f0aec8b915a985d786598"},
    };
}

TEST(UsmCrypto, TheCryptographyCanBeHad) {
    EXPECT_TRUE(CryptoAvailable());
}

TEST(UsmCrypto, HmacsMatchTheRfcVectors) {
    for (const HmacCase& c : HmacCases()) {
        SCOPED_TRACE(std::string(Name(c.protocol)) + " key of " + std::to_string(c.key.size()));
        // Sized for the longest digest, so that one array serves every protocol; only the first
        // DigestLength octets are compared.
        std::uint8_t mac[kMaxDigestLength] = {};
        const bool ok =
            ComputeHmac(c.protocol, c.key.data(), c.key.size(), c.data.data(), c.data.size(), mac);
        if (!Available(c.protocol)) {
            EXPECT_FALSE(ok) << "a protocol the platform lacks must fail, not give octets";
            // The rest of the table must still run on a platform without SHA-224.
            continue;
        }
        ASSERT_TRUE(ok);
        EXPECT_EQ(ToHex(mac, DigestLength(c.protocol)), c.mac);
    }
}

// Keeps two lengths apart that are easily confused: the digest, which is also the length of a key,
// and the shorter MAC that a message carries. For SHA-256 a digest of 32 octets is cut to a MAC of
// 24. The lengths are asked for without Available, so they must be right for SHA-224 even where it
// cannot be computed.
TEST(UsmCrypto, DigestAndMacLengthsFollowTheProtocols) {
    struct Row {
        AuthProtocol protocol;
        std::size_t digest, mac;
    };
    const Row rows[] = {{AuthProtocol::kMd5, 16, 12},    {AuthProtocol::kSha1, 20, 12},
                        {AuthProtocol::kSha224, 28, 16}, {AuthProtocol::kSha256, 32, 24},
                        {AuthProtocol::kSha384, 48, 32}, {AuthProtocol::kSha512, 64, 48},
                        {AuthProtocol::kNone, 0, 0}};
    for (const Row& r : rows) {
        EXPECT_EQ(DigestLength(r.protocol), r.digest) << Name(r.protocol);
        EXPECT_EQ(MacLength(r.protocol), r.mac) << Name(r.protocol);
        // The tests pass arrays of kMaxDigestLength without a size, so a longer digest would be
        // written past their end.
        EXPECT_LE(r.digest, kMaxDigestLength);
    }
    std::uint8_t out[kMaxDigestLength];
    const std::uint8_t data[1] = {0};
    // kNone has a digest length of 0, and a call with it must report failure: a caller told of
    // success would go on to use an array that nothing had filled.
    EXPECT_FALSE(ComputeDigest(AuthProtocol::kNone, data, 1, out));
    EXPECT_FALSE(ComputeHmac(AuthProtocol::kNone, data, 1, data, 1, out));
}

// NIST SP 800-38A F.3.13 (CFB128-AES128.Encrypt) and F.3.14 (Decrypt).
const Bytes kCfbKey = FromHex("2b7e151628aed2a6abf7158809cf4f3c");
const Bytes kCfbIv = FromHex("000102030405060708090a0b0c0d0e0f");
const Bytes kCfbPlain = FromHex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                                "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
const Bytes kCfbCipher =
    FromHex("3b3fd92eb72dad20333449f8e83cfb4ac8a64537a0b3a93fcde3cdad9f1ce58b"
            "26751f67a3cbb140b1808cf187a4f4dfc04b05357c5d1c0eeac4c66f9ff7f2e6");

// Runs one CFB pass with the standard's key and IV and returns exactly as many octets as went in.
// Failures are reported with EXPECT because ASSERT cannot be used in a function that returns a
// value.
Bytes RunCfb(bool encrypt, const Bytes& in) {
    std::uint8_t key[kAesKeyLength], iv[kAesBlockLength];
    std::copy(kCfbKey.begin(), kCfbKey.end(), key);
    std::copy(kCfbIv.begin(), kCfbIv.end(), iv);
    // The extra octet is a marker just past the output. For 33 octets of input it sits at index
    // 33, so code that wrote whole blocks, 48 octets, would overwrite it. It also keeps the buffer
    // from being empty when the input is.
    Bytes out(in.size() + 1, 0xEE);
    EXPECT_TRUE(AesCfb128(encrypt, key, iv, in.data(), in.size(), out.data()));
    EXPECT_EQ(out.back(), 0xEE) << "written past the end";
    out.pop_back();
    return out;
}

TEST(UsmCrypto, CfbMatchesTheNistVectorsAtWholeAndPartialLengths) {
    // A message of any length is a prefix of the standard's four blocks:
    // CFB's output for a prefix is the prefix of its output.
    for (std::size_t n : {64, 48, 33, 32, 17, 16, 15, 1, 0}) {
        // The lengths sit on both sides of the 16-octet block: 33 is two whole blocks and one
        // octet, 15 is less than one block, and 0 must succeed and write nothing.
        SCOPED_TRACE(std::to_string(n) + " octets");
        const Bytes plain(kCfbPlain.begin(), kCfbPlain.begin() + static_cast<long>(n));
        const Bytes cipher(kCfbCipher.begin(), kCfbCipher.begin() + static_cast<long>(n));
        EXPECT_EQ(ToHex(RunCfb(true, plain).data(), n), ToHex(cipher.data(), n));
        EXPECT_EQ(ToHex(RunCfb(false, cipher).data(), n), ToHex(plain.data(), n));
    }
}

// Input and output are the same buffer. Decryption is the harder direction: CFB needs each
// ciphertext block to decrypt the next one, and in place that block is overwritten with plaintext,
// so it has to be kept before it is lost.
TEST(UsmCrypto, CfbWorksInPlace) {
    std::uint8_t key[kAesKeyLength], iv[kAesBlockLength];
    std::copy(kCfbKey.begin(), kCfbKey.end(), key);
    std::copy(kCfbIv.begin(), kCfbIv.end(), iv);
    // 40 octets are two whole blocks and a partial one of 8, so the feedback between blocks and
    // the short end are both exercised in place.
    Bytes buffer(kCfbCipher.begin(), kCfbCipher.begin() + 40);
    ASSERT_TRUE(AesCfb128(false, key, iv, buffer.data(), buffer.size(), buffer.data()));
    EXPECT_EQ(ToHex(buffer.data(), buffer.size()), ToHex(kCfbPlain.data(), 40));
    // Encrypting the result again must give the ciphertext back. The same key and IV arrays serve
    // both calls, so the first call must have left them as they were.
    ASSERT_TRUE(AesCfb128(true, key, iv, buffer.data(), buffer.size(), buffer.data()));
    EXPECT_EQ(ToHex(buffer.data(), buffer.size()), ToHex(kCfbCipher.data(), 40));
}

TEST(UsmCrypto, RandomOctetsDifferFromCallToCall) {
    std::set<std::string> seen;
    for (int i = 0; i < 16; ++i) {
        // Zeroed each time, so a call that reported success without writing would give equal
        // strings and leave the set with one member.
        std::uint8_t octets[16] = {};
        ASSERT_TRUE(RandomOctets(octets, sizeof octets));
        seen.insert(ToHex(octets, sizeof octets));
    }
    // By chance alone two of sixteen 128-bit values are practically never equal, so a smaller set
    // means repeated output.
    EXPECT_EQ(seen.size(), 16u);
}

// Ku and Kul for "maplesyrup" and engine ID 00..02: RFC 3414 A.3.1 (MD5) and
// A.3.2 (SHA-1); SHA-224..512 as net-snmp's generate_Ku and generate_kul give
// them (RFC 7860 follows A.2 with the longer hashes).
struct KeyCase {
    // ku is the key made from the passphrase alone, kul the same key bound to one engine ID. Both
    // are as long as the protocol's digest.
    AuthProtocol protocol;
    const char* ku;
    const char* kul;
};

const KeyCase kMapleSyrup[] = {
    {AuthProtocol::kMd5, "9faf3283884e92834ebc9847d8edd963", "526f5eed9fcce26f8964c2930787d82b"},
    {AuthProtocol::kSha1, "9fb5cc0381497b3793528939ff788d5d79145211",
     "6695febc9288e36282235fc7151f128497b38f3f"},
    {AuthProtocol::kSha224, "282a5867ee9aac639ad59df9572c7d3ac0fbc13a905b6df07dbbf00b",
     "0bd8827c6e29f8065e08e09237f177e410f69b90e1782be682075674"},
    {AuthProtocol::kSha256, "ab51014d1e077f6017df2b12bee5f5aa72993177e9bb569c4dff5a4ca0b4afac",
     "8982e0e549e866db361a6b625d84cccc11162d453ee8ce3a6445c2d6776f0f8b"},
    {AuthProtocol::kSha384,
     "e06eccdf2c68a06ed034723c9c26e0db3b669e1e2efed49150b55377a2e98f383c86fb836857444654b287c93f5"
     "1ff64",
     "3b298f16164a11184279d5432bf169e2d2a48307de02b3d3f7e2b4f36eb6f0455a53689a3937eea07319a633d2c"
     "cba78"},
    {AuthProtocol::kSha512,
     "7e4396de5aadc77be853819b98c9406265b3a9c37cc3176569847a4e4f6fba63dd3a73d04924d31a63f95a601f9"
     "385af6be4ed1b37f87d040f7c6ed6f8d38a91",
     "22a5a36cedfcc085807a128d7bc6c2382167ad6c0dbc5fdff856740f3d84c099ad1ea87a8db096714d9788bd544"
     "047c9021e4229ce27e4c0a69250adfcffbb0b"},
};

const Bytes kRfcEngineId = FromHex("000000000000000000000002");

// Checks the two steps in the order a user's key goes through them: passphrase to Ku, then Ku with
// the engine ID to Kul. The second step takes the Ku just computed, so the ASSERT before it keeps
// a failed key from being localised.
TEST(UsmKeys, PassphraseKeysAndTheirLocalisationMatchTheVectors) {
    const Bytes pass = FromText("maplesyrup");
    for (const KeyCase& c : kMapleSyrup) {
        SCOPED_TRACE(Name(c.protocol));
        UsmKey ku, kul;
        const bool ok = PasswordToKey(c.protocol, pass.data(), pass.size(), ku);
        if (!Available(c.protocol)) {
            EXPECT_FALSE(ok);
            continue;
        }
        ASSERT_TRUE(ok);
        EXPECT_EQ(ToHex(ku.octets, ku.length), c.ku);
        ASSERT_TRUE(LocaliseKey(c.protocol, ku, kRfcEngineId.data(), kRfcEngineId.size(), kul));
        EXPECT_EQ(ToHex(kul.octets, kul.length), c.kul);
    }
}

// Each refusal differs from a working call in one respect, so that it is that respect which is
// refused.
TEST(UsmKeys, LocalisationRefusesWhatItCannotHold) {
    const Bytes pass = FromText("maplesyrup");
    UsmKey ku, kul;
    // A valid SHA-1 key of 20 octets, which the two localisations below need. It must be made
    // before the last two calls, which name ku as their output.
    ASSERT_TRUE(PasswordToKey(AuthProtocol::kSha1, pass.data(), pass.size(), ku));
    // One octet more than the longest engine ID the code holds.
    const Bytes long_id(kMaxEngineIdLength + 1, 0x80);
    EXPECT_FALSE(LocaliseKey(AuthProtocol::kSha1, ku, long_id.data(), long_id.size(), kul));
    // A key of another protocol's length is no key of this one.
    EXPECT_FALSE(
        LocaliseKey(AuthProtocol::kSha256, ku, kRfcEngineId.data(), kRfcEngineId.size(), kul));
    EXPECT_FALSE(PasswordToKey(AuthProtocol::kNone, pass.data(), pass.size(), ku));
    // Ku comes from the passphrase repeated until it fills 1,048,576 octets, and an empty one has
    // nothing to repeat.
    EXPECT_FALSE(PasswordToKey(AuthProtocol::kSha1, pass.data(), 0, ku));
}

} // namespace
