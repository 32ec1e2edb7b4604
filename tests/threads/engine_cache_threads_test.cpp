// The engine cache from many threads at once (under ThreadSanitizer in the
// tsan build): every salt handed out once, the bound held, copies whole.
#include "snmp/engine_cache.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

using namespace zephran;

namespace {

// Sixteen threads look up, store and draw salts from one small cache, using loopback addresses
// that differ in their last octet. Each stored record repeats that octet in its id, boots and
// time, so a record mixed from two devices or returned for the wrong one can be recognised.
// Threads note torn records and salts in their own slots, which are merged after the joins.
DeviceSocketAddress Device(std::uint8_t last, std::uint16_t port = 161) {
    DeviceSocketAddress d;
    d.octets[0] = 127;
    d.octets[3] = last;
    d.port = port;
    return d;
}

TEST(EngineCacheThreads, ThreadsSharingDevicesGetDistinctSaltsAndWholeRecords) {
    constexpr int kThreads = 16, kRounds = 2000;
    EngineCache cache(8);
    std::vector<std::vector<std::uint64_t>> salts(kThreads);
    std::vector<int> torn(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                // Two devices every thread shares, and more than the cache holds.
                const DeviceSocketAddress d =
                    Device(static_cast<std::uint8_t>(i % 2 == 0 ? 1 : 2 + (t + i) % 12));
                // Even rounds use device 1 and odd rounds one of devices 2 to 13, so 13 devices
                // compete for 8 places and a device stored earlier can be missing again.
                EngineRecord r;
                if (!cache.Find(d, r)) {
                    r.engine.id_length = 5;
                    std::fill(r.engine.id, r.engine.id + 5, d.octets[3]);
                    r.engine.boots = d.octets[3];
                    r.engine.time = d.octets[3];
                    cache.Store(d, r);
                } else if (r.engine.boots != d.octets[3] || r.engine.id[4] != d.octets[3]) {
                    ++torn[t];
                }
                std::uint64_t salt = 0;
                // Another thread may have pushed device 1 out since the lookup, so a refused salt
                // is simply not counted.
                if (d.octets[3] == 1 && cache.TakeSalt(d, salt))
                    salts[t].push_back(salt);
            }
        });
    }
    for (std::thread& th : threads)
        th.join();
    std::set<std::uint64_t> all;
    std::size_t taken = 0;
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(torn[t], 0) << "thread " << t << " saw another device's record";
        taken += salts[t].size();
        all.insert(salts[t].begin(), salts[t].end());
    }
    EXPECT_GT(taken, 0u);
    // The set drops repeats, so equal sizes mean that no two threads, and no two rounds, got the
    // same salt.
    EXPECT_EQ(all.size(), taken) << "a salt was handed out twice";
    EXPECT_LE(cache.size(), 8u);
}

} // namespace
