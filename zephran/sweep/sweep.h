// Sweeps and discovery: one request to many devices from one socket per
// address family, answers matched as they come, one wait at the end.
#ifndef ZEPHRAN_SWEEP_SWEEP_H
#define ZEPHRAN_SWEEP_SWEEP_H

#include "snmp/community.h"
#include "snmp/device_address.h"
#include "snmp/snmp_codec.h"
#include "snmp/snmp_v3_request.h"
#include "snmp/trace.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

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
    kBusy,   // the socket's buffer is full for now: room comes with POLLOUT
    kNoRoom, // the system holds no more for now (a full neighbour table)
    kFailed  // this destination cannot be sent to (unreachable, a broadcast, ...)
};

// What a sweep socket asks for as each buffer where the system names no
// maximum (Windows); on Linux, net.core.wmem_max and rmem_max instead.
inline constexpr int kSweepBufferOctets = 4 << 20;

// Platform, for tests: from now on a sweep socket asks for no more than
// `octets` of either buffer, as if that were the system's maximum (0: the
// system's own again). The on-link tests see a stock system's capacity
// (212,992 octets each on Linux) this way on a machine whose maximum was
// raised; nothing else calls it.
void CapSweepBuffers(int octets);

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
    std::uint32_t reports_taken_ = 0; // reports that failed a send since their queue was emptied
    bool quit_seen_ = false;          // a WM_QUIT taken off the queue, posted again at the end
    int quit_code_ = 0;
};

// Platform: the IPv4 broadcast addresses of the interface named `name`, up to
// `capacity` of them into `out` (port left 0). The number found.
std::size_t InterfaceBroadcastAddresses(const char* name, DeviceSocketAddress* out,
                                        std::size_t capacity);

// An IPv4 network of one of the machine's interfaces, in host order.
struct Ipv4Network {
    std::uint32_t address = 0;
    std::uint32_t mask = 0;
};
// Addresses of the machine's interfaces looked at: more than any host has.
inline constexpr std::size_t kMaxInterfaceNetworks = 256;

// Platform: the IPv4 networks of the machine's interfaces, up to `capacity`
// of them into `out`. The number found (0 when they cannot be read).
std::size_t InterfaceNetworks(Ipv4Network* out, std::size_t capacity);

// Whether `address` lies on one of `networks` or on the loopback network,
// which every machine has whether or not its list shows it.
bool OnInterfaceNetwork(const DeviceSocketAddress& address, const Ipv4Network* networks,
                        std::size_t count);

// What one datagram from `target` means: the exchange's own rule for an
// arriving datagram, and whether it is an answer to our request.
struct SweepVerdict {
    QueryReason reason;
    bool answered = false; // a GetResponse to our request (or one too long to read)
};
SweepVerdict JudgeSweepDatagram(const DeviceSocketAddress& target, const SweepDatagram& datagram,
                                const SnmpCommunity& community, SnmpResponse& response);

// Whether a reason means the datagram was the device's answer to our
// request, whatever it says past the request-id.
bool IsSweepAnswer(const QueryReason& reason);

// Writes an answer's description into its slot of `stride` octets (none
// when `slot` is null) by the size protocol: `length` is what it needs, and
// one that does not fit makes `reason` ZEPHRAN_QUERY_BUFFER_TOO_SMALL.
void TakeDescription(const SnmpResponse& response, char* slot, std::uint32_t stride,
                     std::int32_t& reason, std::uint16_t& length);

// The request every target gets over SNMPv1: GetSysDescr's bytes.
struct SysDescrRequest {
    std::uint8_t octets[kMaxRequestLength];
    std::size_t count = 0;
};

// What a sweep or a discovery speaks, read once for the whole run: SNMPv1
// with the community, or SNMPv3 with the user (the engine-discovery request,
// with a message ID of each device's own, then goes first to every device
// whose engine is not known).
struct SweepSession {
    bool v3 = false;
    SnmpCommunity community;
    SysDescrRequest request;
    V3Principal principal;
    V3DiscoveryRequest discovery;
    bool tracing = false;
    char trace_path[kTracePathCapacity];
    // When the settings are unusable: which and why (reason 19's detail).
    std::int32_t setting_detail = 0;

    SweepSession() = default;
    SweepSession(const SweepSession&) = delete;
    SweepSession& operator=(const SweepSession&) = delete;

    // One trace line for a target, when the trace is on.
    void Trace(const char* address, const std::uint8_t* request_octets, std::size_t request_count,
               const SweepDatagram* answer, const QueryReason& reason) const;
};

