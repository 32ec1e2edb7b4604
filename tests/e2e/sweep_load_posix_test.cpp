// Sweeps and discovery under load, on loopback addresses of the test's own
// namespace (Linux: any 127/8 address is local there): a flood of stray
// datagrams during a sweep and during a discovery, a sweeping process
// stopped for a second, and 4,096 devices answering one discovery.
#include "e2e/udp_capture_posix.h"
#include "support/ber_builder.h"
#include "support/fake_agent.h"
#include "zephran/zephran.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace zephran_test {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr char kCommunity[] = "tavern";

std::string Dotted(std::uint32_t host_order) {
    in_addr a{htonl(host_order)};
    char text[INET_ADDRSTRLEN];
    return inet_ntop(AF_INET, &a, text, sizeof text);
}

std::uint32_t Ipv4(int a, int b, int c, int d) {
    return (static_cast<std::uint32_t>(a) << 24) | (static_cast<std::uint32_t>(b) << 16) |
           (static_cast<std::uint32_t>(c) << 8) | static_cast<std::uint32_t>(d);
}

long long MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
}

// A UDP socket bound to `address` (host order) and `port` (0: any free one).
int BoundSocket(std::uint32_t address, std::uint16_t port) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_addr.s_addr = htonl(address);
    where.sin_port = htons(port);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

std::uint16_t PortOf(int fd) {
    sockaddr_in where{};
    socklen_t length = sizeof where;
    getsockname(fd, reinterpret_cast<sockaddr*>(&where), &length);
    return ntohs(where.sin_port);
}

// Waits up to `ms` for one datagram on `fd`; where it came from, or nothing.
bool ReceiveFrom(int fd, int ms, sockaddr_in& from, Octets* payload = nullptr) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, ms) != 1)
        return false;
    std::uint8_t buffer[2048];
    socklen_t length = sizeof from;
    const ssize_t n =
        recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
    if (n < 0)
        return false;
    if (payload != nullptr)
        payload->assign(buffer, buffer + n);
    return true;
}

// A device that stays silent but, once the library's first request reaches
// it, floods the library's socket with stray datagrams from another address
// (127.66.0.1): from kThreads senders, at most kRate datagrams a
// second in all, for kSeconds.
class Flood {
public:
    static constexpr int kThreads = 6;
    static constexpr int kRate = 4000000; // datagrams a second, at most
    static constexpr int kSeconds = 4;

    // The device's socket, before anything is forked.
    bool Open() {
        agent_ = BoundSocket(Ipv4(127, 0, 0, 1), 0);
        return agent_ >= 0;
    }
    void Start() {
        waiter_ = std::thread([this] { Run(); });
    }
    ~Flood() {
        Join();
        if (agent_ >= 0)
            close(agent_);
    }
    void Join() {
        if (waiter_.joinable())
            waiter_.join();
    }
    std::string Address() const { return "127.0.0.1:" + std::to_string(PortOf(agent_)); }
    long long Sent() const { return sent_.load(); }
    bool Started() const { return started_.load(); }
    // How long the flood lasted, in ms.
    long long LastedMs() const { return lasted_ms_.load(); }

private:
    void Run() {
        sockaddr_in library{};
        if (!ReceiveFrom(agent_, 5000, library))
            return;
        started_ = true;
        const Clock::time_point start = Clock::now();
        const Clock::time_point end = start + std::chrono::seconds(kSeconds);
        // A GetResponse of another request-id: it must be read to be
        // passed over.
        SnmpMessage stray = SysDescrAnswer("stray", kCommunity);
        stray.request_id = Bytes({0x02, 0x04, 0x00, 0x00, 0x7A, 0x69});
        const Octets octets = stray.Build();
        std::vector<std::thread> senders;
        for (int t = 0; t < kThreads; ++t) {
            senders.emplace_back([&] {
                const int fd = BoundSocket(Ipv4(127, 66, 0, 1), 0);
                if (fd < 0)
                    return;
                constexpr int kBatch = 64;
                iovec io{const_cast<std::uint8_t*>(octets.data()), octets.size()};
                mmsghdr batch[kBatch] = {};
                for (mmsghdr& m : batch) {
                    m.msg_hdr.msg_name = &library;
                    m.msg_hdr.msg_namelen = sizeof library;
                    m.msg_hdr.msg_iov = &io;
                    m.msg_hdr.msg_iovlen = 1;
                }
                const auto per_batch =
                    std::chrono::nanoseconds(1000000000LL * kBatch * kThreads / kRate);
                Clock::time_point next = Clock::now();
                while (Clock::now() < end) {
                    const int n = sendmmsg(fd, batch, kBatch, MSG_DONTWAIT);
                    if (n > 0)
                        sent_ += n;
                    next += per_batch;
                    std::this_thread::sleep_until(next);
                }
                close(fd);
            });
        }
        for (std::thread& s : senders)
            s.join();
        lasted_ms_ = MsSince(start);
    }

