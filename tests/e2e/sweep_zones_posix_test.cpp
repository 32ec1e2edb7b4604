// One link-local address on two links: a veth pair of this process's own
// network namespace, fe80::5 on each end, and a device on each (a socket
// bound to that address in that zone). A sweep that names the address in
// both zones, one of them twice with the other between, asks each zone once.
#include "e2e/sweep_run.h"
#include "support/ber_builder.h"
#include "support/fake_agent.h"
#include "support/printer_objects.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace zephran_test {
namespace {

constexpr const char* kLinks[] = {"zdup0", "zdup1"};
constexpr char kLinkLocal[] = "fe80::5";

// A device on one zone: answers every sysDescr request with its link's
// name, and counts them.
class ZoneDevice {
public:
    bool Start(const char* link) {
        link_ = link;
        index_ = if_nametoindex(link);
        fd_ = socket(AF_INET6, SOCK_DGRAM, 0);
        if (index_ == 0 || fd_ < 0)
            return false;
        sockaddr_in6 at{};
        at.sin6_family = AF_INET6;
        at.sin6_port = htons(161);
        at.sin6_scope_id = index_;
        inet_pton(AF_INET6, kLinkLocal, &at.sin6_addr);
        if (bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0)
            return false;
        thread_ = std::thread([this] { Serve(); });
        return true;
    }
    ~ZoneDevice() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (fd_ >= 0)
            close(fd_);
    }
    unsigned Index() const { return index_; }
    int Requests() const { return requests_; }

private:
    void Serve() {
        const Octets answer = SysDescrAnswer(std::string("Velloc on ") + link_).Build();
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            std::uint8_t datagram[1500];
            sockaddr_in6 from{};
            socklen_t length = sizeof from;
            if (recvfrom(fd_, datagram, sizeof datagram, 0, reinterpret_cast<sockaddr*>(&from),
                         &length) <= 0)
                continue;
            ++requests_;
            sendto(fd_, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from),
                   length);
        }
    }

    const char* link_ = "";
    unsigned index_ = 0;
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0};
    std::thread thread_;
};

class LinkLocalSweep : public ::testing::Test {
protected:
    // The links exist only in this process's namespace; the address needs
    // no duplicate detection, which would hold it tentative for a while.
    static void SetUpTestSuite() {
        built_ = unshare(CLONE_NEWNET) == 0 && std::system("ip link set lo up") == 0 &&
                 std::system("ip link add zdup0 type veth peer name zdup1") == 0 &&
                 std::system("ip addr add fe80::5/64 dev zdup0 nodad") == 0 &&
                 std::system("ip addr add fe80::5/64 dev zdup1 nodad") == 0 &&
                 std::system("ip link set zdup0 up") == 0 &&
                 std::system("ip link set zdup1 up") == 0;
    }
    void SetUp() override {
        ASSERT_TRUE(built_) << "the veth pair could not be built";
        for (std::size_t i = 0; i < 2; ++i)
            ASSERT_TRUE(devices_[i].Start(kLinks[i])) << kLinks[i];
    }

    ScopedEnvironmentVariable no_community_{"ZEPHRAN_SNMP_COMMUNITY", std::nullopt};
    ScopedEnvironmentVariable no_trace_{"ZEPHRAN_TRACE", std::nullopt};
    ZoneDevice devices_[2];
    static bool built_;
};
bool LinkLocalSweep::built_ = false;

std::string Zoned(const char* zone) {
    return std::string(kLinkLocal) + "%" + zone;
}

TEST_F(LinkLocalSweep, AnAddressNamedInTwoZonesIsAskedOncePerZone) {
    const std::string zero = std::to_string(devices_[0].Index());
    const std::string one = std::to_string(devices_[1].Index());
    // The first zone by name, then the other, then the first by number.
    const std::vector<std::string> targets = {Zoned(kLinks[0]), Zoned(kLinks[1]),
                                              "[" + Zoned(zero.c_str()) + "]:161"};
    const char* expected[] = {"Velloc on zdup0", "Velloc on zdup1", "Velloc on zdup0"};

    // One form per zone, the zone as its number.
    const std::string forms[] = {Zoned(zero.c_str()), Zoned(one.c_str()), Zoned(zero.c_str())};
    for (std::size_t i = 0; i < targets.size(); ++i) {
        char form[ZEPHRAN_DEVICE_ADDRESS_SIZE] = {};
        ASSERT_EQ(GetResolvedAddress(targets[i].c_str(), form, sizeof form), 1) << targets[i];
        EXPECT_EQ(std::string(form), forms[i]) << targets[i];
    }

    // A retry round would hide a target asked once too often behind its
    // second request: none.
    const SweepRun run = RunSweep(targets, 1000, 1000, 0);
    ASSERT_EQ(run.reason, ZEPHRAN_QUERY_OK);
    EXPECT_EQ(run.answered, 3);
    for (std::size_t i = 0; i < targets.size(); ++i) {
        SCOPED_TRACE(targets[i]);
        EXPECT_EQ(run.results[i].reason, ZEPHRAN_QUERY_OK);
        EXPECT_EQ(run.results[i].requests_sent, 1);
        EXPECT_EQ(run.Description(i), expected[i]);
    }
    // Allowing for a request still on its way.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(devices_[0].Requests(), 1);
    EXPECT_EQ(devices_[1].Requests(), 1);
}

} // namespace
} // namespace zephran_test
