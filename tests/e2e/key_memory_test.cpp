// What SNMPv3 keys leave in the process: after more devices than the engine
// cache keeps have been asked (single calls, then a sweep of them all), the
// process's memory holds no more copies of a localised key than the cache's
// live entries, and the keys of devices pushed out are nowhere. Read from
// /proc/self/mem, so Linux only. Two snmpds, one engine each: the first
// block of devices shares one engine ID, the rest another.
#include "e2e/sweep_run.h"
#include "e2e/v3_user.h"
#include "support/fake_agent.h"
#include "zephran/zephran.h"

#include <gtest/gtest.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace zephran_test {
namespace {

// The fixture's user at authPriv with SHA-256 (snmpd-fixture's rule).
constexpr char kUser[] = "zephran-SHA-256-priv";
constexpr char kAuthPassphrase[] = "zephran auth SHA-256";
constexpr char kPrivPassphrase[] = "zephran priv SHA-256";
constexpr std::size_t kKeyLength = 32;
constexpr std::size_t kAesKeyLength = 16;
constexpr std::size_t kCacheEntries = ZEPHRAN_SNMPV3_DEVICES_KEPT;

// A block of devices answered by one snmpd: consecutive addresses, one engine.
struct Block {
    std::string first;
    int count;
    std::string engine_hex;
};
const Block kFirstBlock{ZEPHRAN_KEY_PEER_A_FIRST, ZEPHRAN_KEY_PEER_A_COUNT,
                        ZEPHRAN_KEY_PEER_A_ENGINE};
const Block kSecondBlock{ZEPHRAN_KEY_PEER_B_FIRST, ZEPHRAN_KEY_PEER_B_COUNT,
                         ZEPHRAN_KEY_PEER_B_ENGINE};

std::vector<std::string> AddressesOf(const Block& b) {
    unsigned a0 = 0, a1 = 0, a2 = 0, a3 = 0;
    std::sscanf(b.first.c_str(), "%u.%u.%u.%u", &a0, &a1, &a2, &a3);
    const std::uint32_t first = a0 << 24 | a1 << 16 | a2 << 8 | a3;
    std::vector<std::string> out;
    for (int i = 0; i < b.count; ++i) {
        const std::uint32_t n = first + static_cast<std::uint32_t>(i);
        out.push_back(std::to_string(n >> 24) + "." + std::to_string(n >> 16 & 255) + "." +
                      std::to_string(n >> 8 & 255) + "." + std::to_string(n & 255));
    }
    return out;
}

// An engine ID as the build names it, in hex.
std::vector<std::uint8_t> FromHex(const std::string& hex) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Octets looked for, held masked: the test's own copy of a key must not be
// what the scan finds.
constexpr std::uint8_t kMask = 0xA5;
struct Needle {
    const char* what;
    std::vector<std::uint8_t> masked;
};

// A passphrase's key Ku (RFC 3414 A.2, SHA-256) and the key localised to an
// engine, Kul = H(Ku | engine ID | Ku), whole and as the AES key (its first
// 16 octets); computed with libcrypto and masked at once, every unmasked
// octet wiped.
struct Keys {
    Needle ku, kul, aes;
};
Keys KeysOf(const char* passphrase, const std::vector<std::uint8_t>& engine) {
    Keys keys{{"Ku", {}}, {"Kul", {}}, {"Kul as the AES key", {}}};
    std::uint8_t key[kKeyLength] = {}, localised[kKeyLength] = {};
    std::uint8_t chunk[64];
    unsigned n = 0;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    const std::size_t length = std::strlen(passphrase);
    std::size_t at = 0;
    bool ok = ctx != nullptr && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1;
    for (std::size_t done = 0; ok && done < 1048576; done += sizeof chunk) {
        for (std::uint8_t& c : chunk)
            c = static_cast<std::uint8_t>(passphrase[at++ % length]);
        ok = EVP_DigestUpdate(ctx, chunk, sizeof chunk) == 1;
    }
    ok = ok && EVP_DigestFinal_ex(ctx, key, &n) == 1 &&
         EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1 &&
         EVP_DigestUpdate(ctx, key, sizeof key) == 1 &&
         EVP_DigestUpdate(ctx, engine.data(), engine.size()) == 1 &&
         EVP_DigestUpdate(ctx, key, sizeof key) == 1 && EVP_DigestFinal_ex(ctx, localised, &n) == 1;
    EVP_MD_CTX_free(ctx);
    EXPECT_TRUE(ok) << "libcrypto could not make the keys";
    for (std::size_t i = 0; i < kKeyLength; ++i) {
        keys.ku.masked.push_back(key[i] ^ kMask);
        keys.kul.masked.push_back(localised[i] ^ kMask);
        if (i < kAesKeyLength)
            keys.aes.masked.push_back(localised[i] ^ kMask);
    }
    OPENSSL_cleanse(key, sizeof key);
    OPENSSL_cleanse(localised, sizeof localised);
    OPENSSL_cleanse(chunk, sizeof chunk);
    return keys;
}

// How often the needle starts in the first `count` octets of `octets`; a
// match may run on into the `readable` octets past them.
std::size_t CountIn(const std::uint8_t* octets, std::size_t count, std::size_t readable,
                    const Needle& needle) {
    const std::size_t length = needle.masked.size();
    const int first = needle.masked[0] ^ kMask;
    std::size_t found = 0;
    for (const std::uint8_t* p = octets; p < octets + count;) {
        p = static_cast<const std::uint8_t*>(
            std::memchr(p, first, static_cast<std::size_t>(octets + count - p)));
        if (p == nullptr)
            break;
        const std::size_t left = static_cast<std::size_t>(octets + readable - p);
        bool same = left >= length;
        for (std::size_t i = 1; same && i < length; ++i)
            same = (p[i] ^ kMask) == needle.masked[i];
        found += same ? 1 : 0;
        ++p;
    }
    return found;
}

// Counts each needle in every readable mapping of the process but the
// scan's own buffer. Mappings over 1 GiB are a sanitizer's shadow memory,
// never the heap or a stack.
std::vector<std::size_t> ScanOwnMemory(const std::vector<Needle>& needles) {
    constexpr std::size_t kChunk = 1 << 20, kOverlap = 64;
    constexpr std::uint64_t kLargest = std::uint64_t{1} << 30;
    std::vector<std::size_t> counts(needles.size(), 0);
    void* mapped = mmap(nullptr, kChunk + kOverlap, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    EXPECT_NE(mapped, MAP_FAILED);
    if (mapped == MAP_FAILED)
        return counts;
    auto* buffer = static_cast<std::uint8_t*>(mapped);
    const auto own = reinterpret_cast<std::uint64_t>(buffer);
    std::ifstream maps("/proc/self/maps");
    std::vector<std::string> lines;
    for (std::string line; std::getline(maps, line);)
        lines.push_back(line);
    const int mem = open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    EXPECT_GE(mem, 0) << "cannot read /proc/self/mem";
    std::size_t scanned = 0;
    for (const std::string& line : lines) {
        std::istringstream fields(line);
        std::string range, perms, offset, device, inode, path;
        fields >> range >> perms >> offset >> device >> inode >> path;
        const std::size_t dash = range.find('-');
        const std::uint64_t start = std::stoull(range.substr(0, dash), nullptr, 16);
        const std::uint64_t end = std::stoull(range.substr(dash + 1), nullptr, 16);
        if (mem < 0 || perms.empty() || perms[0] != 'r' || start == own || end - start > kLargest ||
            path == "[vvar]" || path == "[vsyscall]")
            continue;
        for (std::uint64_t at = start; at < end; at += kChunk) {
            const std::size_t want = static_cast<std::size_t>(
                end - at < kChunk + kOverlap ? end - at : kChunk + kOverlap);
            const ssize_t got = pread(mem, buffer, want, static_cast<off_t>(at));
            if (got <= 0)
                continue;
            const auto readable = static_cast<std::size_t>(got);
            const std::size_t starts = readable < kChunk ? readable : kChunk;
            for (std::size_t i = 0; i < needles.size(); ++i)
                counts[i] += CountIn(buffer, starts, readable, needles[i]);
            scanned += starts;
        }
    }
    if (mem >= 0)
        close(mem);
    OPENSSL_cleanse(buffer, kChunk + kOverlap);
    munmap(mapped, kChunk + kOverlap);
    EXPECT_GT(scanned, std::size_t{1} << 20) << "too little of the process was read";
    return counts;
}

class KeyMemoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const Block* b : {&kFirstBlock, &kSecondBlock}) {
            const std::vector<std::string> a = AddressesOf(*b);
            addresses_.insert(addresses_.end(), a.begin(), a.end());
        }
        ASSERT_GT(addresses_.size(), kCacheEntries);
        ASSERT_LE(static_cast<std::size_t>(kFirstBlock.count), addresses_.size() - kCacheEntries)
            << "the first block must leave the cache whole";
    }

    ScopedEnvironmentVariable no_community_{"ZEPHRAN_SNMP_COMMUNITY", std::nullopt};
    V3User user_{kUser, std::string("SHA-256:") + kAuthPassphrase,
                 std::string("AES:") + kPrivPassphrase};
    std::vector<std::string> addresses_;
};