    int agent_ = -1;
    std::thread waiter_;
    std::atomic<long long> sent_{0};
    std::atomic<bool> started_{false};
    std::atomic<long long> lasted_ms_{0};
};

// What a call run in a child process gave, and how long it took.
struct ChildRun {
    long long ms = -1;
    int result = -1;
    int reason = -1;
};

// Runs `call` in a child process of its own, apart from the flood's threads.
template <typename Call> ChildRun RunInChild(Call&& call) {
    int out[2];
    if (pipe(out) != 0)
        return {};
    const pid_t child = fork();
    if (child == 0) {
        close(out[0]);
        const Clock::time_point start = Clock::now();
        ChildRun run;
        run.result = call();
        run.ms = MsSince(start);
        run.reason = GetLastQueryError(nullptr);
        const ssize_t written = write(out[1], &run, sizeof run);
        _exit(written == static_cast<ssize_t>(sizeof run) ? 0 : 1);
    }
    close(out[1]);
    ChildRun run;
    if (child < 0 || read(out[0], &run, sizeof run) != static_cast<ssize_t>(sizeof run))
        run = ChildRun{};
    close(out[0]);
    if (child > 0)
        waitpid(child, nullptr, 0);
    return run;
}

// The call ran and ended within `bound_ms` and a margin of a second, while
// the flood, asked by it, went on past both.
void ExpectWithinBound(const char* what, Flood& flood, const ChildRun& run, long long bound_ms) {
    ASSERT_TRUE(flood.Started()) << what << ": the flooding device was never asked";
    flood.Join();
    std::printf("%s: %lld ms (bound %lld) under a flood of %lld datagrams in %lld ms\n", what,
                run.ms, bound_ms, flood.Sent(), flood.LastedMs());
    EXPECT_EQ(run.reason, ZEPHRAN_QUERY_OK);
    EXPECT_GE(run.ms, 0) << "the child gave no word";
    EXPECT_LT(run.ms, bound_ms + 1000);
    EXPECT_GT(flood.LastedMs(), bound_ms + 1000) << "no flood to speak of";
    EXPECT_GT(flood.Sent(), 100000) << "no flood to speak of";
}

class UnderLoad : public ::testing::Test {
protected:
    ScopedEnvironmentVariable community_{"ZEPHRAN_SNMP_COMMUNITY", std::string(kCommunity)};
    ScopedEnvironmentVariable no_trace_{"ZEPHRAN_TRACE", std::nullopt};
    ScopedEnvironmentVariable no_user_{"ZEPHRAN_SNMPV3_USER", std::nullopt};
};

