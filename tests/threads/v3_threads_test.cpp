// The exports over SNMPv3 from 32 threads at once against snmpd: the engine
// cache and the passphrase keys are shared by every thread, and each call
// still comes back with its own answer and its own reason (under
// ThreadSanitizer in the tsan build).
#include "support/fake_agent.h"
#include "zephran/zephran.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace zephran_test {
namespace {

// Sends four kinds of query over SNMPv3 from 32 threads to the peer named in ZEPHRAN_PEER and
// counts the calls whose answer or reason is wrong. The credentials come from environment
// variables set before the threads start. The threads wait for each other first, so that their
// first calls, which find the least prepared, fall together.
constexpr int kThreads = 32;
#ifndef ZEPHRAN_V3_CALLS_PER_THREAD
#define ZEPHRAN_V3_CALLS_PER_THREAD 30
#endif

TEST(SnmpV3Threads, ThirtyTwoThreadsShareTheEngineCache) {
    const std::optional<std::string> peer = ReadEnvironmentVariable("ZEPHRAN_PEER");
    ASSERT_TRUE(peer.has_value()) << "run through ctest, which starts snmpd first";
    const std::string address = *peer;
    // The environment belongs to the whole process, so these four objects are set up before the
    // first thread starts and stay in scope until after the last join.
    ScopedEnvironmentVariable no_community("ZEPHRAN_SNMP_COMMUNITY", std::nullopt);
    ScopedEnvironmentVariable user("ZEPHRAN_SNMP_USER", "zephran-SHA-256-priv");
    ScopedEnvironmentVariable auth("ZEPHRAN_SNMP_AUTH", "SHA-256:zephran auth SHA-256");
    ScopedEnvironmentVariable priv("ZEPHRAN_SNMP_PRIV", "AES:zephran priv SHA-256");
    std::atomic<int> wrong{0};
    std::atomic<int> start{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            start.fetch_add(1);
            while (start.load() < kThreads)
                std::this_thread::yield();
            for (int i = 0; i < ZEPHRAN_V3_CALLS_PER_THREAD; ++i) {
                bool ok = true;
                // Neighbouring threads are one case apart, so different queries run side by side.
                // With 30 calls, thread 0 makes cases 0 and 1 eight times each and cases 2 and 3
                // seven times each.
                switch ((t + i) % 4) {
                case 0: {
                    char text[256];
                    short length = 0;
                    ok = GetSysDescr(address.c_str(), sizeof text, text, &length) == 1 &&
                         std::string(text, static_cast<std::size_t>(length)) ==
                             "ZEPHRAN peer printer (net-snmp)";
                    break;
                }
                case 1:
                    ok = GetMemSize(address.c_str()) == 262144;
                    break;
                case 2:
                    ok = GetMaxTray(address.c_str()) == 4;
                    break;
                case 3:
                    ok = GetPunchCap(address.c_str()) == 16;
                    break;
                }
                // The reason is kept per thread, so it is read here, on the thread that made the
                // call and before its next one.
                ok = ok && GetLastQueryError(nullptr) == ZEPHRAN_QUERY_OK;
                if (!ok)
                    wrong.fetch_add(1);
            }
        });
    }
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
} // namespace zephran_test