TEST_F(KeyMemoryTest, OnlyTheCachedEntriesHoldKeysAfterMoreDevicesThanItKeeps) {
    // The needles: each engine's localised keys (the privacy key whole and as
    // the AES key), and the passphrases' keys.
    const std::vector<std::uint8_t> first = FromHex(kFirstBlock.engine_hex);
    const std::vector<std::uint8_t> second = FromHex(kSecondBlock.engine_hex);
    const Keys first_auth = KeysOf(kAuthPassphrase, first);
    const Keys first_priv = KeysOf(kPrivPassphrase, first);
    const Keys second_auth = KeysOf(kAuthPassphrase, second);
    const Keys second_priv = KeysOf(kPrivPassphrase, second);
    auto named = [](const Needle& n, const char* what) { return Needle{what, n.masked}; };
    const std::vector<Needle> needles = {
        named(first_auth.ku, "the authentication passphrase's key"),
        named(first_priv.ku, "the privacy passphrase's key"),
        named(first_auth.kul, "the first engine's authentication key"),
        named(first_priv.kul, "the first engine's privacy key"),
        named(first_priv.aes, "the first engine's AES key"),
        named(second_auth.kul, "the second engine's authentication key"),
        named(second_priv.kul, "the second engine's privacy key"),
        named(second_priv.aes, "the second engine's AES key"),
    };
    enum {
        kAuthKu,
        kPrivKu,
        kFirstAuth,
        kFirstPriv,
        kFirstAes,
        kSecondAuth,
        kSecondPriv,
        kSecondAes
    };

    // Nothing asked yet: the scan finds none of them.
    for (std::size_t c : ScanOwnMemory(needles))
        ASSERT_EQ(c, 0u) << "a key is in memory before any call";

    // One device after the other: the first block's devices are the least
    // recently used by the end, and all of them have left the cache.
    int answered = 0;
    for (const std::string& a : addresses_) {
        const OneByOne one = AskAlone(a);
        answered += one.result;
        EXPECT_EQ(one.result, 1) << a << ": reason " << one.reason;
    }
    ASSERT_EQ(answered, static_cast<int>(addresses_.size()));
    std::vector<std::size_t> found = ScanOwnMemory(needles);
    const auto summary = [&needles](const std::vector<std::size_t>& counts) {
        std::string text;
        for (std::size_t i = 0; i < needles.size(); ++i)
            text += std::string("\n  ") + needles[i].what + ": " + std::to_string(counts[i]);
        return text;
    };
    SCOPED_TRACE("after the single calls, copies of" + summary(found));
    EXPECT_EQ(found[kFirstAuth], 0u) << "keys of devices the cache let go";
    EXPECT_EQ(found[kFirstPriv], 0u);
    EXPECT_EQ(found[kFirstAes], 0u);
    // Found at all (the scan reads the cache), and once per live entry at most.
    EXPECT_GT(found[kSecondAuth], 0u) << "the scan did not see the cache";
    EXPECT_LE(found[kSecondAuth], kCacheEntries);
    EXPECT_GT(found[kSecondPriv], 0u);
    EXPECT_LE(found[kSecondPriv], kCacheEntries);
    EXPECT_LE(found[kSecondAes], kCacheEntries);
    EXPECT_EQ(found[kAuthKu], 1u) << "the passphrases' keys: one cached copy each";
    EXPECT_EQ(found[kPrivKu], 1u);

    // A sweep of them all: the first block is discovered again and pushes
    // out as many of the second; its own copies are wiped when it ends.
    const SweepRun run = RunSweep(addresses_, 1000, 2000, 1);
    EXPECT_EQ(run.reason, ZEPHRAN_QUERY_OK);
    EXPECT_EQ(run.answered, static_cast<int>(addresses_.size()));
    found = ScanOwnMemory(needles);
    SCOPED_TRACE("after the sweep, copies of" + summary(found));
    EXPECT_LE(found[kFirstAuth], static_cast<std::size_t>(kFirstBlock.count));
    EXPECT_LE(found[kFirstAuth] + found[kSecondAuth], kCacheEntries);
    EXPECT_LE(found[kFirstPriv] + found[kSecondPriv], kCacheEntries);
    EXPECT_LE(found[kFirstAes] + found[kSecondAes], kCacheEntries);
    EXPECT_GT(found[kFirstAuth] + found[kSecondAuth], 0u);
    EXPECT_EQ(found[kAuthKu], 1u);
    EXPECT_EQ(found[kPrivKu], 1u);
}

