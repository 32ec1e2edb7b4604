// SweepSysDescr over an on-link LAN (tests/e2e/onlink-fixture, built in a
// network namespace of this test program's own): a few present devices among
// thousands of absent neighbours, each of which holds its request in the
// socket's send buffer until its ARP gives up, about 3 s later. No present
// device may be lost and no target may fail to be sent to, while the sweep
// keeps within the bound that the network's capacity sets.
#include "e2e/sweep_run.h"
#include "support/fake_agent.h"
#include "zephran/zephran.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace zephran_test {
namespace {

// The present devices: in the /22, and at the far end of the /18, where
// the requests come after the send buffer has filled with absent ones.
const std::vector<std::string> kDevices = {"198.18.4.9",   "198.18.5.77",   "198.18.6.130",
                                           "198.18.7.254", "198.18.126.33", "198.18.127.201"};

// Unreachable by the fixture's route: refused by the system, the only
// targets that may fail to be sent to. They come last in the sweep, while
// the absent neighbours' reports arrive.
const std::vector<std::string> kUnrouted = {"198.19.0.5", "198.19.0.77"};

// What a datagram to an unresolved neighbour holds of the send buffer (a
// small request's share, as Linux counts it), and how long it holds it: ARP's
// three tries a second apart.
constexpr double kHeldOctets = 832;
constexpr double kHeldSeconds = 3;

// The hosts of a block, in address order.
std::vector<std::string> Hosts(const char* network, int prefix) {
    in_addr base{};
    inet_pton(AF_INET, network, &base);
    const std::uint32_t first = ntohl(base.s_addr);
    const std::uint32_t size = 1u << (32 - prefix);
    std::vector<std::string> out;
    for (std::uint32_t i = 1; i + 1 < size; ++i) {
        in_addr a{htonl(first + i)};
        char text[INET_ADDRSTRLEN];
        out.emplace_back(inet_ntop(AF_INET, &a, text, sizeof text));
    }
    return out;
}

long long ReadNumber(const char* path) {
    std::ifstream in(path);
    long long n = 0;
    in >> n;
    return n;
}

// Requests a second the system sustains to absent neighbours: a socket's
// send buffer (twice net.core.wmem_max, which the library asks for) over
// what each request holds for as long as it holds it.
double Capacity() {
    return 2.0 * static_cast<double>(ReadNumber("/proc/sys/net/core/wmem_max")) / kHeldOctets /
           kHeldSeconds;
}

std::string FixtureCommand(const std::string& verb) {
    std::string command =
        std::string(ZEPHRAN_ONLINK_FIXTURE) + " " + verb + " " + ZEPHRAN_ONLINK_DIR;
    if (verb == "start")
        for (const std::string& d : kDevices)
            command += " " + d;
    return command + " >/dev/null";
}

class OnLinkSweep : public ::testing::Test {
protected:
    // A namespace of this process's own, so that the LAN and its ARP
    // broadcasts exist nowhere else, then the LAN in it.
    static void SetUpTestSuite() {
        started_ = unshare(CLONE_NEWNET) == 0 && std::system("ip link set lo up") == 0 &&
                   std::system(FixtureCommand("start").c_str()) == 0;
    }
    static void TearDownTestSuite() {
        if (std::system(FixtureCommand("stop").c_str()) != 0)
            std::fprintf(stderr, "onlink-fixture stop failed\n");
    }
    void SetUp() override { ASSERT_TRUE(started_) << "the on-link LAN could not be built"; }

    ScopedEnvironmentVariable no_community_{"ZEPHRAN_SNMP_COMMUNITY", std::nullopt};
    static bool started_;
};
bool OnLinkSweep::started_ = false;

struct OnLinkCase {
    const char* network;
    int prefix;
    std::uint32_t rate;
};

TEST_F(OnLinkSweep, EveryPresentDeviceAnswersAndNoTargetFailsToBeSent) {
    constexpr std::uint32_t kTimeoutMs = 1000;
    // The /22 at the default rate and far above what ARP lets through; the
    // /18 more than the send buffer holds at once, so that sends wait for
    // room with present devices still to come.
    const OnLinkCase cases[] = {
        {"198.18.4.0", 22, 1000}, {"198.18.4.0", 22, 20000}, {"198.18.64.0", 18, 20000}};
    for (const OnLinkCase& c : cases) {
        SCOPED_TRACE(std::string(c.network) + "/" + std::to_string(c.prefix) + " at " +
                     std::to_string(c.rate) + "/s");
        std::vector<std::string> targets = Hosts(c.network, c.prefix);
        targets.insert(targets.end(), kUnrouted.begin(), kUnrouted.end());
        const SweepRun run = RunSweep(targets, c.rate, kTimeoutMs, 0);
        ASSERT_EQ(run.reason, ZEPHRAN_QUERY_OK);

        int present = 0, found = 0, send_failures = 0;
        for (std::size_t i = 0; i < targets.size(); ++i) {
            const ZephranSweepResult& r = run.results[i];
            const bool unrouted =
                std::find(kUnrouted.begin(), kUnrouted.end(), targets[i]) != kUnrouted.end();
            if (unrouted) {
                EXPECT_EQ(r.reason, ZEPHRAN_QUERY_SEND) << targets[i];
                continue;
            }
            send_failures += r.reason == ZEPHRAN_QUERY_SEND;
            const bool device =
                std::find(kDevices.begin(), kDevices.end(), targets[i]) != kDevices.end();
            if (device) {
                ++present;
                EXPECT_EQ(r.reason, ZEPHRAN_QUERY_OK) << targets[i];
                EXPECT_EQ(run.Description(i), "Velloc on-link printer " + targets[i]);
                found += r.answered;
            } else {
                EXPECT_EQ(r.reason, ZEPHRAN_QUERY_TIMEOUT) << targets[i];
            }
        }
        EXPECT_GT(present, 0);
        EXPECT_EQ(found, present);
        EXPECT_EQ(run.answered, present);
        EXPECT_EQ(send_failures, 0); // but the unrouted

        // The documented bound: sends / min(rate, capacity) + timeout, with a
        // generous margin for a machine busy with other work.
        const double sends = static_cast<double>(targets.size());
        const double bound_s = sends / std::min<double>(c.rate, Capacity()) + kTimeoutMs / 1000.0;
        EXPECT_LT(static_cast<double>(run.ms) / 1000.0, 2 * bound_s + 2)
            << "bound " << bound_s << " s";
        std::printf("on-link %s/%d at %u/s: %lld ms (bound %.2f s), %d of %d present found, "
                    "%d SEND\n",
                    c.network, c.prefix, c.rate, run.ms, bound_s, found, present, send_failures);
    }
}

} // namespace
} // namespace zephran_test
