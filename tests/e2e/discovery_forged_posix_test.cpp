// DiscoverDevices over SNMPv3 on the LAN of tests/e2e/lan-fixture while
// someone on it forges Reports to the broadcast's message ID, which every
// host of the LAN sees: 2,000 of them, from sources on the LAN's network and
// from sources off every network of this namespace's interfaces (the
// fixture's far half, 192.0.2.128/25). What the library sends is seen on the
// bridge; the forgeries go out through a raw socket of this process (Linux,
// as root of the test's namespace).
#include "e2e/lan_discovery.h"
#include "e2e/udp_capture_posix.h"
#include "e2e/v3_user.h"
#include "e2e/v3_wire.h"
#include "support/fake_agent.h"
#include "zephran/zephran.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zephran_test {
namespace {

using std::chrono::milliseconds;

// An IPv4 address as text.
std::string Dotted(std::uint32_t host_order) {
    in_addr a{htonl(host_order)};
    char text[INET_ADDRSTRLEN];
    return inet_ntop(AF_INET, &a, text, sizeof text);
}

std::uint32_t Lan(int k) {
    return (192u << 24) | (2u << 8) | static_cast<std::uint32_t>(k);
}

// Sends UDP datagrams with any source address (IP_HDRINCL; the kernel fills
// in the IP checksum, and a UDP checksum of 0 means none).
class Forger {
public:
    Forger() : fd_(socket(AF_INET, SOCK_RAW, IPPROTO_RAW)) {}
    ~Forger() {
        if (fd_ >= 0)
            close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    bool Send(std::uint32_t from, std::uint16_t from_port, std::uint32_t to, std::uint16_t to_port,
              const Octets& payload) const {
        Octets packet(28 + payload.size(), 0);
        const std::size_t total = packet.size(), udp = 8 + payload.size();
        packet[0] = 0x45;
        packet[2] = static_cast<std::uint8_t>(total >> 8);
        packet[3] = static_cast<std::uint8_t>(total);
        packet[8] = 64;
        packet[9] = IPPROTO_UDP;
        for (int i = 0; i < 4; ++i) {
            packet[12 + i] = static_cast<std::uint8_t>(from >> (24 - 8 * i));
            packet[16 + i] = static_cast<std::uint8_t>(to >> (24 - 8 * i));
        }
        packet[20] = static_cast<std::uint8_t>(from_port >> 8);
        packet[21] = static_cast<std::uint8_t>(from_port);
        packet[22] = static_cast<std::uint8_t>(to_port >> 8);
        packet[23] = static_cast<std::uint8_t>(to_port);
        packet[24] = static_cast<std::uint8_t>(udp >> 8);
        packet[25] = static_cast<std::uint8_t>(udp);
        std::copy(payload.begin(), payload.end(), packet.begin() + 28);
        sockaddr_in dst{};
        dst.sin_family = AF_INET;
        dst.sin_addr.s_addr = htonl(to);
        return sendto(fd_, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&dst),
                      sizeof dst) == static_cast<ssize_t>(packet.size());
    }

private:
    int fd_;
};

constexpr std::uint32_t kFarHalf = (192u << 24) | (2u << 8) | 128u; // 192.0.2.128/25
constexpr std::uint32_t kHalfMask = 0xFFFFFF80u;
constexpr std::uint32_t kBridgeAddress = (192u << 24) | (2u << 8) | 1u;

// A forged source.
struct Source {
    std::uint32_t address;
    std::uint16_t port;
};

// 2,000 Reports, two from each source (each naming an engine of its own):
// half from unused ports of the LAN's devices, half from the far half.
std::vector<Source> ForgedSources(int lan_hosts) {
    std::vector<Source> out;
    for (int i = 0; out.size() < 500; ++i)
        out.push_back({Lan(2 + i % lan_hosts), static_cast<std::uint16_t>(20000 + i)});
    for (int i = 0; out.size() < 1000; ++i)
        out.push_back({kFarHalf + 1 + static_cast<std::uint32_t>(i % 126),
                       static_cast<std::uint16_t>(20000 + i)});
    return out;
}

bool OnFarHalf(std::uint32_t address) {
    return (address & kHalfMask) == kFarHalf;
}

class ForgedReports : public ::testing::Test {
protected:
    void SetUp() override {
        count_ = LanDevices();
        ASSERT_GE(count_, 3) << "ZEPHRAN_LAN_DEVICES is not set: the LAN fixture did not run";
    }
    int V3Host(int i) const { return count_ + 2 + i; }

