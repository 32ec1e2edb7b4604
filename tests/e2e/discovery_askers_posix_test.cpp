// DiscoverDevices over SNMPv3 follows up at most 4,096 Reports, however many
// arrive: one responder on loopback answers the discovery with 4,500
// Reports, each from an address of 127.50.0.0/16 of its own (one socket, the
// source chosen with IP_PKTINFO), and what the library sends to them is
// counted on the loopback interface through a packet socket (Linux, as root
// of the test's namespace).
#include "e2e/udp_capture_posix.h"
#include "e2e/v3_user.h"
#include "e2e/v3_wire.h"
#include "support/fake_agent.h"
#include "zephran/zephran.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <thread>

namespace zephran_test {
namespace {

constexpr int kReports = 4500;
constexpr std::size_t kMaxAskers = 4096;
constexpr std::uint32_t kSources = (127u << 24) | (50u << 16); // 127.50.0.0/16

TEST(DiscoveryAskers, AtMost4096ReportsAreFollowedUpHoweverManyArrive) {
    ScopedEnvironmentVariable no_community("ZEPHRAN_SNMP_COMMUNITY", std::nullopt);
    ScopedEnvironmentVariable no_trace("ZEPHRAN_TRACE", std::nullopt);
    const V3User user("zephran-none", std::nullopt, std::nullopt);

    const int responder = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(responder, 0);
    sockaddr_in self{};
    self.sin_family = AF_INET;
    self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(responder, reinterpret_cast<const sockaddr*>(&self), sizeof self), 0);
    socklen_t self_length = sizeof self;
    ASSERT_EQ(getsockname(responder, reinterpret_cast<sockaddr*>(&self), &self_length), 0);
    const std::uint16_t responder_port = ntohs(self.sin_port);
    UdpCapture capture;
    ASSERT_TRUE(capture.Start("lo")) << "no packet socket (not root of the namespace?)";

    std::atomic<int> reports_sent{0};
    std::atomic<bool> capturing{false};
    std::atomic<std::uint16_t> library_port_seen{0};
    std::thread device([&] {
        pollfd p{responder, POLLIN, 0};
        if (poll(&p, 1, 5000) != 1)
            return;
        Octets discovery(2048);
        sockaddr_in library{};
        socklen_t length = sizeof library;
        const ssize_t n = recvfrom(responder, discovery.data(), discovery.size(), 0,
                                   reinterpret_cast<sockaddr*>(&library), &length);
        if (n <= 0)
            return;
        discovery.resize(static_cast<std::size_t>(n));
        const V3Fields seen = ReadV3Fields(discovery);
        if (!seen.plaintext || !capture.OnlyFrom(ntohs(library.sin_port)))
            return;
        library_port_seen = ntohs(library.sin_port);
        capturing = true;
        for (int k = 0; k < kReports; ++k) {
            Octets engine = Bytes({0x80, 0x00, 0x1F, 0x88, 0x04, 0x61, 0x73, 0x6B});
            engine.push_back(static_cast<std::uint8_t>(k >> 8));
            engine.push_back(static_cast<std::uint8_t>(k));
            if (SendFromLoopbackAddress(responder, kSources + 1 + static_cast<std::uint32_t>(k),
                                        library, V3Report(seen, seen.msg_id, engine)))
                ++reports_sent;
            // Paced a little, so that the library's buffer takes them all.
            if (k % 250 == 249)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    const std::string named = "127.0.0.1:" + std::to_string(responder_port);
    const char* broadcasts[] = {named.c_str()};
    ZephranFoundDevice found[16];
    char descriptions[16 * 64];
    const int n = DiscoverDevices(broadcasts, 1, 1000, found, 16, descriptions, 64);
    device.join();
    capture.Stop();
    close(responder);

    ASSERT_TRUE(capturing.load()) << "the discovery never came, or the capture did not start";
    ASSERT_EQ(reports_sent.load(), kReports) << "the responder could not send every Report";
    EXPECT_EQ(n, 0) << "nobody answers a follow-up";
    const std::uint16_t library_port = library_port_seen.load();
    std::set<std::uint32_t> asked;
    std::size_t follow_ups = 0;
    for (const Sent& s : capture.Taken()) {
        if (s.from_port != library_port || (s.to & 0xFFFF0000u) != kSources)
            continue;
        EXPECT_EQ(s.to_port, responder_port);
        ++follow_ups;
        asked.insert(s.to);
    }
    std::printf("Reports %d, follow-ups %zu to %zu sources\n", kReports, follow_ups, asked.size());
    EXPECT_LE(asked.size(), kMaxAskers) << "more sources were followed up than the bound";
    EXPECT_EQ(follow_ups, asked.size()) << "a source was asked twice";
    // Enough Reports got through for the bound to be what stopped the rest.
    EXPECT_GE(asked.size(), kMaxAskers - 96) << "too few Reports reached the library";
}

} // namespace
} // namespace zephran_test
