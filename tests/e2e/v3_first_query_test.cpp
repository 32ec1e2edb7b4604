// A first SNMPv3 query of a device costs the engine discovery and one
// request: the request carries the engine's time as it is now (its time in
// the discovery's Report plus the moments since), so snmpd finds it inside
// its window and never answers with notInTimeWindows. Counted at snmpd
// itself: its snmpInPkts and usmStatsNotInTimeWindows, read over SNMPv1 by
// net-snmp's snmpget before and after each path that discovers an engine
// (the single call, a sweep, a discovery). An snmpd of this test's own on
// three addresses, one for each path, so that every engine is new to the
// process and no other test's datagrams are counted.
#include "e2e/v3_user.h"
#include "support/fake_agent.h"
#include "zephran/zephran.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

namespace zephran_test {
namespace {

// What snmpd has counted so far.
struct Counters {
    bool read = false;
    unsigned long in_packets = 0;          // snmpInPkts.0
    unsigned long not_in_time_windows = 0; // usmStatsNotInTimeWindows.0
};

// One SNMPv1 request of snmpget's: it counts itself in snmpInPkts.
Counters ReadCounters(const std::string& address) {
    Counters c;
    const std::string command = std::string(ZEPHRAN_SNMPGET) + " -v1 -c tavern -Oqv -t 1 -r 1 " +
                                address + " 1.3.6.1.2.1.11.1.0 1.3.6.1.6.3.15.1.1.2.0 2>&1";
    FILE* out = popen(command.c_str(), "r");
    if (out == nullptr)
        return c;
    c.read = std::fscanf(out, "%lu %lu", &c.in_packets, &c.not_in_time_windows) == 2;
    pclose(out);
    return c;
}

// The address `offset` places after the first of the fixture's.
std::string Nth(const std::string& first, int offset) {
    const std::size_t dot = first.rfind('.');
    return first.substr(0, dot + 1) + std::to_string(std::stoi(first.substr(dot + 1)) + offset);
}

struct Path {
    const char* name;
    // Asks the device at the address once; true when it was answered.
    std::function<bool(const std::string&)> ask;
};

bool AskOnce(const std::string& address) {
    char text[256];
    short length = 0;
    return GetSysDescr(address.c_str(), sizeof text, text, &length) == 1 &&
           GetLastQueryError(nullptr) == ZEPHRAN_QUERY_OK;
}

bool SweepOne(const std::string& address) {
    const char* targets[] = {address.c_str()};
    ZephranSweepResult result{};
    char text[256];
    return SweepSysDescr(targets, 1, 100, 1000, 0, &result, text, sizeof text) == 1 &&
           result.reason == ZEPHRAN_QUERY_OK;
}

bool DiscoverOne(const std::string& address) {
    const char* named[] = {address.c_str()};
    ZephranFoundDevice found[4];
    char text[4 * 256];
    return DiscoverDevices(named, 1, 500, found, 4, text, 256) == 1 &&
           found[0].reason == ZEPHRAN_QUERY_OK;
}

TEST(SnmpV3FirstQuery, CostsTheDiscoveryAndOneRequestWithNoResynchronisation) {
    const std::optional<std::string> first = ReadEnvironmentVariable("ZEPHRAN_V3_FIRST_PEER");
    ASSERT_TRUE(first) << "run through ctest, which starts snmpd first";
    ScopedEnvironmentVariable no_community("ZEPHRAN_SNMP_COMMUNITY", std::nullopt);
    ScopedEnvironmentVariable no_trace("ZEPHRAN_TRACE", std::nullopt);
    const Path paths[] = {
        {"GetSysDescr", AskOnce},
        {"SweepSysDescr", SweepOne},
        {"DiscoverDevices", DiscoverOne},
    };
    int offset = 0;
    for (const Path& path : paths) {
        SCOPED_TRACE(path.name);
        const std::string address = Nth(*first, offset++);
        const Counters before = ReadCounters(address);
        ASSERT_TRUE(before.read) << "snmpd's counters could not be read at " << address;
        {
            const V3User user("zephran-SHA-256-priv", "SHA-256:zephran auth SHA-256",
                              "AES:zephran priv SHA-256");
            EXPECT_TRUE(path.ask(address)) << "not answered";
        }
        const Counters after = ReadCounters(address);
        ASSERT_TRUE(after.read);
        // The second snmpget counted itself too.
        EXPECT_EQ(after.in_packets - before.in_packets - 1, 2u)
            << "datagrams snmpd received for the first query (the discovery and one request)";
        EXPECT_EQ(after.not_in_time_windows, before.not_in_time_windows)
            << "snmpd found the first request out of its time window";
    }
}

} // namespace
} // namespace zephran_test
