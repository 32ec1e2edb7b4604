// The engine cache: what identifies a device, the bound and who leaves,
// salts, the engine's clock, the tags it knows secrets by.
#include "snmp/engine_cache.h"
#include "snmp/usm_crypto.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

using namespace zephran;

namespace {

// An address of the form 127.x.x.`last`; the tests tell their devices apart by this octet and the
// port.
DeviceSocketAddress V4(std::uint8_t last, std::uint16_t port = 161) {
    DeviceSocketAddress d;
    d.octets[0] = 127;
    d.octets[3] = last;
    d.port = port;
    return d;
}

// `boots` serves as a mark, so that a test can see which record Find gave back. The engine ID is
// the same in every record, which leaves the device's address as the key.
EngineRecord Record(std::uint32_t boots) {
    EngineRecord r;
    r.engine.id_length = 5;
    r.engine.id[0] = 0x80;
    r.engine.boots = boots;
    return r;
}

TEST(EngineCache, DevicesAreTheirAddressAndPort) {
    EngineCache cache;
    cache.Store(V4(1), Record(1));
    cache.Store(V4(1, 1161), Record(2));
    // Same octets and port as the first device, so the family alone tells them apart; `zoned` then
    // differs from this one by its scope alone.
    DeviceSocketAddress v6 = V4(1);
    v6.family = DeviceFamily::kIpv6;
    cache.Store(v6, Record(3));
    DeviceSocketAddress zoned = v6;
    zoned.scope_id = 2;
    EngineRecord r;
    ASSERT_TRUE(cache.Find(V4(1), r));
    EXPECT_EQ(r.engine.boots, 1u);
    ASSERT_TRUE(cache.Find(V4(1, 1161), r));
    EXPECT_EQ(r.engine.boots, 2u);
    ASSERT_TRUE(cache.Find(v6, r));
    EXPECT_EQ(r.engine.boots, 3u);
    EXPECT_FALSE(cache.Find(zoned, r));
    EXPECT_FALSE(cache.Find(V4(2), r));
    // Removes one port's entry; the device at the same address with port 1161 must stay.
    cache.Forget(V4(1));
    EXPECT_FALSE(cache.Find(V4(1), r));
    EXPECT_TRUE(cache.Find(V4(1, 1161), r));
}

TEST(EngineCache, TheLeastRecentlyUsedDeviceLeavesFirst) {
    EngineCache cache(4);
    for (std::uint8_t i = 1; i <= 4; ++i)
        cache.Store(V4(i), Record(i));
    EngineRecord r;
    // The lookup itself counts as a use. Without that, device 1 would be the one to leave when 5
    // is stored.
    ASSERT_TRUE(cache.Find(V4(1), r)); // 2 is now the oldest
    cache.Store(V4(5), Record(5));
    EXPECT_EQ(cache.size(), 4u);
    EXPECT_TRUE(cache.Find(V4(1), r));
    EXPECT_FALSE(cache.Find(V4(2), r));
    EXPECT_TRUE(cache.Find(V4(5), r));
    // A sweep of many devices keeps the bound.
    for (int i = 0; i < 1000; ++i)
        cache.Store(V4(static_cast<std::uint8_t>(i), static_cast<std::uint16_t>(1000 + i)),
                    Record(1));
    // The last octet wraps after 255, but each port from 1000 to 1999 is used once, so these were
    // 1000 different devices.
    EXPECT_EQ(cache.size(), 4u);
}

TEST(EngineCache, SaltsAreNeverRepeatedForAnEngine) {
    EngineCache cache;
    std::uint64_t salt = 0;
    EXPECT_FALSE(cache.TakeSalt(V4(1), salt)) << "no salt for a device not known";
    cache.Store(V4(1), Record(1));
    // A repeated salt does not grow the set, so its size at the end shows whether there was one.
    std::set<std::uint64_t> seen;
    for (int i = 0; i < 10000; ++i) {
        ASSERT_TRUE(cache.TakeSalt(V4(1), salt));
        seen.insert(salt);
    }
    // Storing the same engine again (a time update) keeps the run going.
    cache.Store(V4(1), Record(1));
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(cache.TakeSalt(V4(1), salt));
        seen.insert(salt);
    }
    // 10000 before the second Store and 100 after it; a run begun again at its first salt would
    // leave fewer.
    EXPECT_EQ(seen.size(), 10100u);
    // Two caches (two processes, say) do not start from the same salt.
    EngineCache other;
    other.Store(V4(1), Record(1));
    std::uint64_t first = 0, second = 0;
    EngineCache third;
    third.Store(V4(1), Record(1));
    ASSERT_TRUE(other.TakeSalt(V4(1), first));
    ASSERT_TRUE(third.TakeSalt(V4(1), second));
    EXPECT_NE(first, second);
}

