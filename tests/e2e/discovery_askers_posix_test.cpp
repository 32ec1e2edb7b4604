// DiscoverDevices over SNMPv3 follows up at most 4,096 Reports, however many
// arrive: one responder on loopback answers the discovery with 4,500
// Reports, each from an address of 127.50.0.0/16 of its own (one socket, the
// source chosen with IP_PKTINFO), and what the library sends to them is
// counted on the loopback interface through a packet socket (Linux, as root
// of the test's namespace).
#include "e2e/v3_user.h"
#include "e2e/v3_wire.h"
#include "support/fake_agent.h"
#include "zephran/zephran.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/filter.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace zephran_test {
namespace {

constexpr int kReports = 4500;
constexpr std::size_t kMaxAskers = 4096;
constexpr std::uint32_t kSources = (127u << 24) | (50u << 16); // 127.50.0.0/16

// The destinations of the UDP datagrams leaving the library's port on
// loopback, from Start until Stop.
class LoopbackCapture {
public:
    bool Open() {
        fd_ = socket(AF_PACKET, SOCK_DGRAM, htons(ETH_P_ALL));
        if (fd_ < 0)
            return false;
        sockaddr_ll where{};
        where.sll_family = AF_PACKET;
        where.sll_protocol = htons(ETH_P_ALL);
        where.sll_ifindex = static_cast<int>(if_nametoindex("lo"));
        return where.sll_ifindex != 0 &&
               bind(fd_, reinterpret_cast<const sockaddr*>(&where), sizeof where) == 0;
    }
    // Only datagrams from `port` from now on, so that the Reports' burst
    // takes no room in the socket's buffer.
    bool Start(std::uint16_t port) {
        port_ = port;
        sock_filter code[] = {
            {BPF_LD | BPF_B | BPF_ABS, 0, 0, 9},            // IP protocol
            {BPF_JMP | BPF_JEQ | BPF_K, 0, 3, IPPROTO_UDP}, //
            {BPF_LD | BPF_H | BPF_ABS, 0, 0, 20},           // UDP source port (no IP options)
            {BPF_JMP | BPF_JEQ | BPF_K, 0, 1, port},        //
            {BPF_RET | BPF_K, 0, 0, 0xFFFF},                //
            {BPF_RET | BPF_K, 0, 0, 0},
        };
        sock_fprog program{static_cast<unsigned short>(std::size(code)), code};
        if (setsockopt(fd_, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program) != 0)
            return false;
        thread_ = std::thread([this] { Run(); });
        return true;
    }
    void Stop() {
        stopping_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    ~LoopbackCapture() {
        Stop();
        if (fd_ >= 0)
            close(fd_);
    }
    // Destinations (address, port), one entry per datagram.
    std::vector<std::pair<std::uint32_t, std::uint16_t>> Sent() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return sent_;
    }

private:
    void Run() {
        std::uint8_t packet[2048];
        while (!stopping_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0)
                continue;
            sockaddr_ll from{};
            socklen_t length = sizeof from;
            const ssize_t n = recvfrom(fd_, packet, sizeof packet, 0,
                                       reinterpret_cast<sockaddr*>(&from), &length);
            // Loopback shows each datagram twice: going out and coming in.
            if (n < 28 || from.sll_pkttype != PACKET_OUTGOING || (packet[0] & 0x0F) != 5 ||
                packet[9] != IPPROTO_UDP)
                continue;
            const std::uint32_t to = static_cast<std::uint32_t>(packet[16]) << 24 |
                                     static_cast<std::uint32_t>(packet[17]) << 16 |
                                     static_cast<std::uint32_t>(packet[18]) << 8 | packet[19];
            const std::uint16_t source = static_cast<std::uint16_t>(packet[20] << 8 | packet[21]);
            const std::uint16_t port = static_cast<std::uint16_t>(packet[22] << 8 | packet[23]);
            if (source != port_)
                continue;
            std::lock_guard<std::mutex> lock(mutex_);
            sent_.emplace_back(to, port);
        }
    }

    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<std::pair<std::uint32_t, std::uint16_t>> sent_;
};

// Sends `octets` to `to` from `source` (an address of loopback).
bool SendFrom(int fd, std::uint32_t source, const sockaddr_in& to, const Octets& octets) {
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    iovec io{const_cast<std::uint8_t*>(octets.data()), octets.size()};
    msghdr m{};
    m.msg_name = const_cast<sockaddr_in*>(&to);
    m.msg_namelen = sizeof to;
    m.msg_iov = &io;
    m.msg_iovlen = 1;
    m.msg_control = control;
    m.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&m);
    c->cmsg_level = IPPROTO_IP;
    c->cmsg_type = IP_PKTINFO;
    c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo info{};
    info.ipi_spec_dst.s_addr = htonl(source);
    std::memcpy(CMSG_DATA(c), &info, sizeof info);
    return sendmsg(fd, &m, 0) == static_cast<ssize_t>(octets.size());
}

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
    LoopbackCapture capture;
    ASSERT_TRUE(capture.Open()) << "no packet socket (not root of the namespace?)";

    std::atomic<int> reports_sent{0};
    std::atomic<bool> capturing{false};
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
        if (!seen.plaintext || !capture.Start(ntohs(library.sin_port)))
            return;
        capturing = true;
        for (int k = 0; k < kReports; ++k) {
            Octets engine = Bytes({0x80, 0x00, 0x1F, 0x88, 0x04, 0x61, 0x73, 0x6B});
            engine.push_back(static_cast<std::uint8_t>(k >> 8));
            engine.push_back(static_cast<std::uint8_t>(k));
            if (SendFrom(responder, kSources + 1 + static_cast<std::uint32_t>(k), library,
                         V3Report(seen, seen.msg_id, engine)))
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
    std::set<std::pair<std::uint32_t, std::uint16_t>> asked;
    std::size_t follow_ups = 0;
    for (const auto& [to, port] : capture.Sent()) {
        if ((to & 0xFFFF0000u) != kSources)
            continue;
        EXPECT_EQ(port, responder_port);
        ++follow_ups;
        asked.insert({to, port});
    }
    std::printf("Reports %d, follow-ups %zu to %zu sources\n", kReports, follow_ups, asked.size());
    EXPECT_LE(asked.size(), kMaxAskers) << "more sources were followed up than the bound";
    EXPECT_EQ(follow_ups, asked.size()) << "a source was asked twice";
    // Enough Reports got through for the bound to be what stopped the rest.
    EXPECT_GE(asked.size(), kMaxAskers - 96) << "too few Reports reached the library";
}

} // namespace
} // namespace zephran_test