    ScopedEnvironmentVariable no_community_{"ZEPHRAN_SNMP_COMMUNITY", std::nullopt};
    int count_ = 0;
};

// Engines cached before stay cached, the devices are found as without the
// forgeries, and the Reports' sources are asked once each, and only those on
// a network of one of the machine's interfaces.
TEST_F(ForgedReports, EvictNoCachedEngineAndDrawNoRequestOffTheInterfacesNetworks) {
    // Engines the process knows before the discovery: a device of the test's
    // own on loopback, which the broadcast does not reach (noAuthNoPriv,
    // kept after its first answer), and one of the LAN's.
    const Octets loopback_engine = Bytes({0x80, 0x00, 0x1F, 0x88, 0x80, 0x5A, 0x45, 0x50, 9, 9});
    AnswerScript script;
    script.respond = [&loopback_engine](const Octets& datagram) {
        return std::vector<Octets>{V3DeviceAnswer(datagram, loopback_engine, "Velloc loopback")};
    };
    FakeAgent agent;
    ASSERT_TRUE(agent.Start(AgentEndpoint{false, 0}));
    agent.SetScript(script);
    const std::string loopback = agent.Address() + ":" + std::to_string(agent.Port());
    char text[256];
    short length = 0;
    {
        const V3User none("zephran-forged-none", std::nullopt, std::nullopt);
        ASSERT_EQ(GetSysDescr(loopback.c_str(), sizeof text, text, &length), 1);
    }
    const V3User user("zephran-SHA-256-priv", "SHA-256:zephran auth SHA-256",
                      "AES:zephran priv SHA-256");
    const int lan_host = V3Host(0);
    const std::string lan = Dotted(Lan(lan_host));
    ASSERT_EQ(GetSysDescr(lan.c_str(), sizeof text, text, &length), 1);

    UdpCapture capture;
    ASSERT_TRUE(capture.Start(kBridge)) << "no packet socket (not root of the namespace?)";
    Forger forger;
    ASSERT_TRUE(forger.ok()) << "no raw socket (not root of the namespace?)";

    const auto started = std::chrono::steady_clock::now();
    auto discovery = std::async(std::launch::async, [] { return Discover({kBroadcast}); });
    // The broadcast, as every host of the LAN sees it.
    std::optional<Sent> broadcast;
    for (int i = 0; i < 200 && !broadcast; ++i) {
        for (const Sent& s : capture.Taken()) {
            if (s.to == Lan(127) && s.to_port == 161)
                broadcast = s;
        }
        if (!broadcast)
            std::this_thread::sleep_for(milliseconds(5));
    }
    ASSERT_TRUE(broadcast.has_value()) << "no broadcast seen";
    const V3Fields seen = ReadV3Fields(broadcast->payload);
    ASSERT_TRUE(seen.plaintext);
    // The genuine devices have had their say by then; the window is open.
    std::this_thread::sleep_for(milliseconds(200));
    const std::vector<Source> sources = ForgedSources(count_ + 5);
    int engine = 0;
    for (int round = 0; round < 2; ++round) {
        for (std::size_t i = 0; i < sources.size(); ++i) {
            Octets id = Bytes({0x80, 0x00, 0x1F, 0x88, 0x04, 0x66, 0x6F, 0x72, 0x67, 0x65});
            id.push_back(static_cast<std::uint8_t>(engine >> 8));
            id.push_back(static_cast<std::uint8_t>(engine++));
            EXPECT_TRUE(forger.Send(sources[i].address, sources[i].port, kBridgeAddress,
                                    broadcast->from_port, V3Report(seen, seen.msg_id, id)));
            // Paced, so that the socket's buffer takes them all.
            if (i % 50 == 49)
                std::this_thread::sleep_for(milliseconds(3));
        }
    }
    const Discovery d = discovery.get();
    const auto took = std::chrono::steady_clock::now() - started;
    capture.Stop();

    // The devices serving the user, and none of the forgers.
    EXPECT_EQ(d.reason, ZEPHRAN_QUERY_OK);
    ASSERT_EQ(d.found, 3);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(std::string(d.devices[k].address), Dotted(Lan(V3Host(2 * k))));

    std::map<std::pair<std::uint32_t, std::uint16_t>, int> asked;
    std::vector<std::chrono::steady_clock::time_point> asked_at;
    for (const Sent& s : capture.Taken()) {
        if (s.from_port == broadcast->from_port && s.to != Lan(127)) {
            ++asked[{s.to, s.to_port}];
            asked_at.push_back(s.at);
        }
    }
    // The follow-ups go at 1,000 a second however fast the Reports came (a
    // burst of 1 + 1 at most, plus a margin for the capture's clock), and the
    // discovery ends within 2 x timeout + askers / 1,000 s and a margin.
    std::size_t busiest = 0;
    for (std::size_t first = 0, last = 0; last < asked_at.size(); ++last) {
        while (asked_at[last] - asked_at[first] >= milliseconds(100))
            ++first;
        busiest = std::max(busiest, last - first + 1);
    }
    std::printf("follow-ups: %zu, busiest 100 ms %zu, discovery %lld ms\n", asked_at.size(),
                busiest,
                static_cast<long long>(std::chrono::duration_cast<milliseconds>(took).count()));
    EXPECT_LE(busiest, 100u + 2u + 10u) << "the follow-ups went in a burst";
    EXPECT_LT(took, milliseconds(2 * kTimeoutMs + asked_at.size() + 1000));
    std::size_t on_link_asked = 0;
    for (const auto& [to, n] : asked) {
        SCOPED_TRACE(Dotted(to.first) + ":" + std::to_string(to.second));
        EXPECT_FALSE(OnFarHalf(to.first)) << "a request went off the interfaces' networks";
        EXPECT_EQ(n, 1) << "a source was asked more than once";
        if (to.second >= 20000)
            ++on_link_asked;
    }
    // Every forger on the LAN was asked once (nothing lost in the buffer).
    EXPECT_EQ(on_link_asked, 500u);

    // The engines cached before are still cached: one request each, to the
    // engine known, no discovery before it.
    const std::size_t lan_before = ReceivedBy(lan_host).size();
    ASSERT_EQ(GetSysDescr(lan.c_str(), sizeof text, text, &length), 1);
    const std::vector<Received> lan_got = ReceivedBy(lan_host);
    ASSERT_EQ(lan_got.size(), lan_before + 1) << "the LAN device's engine was discovered again";
    EXPECT_FALSE(ReadV3Fields(lan_got.back().octets).engine_id.empty());
    const V3User none("zephran-forged-none", std::nullopt, std::nullopt);
    const std::size_t loopback_before = agent.Requests().size();
    ASSERT_EQ(GetSysDescr(loopback.c_str(), sizeof text, text, &length), 1);
    const std::vector<ReceivedRequest> loopback_got = agent.Requests();
    ASSERT_EQ(loopback_got.size(), loopback_before + 1)
        << "the loopback device's engine was discovered again";
    EXPECT_EQ(ReadV3Fields(loopback_got.back().bytes).engine_id, loopback_engine);
}

} // namespace
} // namespace zephran_test