TEST(EngineCache, TheEnginesTimeRunsOnFromWhenItWasLearnt) {
    EngineRecord r = Record(1);
    r.engine.time = 100;
    // Taken once and passed in, so the sums below are exact however slowly the test runs.
    const EngineClock::time_point now = EngineClock::now();
    // 100 learnt plus 42 seconds gone by gives 142.
    r.learnt = now - std::chrono::seconds(42);
    EXPECT_EQ(EstimatedEngineTime(r, now), 142u);
    // Here the time gone by is negative, and it counts as none: 100, not 95.
    r.learnt = now + std::chrono::seconds(5); // never behind what was learnt
    EXPECT_EQ(EstimatedEngineTime(r, now), 100u);
    // One below the limit plus a day's 86400 seconds stops at the limit instead of running past
    // it.
    r.engine.time = kMaxEngineBoots - 1;
    r.learnt = now - std::chrono::hours(24);
    EXPECT_EQ(EstimatedEngineTime(r, now), kMaxEngineBoots);
}

TEST(EngineCache, PassphraseKeysAreKeptByTheirTagWithinTheBound) {
    // The second number bounds the passphrase keys, apart from the four devices.
    EngineCache cache(4, 2);
    auto tag = [](std::uint8_t n) {
        SecretTag t;
        t.octets[0] = n;
        return t;
    };
    auto key = [](std::uint8_t n) {
        UsmKey k;
        k.octets[0] = n;
        k.length = 16;
        return k;
    };
    cache.StorePassphraseKey(tag(1), key(11));
    cache.StorePassphraseKey(tag(2), key(12));
    UsmKey k;
    // Also makes tag 1 the more recently used, which is why tag 2 leaves when the third key comes.
    ASSERT_TRUE(cache.FindPassphraseKey(tag(1), k));
    EXPECT_EQ(k.octets[0], 11);
    cache.StorePassphraseKey(tag(3), key(13)); // 2 leaves
    EXPECT_FALSE(cache.FindPassphraseKey(tag(2), k));
    ASSERT_TRUE(cache.FindPassphraseKey(tag(3), k));
    EXPECT_EQ(k.octets[0], 13);
    EXPECT_TRUE(cache.FindPassphraseKey(tag(1), k));
}

TEST(EngineCache, ForgettingADeviceKeepsEveryOtherAsItWas) {
    // Room for more than the six stored, so a device can go missing through Forget alone.
    EngineCache cache(8);
    for (std::uint8_t i = 1; i <= 6; ++i)
        cache.Store(V4(i), Record(i));
    std::uint64_t before = 0, after = 0;
    // Taken while device 6 is still known, to compare with its first salt after it is stored anew.
    ASSERT_TRUE(cache.TakeSalt(V4(6), before));
    // The first, a middle one and the last: each leaves a gap filled otherwise.
    for (const int gone : {1, 3, 6}) {
        SCOPED_TRACE(gone);
        cache.Forget(V4(static_cast<std::uint8_t>(gone)));
        cache.Forget(V4(static_cast<std::uint8_t>(gone))); // twice: nothing more leaves
    }
    EXPECT_EQ(cache.size(), 3u);
    EngineRecord r;
    for (std::uint8_t i = 1; i <= 6; ++i) {
        SCOPED_TRACE(static_cast<int>(i));
        const bool kept = i == 2 || i == 4 || i == 5;
        // Stops at the first mismatch, as `r` would otherwise still hold an earlier device's
        // record.
        ASSERT_EQ(cache.Find(V4(i), r), kept);
        if (kept) {
            // Finding the device is not enough: its own record must have stayed with it when the
            // gaps were filled.
            EXPECT_EQ(r.engine.boots, i);
        }
    }
    // A device stored again after it was forgotten starts a new run of salts.
    cache.Store(V4(6), Record(6));
    ASSERT_TRUE(cache.TakeSalt(V4(6), after));
    // `before + 1` is what the old run would have given next.
    EXPECT_NE(after, before + 1);
}

TEST(EngineCache, SecretsAreTaggedUnderAKeyOfTheCachesOwn) {
    // The hex escape \x04 ends at the z, which is no hex digit; a text starting with a to f would
    // be drawn into it.
    const std::string secret = "\x01\x04zephran auth SHA-256";
    const auto* octets = reinterpret_cast<const std::uint8_t*>(secret.data());
    EngineCache cache, other;
    SecretTag tag, again, elsewhere, changed;
    ASSERT_TRUE(cache.Tag(octets, secret.size(), tag));
    ASSERT_TRUE(cache.Tag(octets, secret.size(), again));
    ASSERT_TRUE(other.Tag(octets, secret.size(), elsewhere));
    std::string one_off = secret;
    // Flips the lowest bit of the last octet, turning the 6 into a 7 at the same length.
    one_off.back() ^= 1;
    ASSERT_TRUE(
        cache.Tag(reinterpret_cast<const std::uint8_t*>(one_off.data()), one_off.size(), changed));
    EXPECT_EQ(tag, again) << "one secret, one tag, for as long as the cache lives";
    EXPECT_NE(tag, changed);
    EXPECT_NE(tag, elsewhere) << "another cache (another process) tags it otherwise";
    // Not the plain digest of the secret, which anyone could test guesses on.
    SecretTag digest;
    // Written straight into a tag's octets, so the two compare as the same type.
    ASSERT_TRUE(ComputeDigest(AuthProtocol::kSha256, octets, secret.size(), digest.octets));
    EXPECT_NE(tag, digest);
    EXPECT_NE(elsewhere, digest);
    // A tag nothing was written to: Tag must have filled its output, not merely returned true.
    SecretTag zero;
    EXPECT_NE(tag, zero);
}

} // namespace
