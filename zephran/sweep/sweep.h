// Sweeps and discovery: one request to many devices from one socket per
// address family, answers matched as they come, one wait at the end.
#ifndef ZEPHRAN_SWEEP_SWEEP_H
#define ZEPHRAN_SWEEP_SWEEP_H

#include "snmp/device_address.h"
#include "snmp/snmp_codec.h"

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace zephran {

using SweepClock = std::chrono::steady_clock;

// A socket not yet opened: -1 on POSIX, INVALID_SOCKET (all bits set) on
// Windows.
inline constexpr std::intptr_t kNoSweepSocket = -1;

// One datagram taken off a sweep socket: its first octets, up to
// kMaxResponseLength, and its real size (any size above that limit when the
// socket says only that it was too long).
struct SweepDatagram {
    DeviceSocketAddress from;
    std::uint8_t octets[kMaxResponseLength];
    std::size_t size = 0;

    std::size_t Kept() const { return size < kMaxResponseLength ? size : kMaxResponseLength; }
};

enum class SweepSend : std::uint8_t {
    kSent,
    kBusy,  // the socket's buffer is full for now
    kFailed // this destination cannot be sent to (unreachable, a broadcast, ...)
};

enum class SweepReceive : std::uint8_t {
    kNothing,  // nothing waiting on either socket
    kDatagram, // one datagram taken
    kSkipped   // something taken that is no datagram (an ICMP report): try again
};

// Platform: a socket per address family, opened on first use, non-blocking;
// waiting dispatches the calling thread's messages on Windows. The handles
// are kept as integers so that this header needs no platform header.
class SweepSockets {
public:
    // `broadcast`: the IPv4 socket may send to broadcast addresses.
    explicit SweepSockets(bool broadcast = false);
    ~SweepSockets();
    SweepSockets(const SweepSockets&) = delete;
    SweepSockets& operator=(const SweepSockets&) = delete;

    bool Open(DeviceFamily family);
    SweepSend Send(const DeviceSocketAddress& to, const std::uint8_t* octets, std::size_t count);
    SweepReceive Receive(SweepDatagram& datagram);
    // Until a socket may be read (or written, with `for_send`) or `deadline`
    // passes; a deadline already passed only dispatches waiting messages.
    void Wait(SweepClock::time_point deadline, bool for_send);

private:
    static constexpr std::size_t kFamilies = 2;
    static std::size_t Index(DeviceFamily family) { return family == DeviceFamily::kIpv6 ? 1 : 0; }

    std::intptr_t socket_[kFamilies];
    std::intptr_t event_[kFamilies];
    bool broadcast_;
    bool quit_seen_ = false; // a WM_QUIT taken off the queue, posted again at the end
    int quit_code_ = 0;
};

// Platform: the IPv4 broadcast addresses of the interface named `name`, up to
// `capacity` of them into `out` (port left 0). The number found.
std::size_t InterfaceBroadcastAddresses(const char* name, DeviceSocketAddress* out,
                                        std::size_t capacity);

// What one datagram from `target` means: the exchange's own rule for an
// arriving datagram, and whether it is an answer to our request.
struct SweepVerdict {
    QueryReason reason;
    bool answered = false; // a GetResponse to our request (or one too long to read)
};
SweepVerdict JudgeSweepDatagram(const DeviceSocketAddress& target, const SweepDatagram& datagram,
                                const SnmpCommunity& community, SnmpResponse& response);

// Orders socket addresses for look-ups: family, address, port (not the zone).
int CompareSweepKeys(const DeviceSocketAddress& a, const DeviceSocketAddress& b) noexcept;

} // namespace zephran

#endif