// A changed passphrase, with the device's engine and its localised keys
// cached, is sent with keys of its own: the device refuses it.
TEST_F(KeyMemoryTest, AChangedPassphraseNeverUsesTheCachedKeys) {
    const std::string device = addresses_.front();
    struct Case {
        const char* why;
        std::string auth, priv;
    };
    const Case cases[] = {
        {"another authentication passphrase", std::string("SHA-256:") + kAuthPassphrase + "!",
         std::string("AES:") + kPrivPassphrase},
        {"another privacy passphrase", std::string("SHA-256:") + kAuthPassphrase,
         std::string("AES:") + kPrivPassphrase + "!"},
        {"the two swapped", std::string("SHA-256:") + kPrivPassphrase,
         std::string("AES:") + kAuthPassphrase},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // The right ones first, so that the engine and its keys are cached.
        const OneByOne right = AskAlone(device);
        ASSERT_EQ(right.result, 1) << "reason " << right.reason;
        V3User changed(kUser, c.auth, c.priv);
        const OneByOne wrong = AskAlone(device);
        EXPECT_EQ(wrong.result, 0) << "answered with the old passphrase's keys";
        EXPECT_NE(wrong.reason, ZEPHRAN_QUERY_OK);
    }
    EXPECT_EQ(AskAlone(device).result, 1) << "the right passphrases are answered again";
}

} // namespace
} // namespace zephran_test