// 64 silent targets at 1,000/s with a time-out of 500 ms: the sweep's bound
// is 64 / 1,000 + 0.5 s, and a flood of up to 4,000,000 stray datagrams a
// second (what six threads can send here: about 1,200,000) that lasts well
// past the bound does not stretch it.
TEST_F(UnderLoad, AFloodDuringASweepDoesNotStretchItPastItsBound) {
    Flood flood;
    ASSERT_TRUE(flood.Open());
    std::vector<std::string> targets{flood.Address()};
    for (int k = 1; k < 64; ++k)
        targets.push_back(Dotted(Ipv4(127, 67, 0, k)) + ":9");
    std::vector<const char*> texts;
    for (const std::string& t : targets)
        texts.push_back(t.c_str());
    flood.Start();
    const ChildRun run = RunInChild([&] {
        std::vector<ZephranSweepResult> results(texts.size());
        const int answered = SweepSysDescr(texts.data(), static_cast<std::uint32_t>(texts.size()),
                                           1000, 500, 0, results.data(), nullptr, 0);
        const bool timed_out =
            std::all_of(results.begin(), results.end(), [](const ZephranSweepResult& r) {
                return r.reason == ZEPHRAN_QUERY_TIMEOUT;
            });
        return timed_out ? answered : -2;
    });
    ExpectWithinBound("sweep", flood, run, 64 + 500);
    EXPECT_EQ(run.result, 0) << "not every target timed out";
}

// A discovery whose time-out is 500 ms ends within twice that under the
// same flood.
TEST_F(UnderLoad, AFloodDuringADiscoveryDoesNotStretchItPastItsBound) {
    Flood flood;
    ASSERT_TRUE(flood.Open());
    const std::string address = flood.Address();
    const char* named[] = {address.c_str()};
    flood.Start();
    const ChildRun run = RunInChild([&] {
        std::vector<ZephranFoundDevice> found(16);
        return DiscoverDevices(named, 1, 500, found.data(),
                               static_cast<std::uint32_t>(found.size()), nullptr, 0);
    });
    ExpectWithinBound("discovery", flood, run, 2 * 500);
    EXPECT_EQ(run.result, 0) << "a stray datagram was taken for an answer";
}

// The largest number of datagrams that arrived within any window of
// `window` among `stamps` (sorted).
std::size_t BusiestWindow(const std::vector<std::int64_t>& stamps, std::int64_t window) {
    std::size_t most = 0;
    std::size_t first = 0;
    for (std::size_t last = 0; last < stamps.size(); ++last) {
        while (stamps[last] - stamps[first] >= window)
            ++first;
        most = std::max(most, last - first + 1);
    }
    return most;
}

// A child process sweeps 2,500 silent addresses at 1,000/s toward a socket
// of this process, which stops it for a second midway. The arrivals, stamped
// by the kernel, come no faster after the stop than before: no 100 ms holds
// more than rate x 0.1 + the burst (1 + rate x 1 ms) + a margin.
TEST_F(UnderLoad, ASweepStoppedForASecondGoesOnAtItsRateWithoutCatchingUp) {
    constexpr int kTargets = 2500;
    constexpr int kRate = 1000;
    const int agent = BoundSocket(INADDR_ANY, 0);
    ASSERT_GE(agent, 0);
    const int on = 1;
    ASSERT_EQ(setsockopt(agent, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on), 0);
    const int room = 4 << 20;
    setsockopt(agent, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    const std::string port = std::to_string(PortOf(agent));
    std::vector<std::string> targets;
    for (int k = 0; k < kTargets; ++k)
        targets.push_back(Dotted(Ipv4(127, 68, k / 250, 1 + k % 250)) + ":" + port);
    std::vector<const char*> texts;
    for (const std::string& t : targets)
        texts.push_back(t.c_str());

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::vector<ZephranSweepResult> results(kTargets);
        SweepSysDescr(texts.data(), kTargets, kRate, 200, 0, results.data(), nullptr, 0);
        _exit(GetLastQueryError(nullptr) == ZEPHRAN_QUERY_OK ? 0 : 1);
    }
    std::vector<std::int64_t> stamps;
    bool stopped = false, resumed = false;
    Clock::time_point stopped_at{};
    int status = -1;
    for (;;) {
        if (!stopped && stamps.size() >= 500) {
            kill(child, SIGSTOP);
            stopped = true;
            stopped_at = Clock::now();
        }
        if (stopped && !resumed && Clock::now() - stopped_at >= std::chrono::seconds(1)) {
            kill(child, SIGCONT);
            resumed = true;
        }
        pollfd p{agent, POLLIN, 0};
        if (poll(&p, 1, 20) == 1) {
            std::uint8_t buffer[1500];
            alignas(cmsghdr) char control[256];
            iovec io{buffer, sizeof buffer};
            msghdr m{};
            m.msg_iov = &io;
            m.msg_iovlen = 1;
            m.msg_control = control;
            m.msg_controllen = sizeof control;
            if (recvmsg(agent, &m, MSG_DONTWAIT) >= 0) {
                for (cmsghdr* c = CMSG_FIRSTHDR(&m); c != nullptr; c = CMSG_NXTHDR(&m, c)) {
                    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                        timespec t;
                        std::memcpy(&t, CMSG_DATA(c), sizeof t);
                        stamps.push_back(std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec);
                    }
                }
            }
            continue;
        }
        if (resumed && waitpid(child, &status, WNOHANG) == child)
            break;
    }
    close(agent);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ASSERT_EQ(stamps.size(), static_cast<std::size_t>(kTargets)) << "requests lost";
    std::sort(stamps.begin(), stamps.end());
    const std::size_t busiest = BusiestWindow(stamps, 100000000);
    // The longest gap: the stop itself.
    std::int64_t gap = 0;
    for (std::size_t i = 1; i < stamps.size(); ++i)
        gap = std::max(gap, stamps[i] - stamps[i - 1]);
    std::printf("busiest 100 ms: %zu requests; longest gap %lld ms\n", busiest,
                static_cast<long long>(gap / 1000000));
    EXPECT_GE(gap, 900000000) << "the sweep was not stopped";
    constexpr std::size_t kBurst = 1 + kRate / 1000;
    EXPECT_LE(busiest, kRate / 10 + kBurst + 10);
}