// A device's SNMPv3 steps once its engine is known; while it is not, the
// run's discovery request with the device's own message ID is what it gets.
// The engine lives here, not in the process's cache, until its answer has
// passed the checks of the user's level.
struct V3SweepTarget {
    V3Query query;
    std::uint8_t last_request[kMaxV3RequestLength]; // for the trace
    std::size_t last_count = 0;

    V3SweepTarget(const SweepSession& session, const DeviceSocketAddress& device,
                  const EngineRecord& record)
        : query(session.principal, TheEngineCache(), device, record) {}
};

// The SNMPv3 steps of `device` when `datagram` is a Report to the discovery
// sent with `msg_id` that names an engine; null when it is not. Nothing is
// remembered of it: a Report proves nothing of who sent it. With
// `prefer_known`, an engine the process knows for the device is used rather
// than the Report's. `unusable`, when given, says whether it was a Report
// whose engine ID names no engine (ZEPHRAN_QUERY_V3_UNKNOWN_ENGINE).
std::unique_ptr<V3SweepTarget> StartFromReport(const SweepSession& session,
                                               const DeviceSocketAddress& device,
                                               const SweepDatagram& datagram, std::uint32_t msg_id,
                                               bool prefer_known = false, bool* unusable = nullptr);

// Reads the settings; an unusable one gives its reason, and then nothing is
// to be sent or looked up.
ZephranQueryError OpenSweepSession(SweepSession& session);

// The sends of a sweep or a discovery: an SNMPv1 datagram as read from the
// settings, or an SNMPv3 request built for one device.
inline constexpr std::size_t kMaxSweepRequestLength =
    kMaxV3RequestLength > kMaxRequestLength ? kMaxV3RequestLength : kMaxRequestLength;

// Datagrams one drain takes before the caller looks at its deadline and its
// pacer again: a flood then delays a send by one batch, never without end.
inline constexpr std::size_t kSweepDrainBatch = 256;

// Platform: how late a send may fall behind its schedule and still be made
// up at once: 1 ms on POSIX; a clock tick (16 ms) on Windows, whose waits
// last whole ticks.
extern const SweepClock::duration kSweepPaceSlack;

// Sends at `rate` a second, evenly: a loop running late sends at once only
// what fell due within the slack (at most 1 + rate x slack sends), and one
// later than that, after a stall, restarts the schedule from now rather than
// catching up in a burst.
class SweepPacer {
public:
    explicit SweepPacer(std::uint32_t rate)
        : gap_(std::chrono::duration_cast<SweepClock::duration>(std::chrono::seconds(1)) / rate) {}

    // The schedule starts now (`now` is the clock's reading, given by tests).
    void Start(SweepClock::time_point now = SweepClock::now()) { next_ = now; }
    // When the next send is due.
    SweepClock::time_point Due() const { return next_; }
    // How many sends may go at once: those due within the slack.
    std::size_t Burst() const { return 1 + static_cast<std::size_t>(kSweepPaceSlack / gap_); }
    // One send went out.
    void Sent(SweepClock::time_point now = SweepClock::now()) {
        const SweepClock::time_point floor = now - kSweepPaceSlack;
        if (next_ < floor)
            next_ = floor;
        next_ += gap_;
    }

private:
    SweepClock::duration gap_;
    SweepClock::time_point next_{};
};

// A send the system has no room for waits for room: a datagram held for an
// unresolved neighbour frees its room when resolution gives up (about 3 s),
// so room comes; only a system that takes nothing for this long makes the
// target a send failure.
inline constexpr auto kNoRoomLimit = std::chrono::seconds(10);
// How often a send refused for a full neighbour table is tried again (no
// readiness tells when an entry frees).
inline constexpr auto kNoRoomRetry = std::chrono::milliseconds(5);

// Sends `octets` to `to`, waiting out a full buffer or neighbour table
// (reading and dispatching meanwhile through `drain`, which must not send).
template <typename Drain>
SweepSend SendPatiently(SweepSockets& sockets, const DeviceSocketAddress& to,
                        const std::uint8_t* octets, std::size_t count, Drain&& drain) {
    const SweepClock::time_point give_up = SweepClock::now() + kNoRoomLimit;
    for (;;) {
        const SweepSend sent = sockets.Send(to, octets, count);
        if (sent == SweepSend::kSent || sent == SweepSend::kFailed)
            return sent;
        const SweepClock::time_point now = SweepClock::now();
        if (now >= give_up)
            return SweepSend::kFailed;
        if (sent == SweepSend::kBusy)
            sockets.Wait(std::min(give_up, now + kNoRoomLimit / 100), true);
        else
            sockets.Wait(now + kNoRoomRetry, false);
        drain();
    }
}

} // namespace zephran

#endif
