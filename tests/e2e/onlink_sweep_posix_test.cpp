// SweepSysDescr over an on-link LAN (tests/e2e/onlink-fixture, built in a
// network namespace of this test program's own): a few present devices among
// thousands of absent neighbours, each of which holds its request in the
// socket's send buffer until its ARP gives up, about 3 s later. No present
// device may be lost and no target may fail to be sent to, while the sweep
// keeps within the bound that the network's capacity sets: this machine's,
// and a stock system's, whose buffers the library's test hook caps.
#include "e2e/sweep_run.h"
#include "support/fake_agent.h"
#include "sweep/sweep.h"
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

// A stock Linux's net.core.wmem_max and rmem_max (and their defaults):
// SK_WMEM_MAX, the true size of 256 small datagrams (832 octets each).
constexpr int kStockBufferOctets = 212992;

// Requests a second the system sustains to absent neighbours: a socket's
// send buffer (twice the maximum, which the library asks for: this
// machine's net.core.wmem_max, or `cap` standing for a stock one) over what
// each request holds for as long as it holds it.
double Capacity(int cap) {
    const double maximum =
        cap > 0 ? cap : static_cast<double>(ReadNumber("/proc/sys/net/core/wmem_max"));
    return 2.0 * maximum / kHeldOctets / kHeldSeconds;
}

// A sweep socket's buffers capped as a stock system's maximum caps them,
// for as long as this lives.
class ScopedBufferCap {
public:
    explicit ScopedBufferCap(int octets) { zephran::CapSweepBuffers(octets); }
    ~ScopedBufferCap() { zephran::CapSweepBuffers(0); }
    ScopedBufferCap(const ScopedBufferCap&) = delete;
    ScopedBufferCap& operator=(const ScopedBufferCap&) = delete;
};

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
    std::uint32_t retries;
    int cap; // the buffers' maximum of the system emulated; 0: this machine's
};

TEST_F(OnLinkSweep, EveryPresentDeviceAnswersAndNoTargetFailsToBeSent) {
    constexpr std::uint32_t kTimeoutMs = 1000;
    // The /22 at the default rate and far above what ARP lets through; the
    // /18 more than the send buffer holds at once, so that sends wait for
    // room with present devices still to come. Then a stock system's
    // buffers: 512 requests held, so that the /22's second half waits for
    // the first half's ARP to give up, and each round's error reports fill a
    // receive buffer of stock size unless they are taken as they come.
    const OnLinkCase cases[] = {{"198.18.4.0", 22, 1000, 0, 0},
                                {"198.18.4.0", 22, 20000, 0, 0},
                                {"198.18.64.0", 18, 20000, 0, 0},
                                {"198.18.4.0", 22, 1000, 0, kStockBufferOctets},
                                {"198.18.4.0", 22, 20000, 1, kStockBufferOctets}};
    for (const OnLinkCase& c : cases) {
        SCOPED_TRACE(std::string(c.network) + "/" + std::to_string(c.prefix) + " at " +
                     std::to_string(c.rate) + "/s, " + std::to_string(c.retries) + " retries, " +
                     (c.cap > 0 ? "stock buffers" : "this machine's buffers"));
        std::vector<std::string> targets = Hosts(c.network, c.prefix);
        targets.insert(targets.end(), kUnrouted.begin(), kUnrouted.end());
        const ScopedBufferCap cap(c.cap);
        const SweepRun run = RunSweep(targets, c.rate, kTimeoutMs, c.retries);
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
                // Every round asks each silent one once.
                EXPECT_EQ(r.requests_sent, c.retries + 1) << targets[i];
            }
        }
        EXPECT_GT(present, 0);
        EXPECT_EQ(found, present);
        EXPECT_EQ(run.answered, present);
        EXPECT_EQ(send_failures, 0); // but the unrouted

        // The documented bound: (retries + 1) x (sends / min(rate, capacity)
        // + timeout), with a generous margin for a machine busy with other
        // work.
        const double sends = static_cast<double>(targets.size());
        const double capacity = Capacity(c.cap);
        const double bound_s =
            (c.retries + 1) * (sends / std::min<double>(c.rate, capacity) + kTimeoutMs / 1000.0);
        EXPECT_LT(static_cast<double>(run.ms) / 1000.0, 2 * bound_s + 2)
            << "bound " << bound_s << " s";
        // A stock system's buffer holds fewer requests than a round sends:
        // the requests past it wait for ARP to give up on the first ones, so
        // each round lasts that long at least, or the stock system was not
        // the one swept.
        const double held = 2.0 * c.cap / kHeldOctets;
        if (c.cap > 0 && sends > held) {
            EXPECT_GT(static_cast<double>(run.ms) / 1000.0,
                      (c.retries + 1) * (0.8 * kHeldSeconds + kTimeoutMs / 1000.0))
                << "the stock buffer held " << held << " of " << sends << " requests";
        }
        std::printf("on-link %s/%d at %u/s, %u retries, %s: %lld ms (bound %.2f s, capacity "
                    "%.0f/s), %d of %d present found, %d SEND\n",
                    c.network, c.prefix, c.rate, c.retries, c.cap > 0 ? "stock" : "this machine",
                    run.ms, bound_s, capacity, found, present, send_failures);
    }
}

} // namespace
} // namespace zephran_test