// One responder answers the discovery from 4,096 addresses of 127.50.0.0/16
// (one socket, each answer's source chosen with IP_PKTINFO), as fast as it
// can send: every one of them is found.
TEST_F(UnderLoad, FourThousandNinetySixDevicesAnsweringOneDiscoveryAreAllFound) {
    constexpr int kDevices = 4096;
    const int responder = BoundSocket(Ipv4(127, 0, 0, 1), 0);
    ASSERT_GE(responder, 0);
    const std::string address = "127.0.0.1:" + std::to_string(PortOf(responder));
    std::atomic<int> answered{0};
    std::thread device([&] {
        sockaddr_in library{};
        if (!ReceiveFrom(responder, 5000, library))
            return;
        for (int k = 0; k < kDevices; ++k) {
            const Octets octets = SysDescrAnswer("Velloc " + std::to_string(k), kCommunity).Build();
            if (SendFromLoopbackAddress(responder, Ipv4(127, 50, k / 256, k % 256) + 1, library,
                                        octets))
                ++answered;
        }
    });
    const char* named[] = {address.c_str()};
    constexpr std::uint32_t kStride = 32;
    std::vector<ZephranFoundDevice> found(kDevices + 16);
    std::vector<char> descriptions(found.size() * kStride);
    const int n =
        DiscoverDevices(named, 1, 1000, found.data(), static_cast<std::uint32_t>(found.size()),
                        descriptions.data(), kStride);
    device.join();
    close(responder);
    EXPECT_EQ(GetLastQueryError(nullptr), ZEPHRAN_QUERY_OK);
    ASSERT_EQ(answered.load(), kDevices) << "the responder could not send them all";
    std::printf("found %d of %d\n", n, kDevices);
    ASSERT_EQ(n, kDevices);
    std::set<std::string> addresses;
    for (int k = 0; k < n; ++k) {
        addresses.insert(found[k].address);
        EXPECT_EQ(found[k].reason, ZEPHRAN_QUERY_OK);
    }
    EXPECT_EQ(addresses.size(), static_cast<std::size_t>(kDevices));
    EXPECT_EQ(std::string(found[0].address), "127.50.0.1:" + address.substr(10));
    EXPECT_EQ(std::string(&descriptions[0], found[0].description_length), "Velloc 0");
}

} // namespace
} // namespace zephran_test
