// What a user's keys are known by in the cache: a keyed tag of the secrets
// they come from, which changes with any of them, so that a changed
// passphrase never finds the keys of the old one.
#include "snmp/snmp_v3_request.h"
#include "snmp/usm_keys.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace zephran;

namespace {

struct Secrets {
    const char* why;
    SecurityLevel level;
    AuthProtocol auth;
    std::string auth_passphrase, priv_passphrase;
};

const Secrets kBase{"the user as first set", SecurityLevel::kAuthPriv, AuthProtocol::kSha256,
                    "zephran auth SHA-256", "zephran priv SHA-256"};

void Fill(const Secrets& s, V3Settings& settings) {
    static const char kUser[] = "zephran-SHA-256-priv";
    std::memcpy(settings.user, kUser, sizeof kUser - 1);
    settings.user_length = sizeof kUser - 1;
    settings.level = s.level;
    settings.auth = s.auth;
    std::memcpy(settings.auth_passphrase, s.auth_passphrase.data(), s.auth_passphrase.size());
    settings.auth_passphrase_length = s.auth_passphrase.size();
    if (s.level == SecurityLevel::kAuthPriv) {
        settings.priv = PrivProtocol::kAes128;
        std::memcpy(settings.priv_passphrase, s.priv_passphrase.data(), s.priv_passphrase.size());
        settings.priv_passphrase_length = s.priv_passphrase.size();
    }
}

SecretTag KeysTagOf(EngineCache& cache, const Secrets& s) {
    V3Settings settings;
    Fill(s, settings);
    V3Principal principal;
    EXPECT_EQ(PrepareV3Principal(settings, cache, principal).code, ZEPHRAN_QUERY_OK) << s.why;
    return principal.keys_tag;
}

TEST(V3Principal, AnyChangedSecretGivesTheKeysAnotherTag) {
    EngineCache cache;
    const SecretTag base = KeysTagOf(cache, kBase);
    const Secrets changed[] = {
        {"another authentication passphrase", SecurityLevel::kAuthPriv, AuthProtocol::kSha256,
         "zephran auth SHA-25", "zephran priv SHA-256"},
        {"another privacy passphrase", SecurityLevel::kAuthPriv, AuthProtocol::kSha256,
         "zephran auth SHA-256", "zephran priv SHA-257"},
        {"the passphrases swapped", SecurityLevel::kAuthPriv, AuthProtocol::kSha256,
         "zephran priv SHA-256", "zephran auth SHA-256"},
        {"another authentication protocol", SecurityLevel::kAuthPriv, AuthProtocol::kSha512,
         "zephran auth SHA-256", "zephran priv SHA-256"},
        {"no privacy", SecurityLevel::kAuthNoPriv, AuthProtocol::kSha256, "zephran auth SHA-256",
         ""},
    };
    for (const Secrets& s : changed)
        EXPECT_NE(KeysTagOf(cache, s), base) << s.why;
    EXPECT_EQ(KeysTagOf(cache, kBase), base) << "the same secrets find the same keys";
}

TEST(V3Principal, PassphraseKeysAreKnownByAKeyedTagOnly) {
    EngineCache cache, other;
    EXPECT_NE(KeysTagOf(cache, kBase), KeysTagOf(other, kBase))
        << "the tags depend on a key of the cache's own";
    // The key from the passphrase is in the cache now, under the keyed tag of
    // kind 1, the protocol and the passphrase; the plain digest of the same
    // octets (what an unkeyed tag would be) finds nothing.
    std::string joined = std::string("\x01") + static_cast<char>(AuthProtocol::kSha256);
    joined += kBase.auth_passphrase;
    const auto* octets = reinterpret_cast<const std::uint8_t*>(joined.data());
    SecretTag keyed, digest;
    ASSERT_TRUE(cache.Tag(octets, joined.size(), keyed));
    ASSERT_TRUE(ComputeDigest(AuthProtocol::kSha256, octets, joined.size(), digest.octets));
    UsmKey found, derived;
    ASSERT_TRUE(cache.FindPassphraseKey(keyed, found));
    EXPECT_FALSE(cache.FindPassphraseKey(digest, found));
    ASSERT_TRUE(cache.FindPassphraseKey(keyed, found));
    ASSERT_TRUE(PasswordToKey(AuthProtocol::kSha256,
                              reinterpret_cast<const std::uint8_t*>(kBase.auth_passphrase.data()),
                              kBase.auth_passphrase.size(), derived));
    ASSERT_EQ(found.length, derived.length);
    EXPECT_EQ(std::memcmp(found.octets, derived.octets, found.length), 0);
}

} // namespace
