// What this network namespace sends, seen through a packet socket on one
// interface, and datagrams sent from any loopback address with IP_PKTINFO
// (Linux; the capture needs root of the test's namespace).
#ifndef ZEPHRAN_TESTS_E2E_UDP_CAPTURE_POSIX_H
#define ZEPHRAN_TESTS_E2E_UDP_CAPTURE_POSIX_H

#include "support/ber_builder.h"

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
#include <chrono>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

namespace zephran_test {

// A UDP datagram leaving the namespace, as captured.
struct Sent {
    std::uint32_t to = 0;
    std::uint16_t to_port = 0, from_port = 0;
    Octets payload;
    std::chrono::steady_clock::time_point at; // when it was seen
};

// Every IPv4 UDP datagram sent on the interface, from Start until Stop.
class UdpCapture {
public:
    bool Start(const char* interface) {
        // Every protocol: only such a socket sees what leaves.
        fd_ = socket(AF_PACKET, SOCK_DGRAM, htons(ETH_P_ALL));
        if (fd_ < 0)
            return false;
        sockaddr_ll where{};
        where.sll_family = AF_PACKET;
        where.sll_protocol = htons(ETH_P_ALL);
        where.sll_ifindex = static_cast<int>(if_nametoindex(interface));
        if (where.sll_ifindex == 0 ||
            bind(fd_, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0)
            return false;
        thread_ = std::thread([this] { Run(); });
        return true;
    }
    // From now on only datagrams from `port` reach the socket's buffer (a
    // burst of others then takes none of its room). Any thread may call it.
    bool OnlyFrom(std::uint16_t port) {
        sock_filter code[] = {
            {BPF_LD | BPF_B | BPF_ABS, 0, 0, 9},            // the IP protocol
            {BPF_JMP | BPF_JEQ | BPF_K, 0, 3, IPPROTO_UDP}, //
            {BPF_LD | BPF_H | BPF_ABS, 0, 0, 20},           // the UDP source port (no IP options)
            {BPF_JMP | BPF_JEQ | BPF_K, 0, 1, port},        //
            {BPF_RET | BPF_K, 0, 0, 0xFFFF},                //
            {BPF_RET | BPF_K, 0, 0, 0},
        };
        sock_fprog program{static_cast<unsigned short>(std::size(code)), code};
        return setsockopt(fd_, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program) == 0;
    }
    void Stop() {
        stopping_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    ~UdpCapture() {
        Stop();
        if (fd_ >= 0)
            close(fd_);
    }
    std::vector<Sent> Taken() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return sent_;
    }

private:
    void Run() {
        std::uint8_t frame[65536];
        while (!stopping_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0)
                continue;
            sockaddr_ll from{};
            socklen_t length = sizeof from;
            const ssize_t n =
                recvfrom(fd_, frame, sizeof frame, 0, reinterpret_cast<sockaddr*>(&from), &length);
            // Outgoing only: loopback shows each datagram coming in as well.
            if (n < 28 || from.sll_pkttype != PACKET_OUTGOING ||
                from.sll_protocol != htons(ETH_P_IP) || frame[9] != IPPROTO_UDP)
                continue;
            const std::size_t header = std::size_t{frame[0] & 0x0Fu} * 4;
            if (static_cast<std::size_t>(n) < header + 8)
                continue;
            Sent s;
            s.to = ntohl(Load32(frame + 16));
            s.from_port = static_cast<std::uint16_t>(frame[header] << 8 | frame[header + 1]);
            s.to_port = static_cast<std::uint16_t>(frame[header + 2] << 8 | frame[header + 3]);
            s.payload.assign(frame + header + 8, frame + n);
            s.at = std::chrono::steady_clock::now();
            std::lock_guard<std::mutex> lock(mutex_);
            sent_.push_back(std::move(s));
        }
    }
    static std::uint32_t Load32(const std::uint8_t* p) {
        std::uint32_t v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }

    int fd_ = -1;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<Sent> sent_;
};

// Sends `octets` to `to` from `source` (host order), an address of
// loopback other than the socket's own.
inline bool SendFromLoopbackAddress(int fd, std::uint32_t source, const sockaddr_in& to,
                                    const Octets& octets) {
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

} // namespace zephran_test

#endif
