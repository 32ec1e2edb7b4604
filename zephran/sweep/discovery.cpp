// DiscoverDevices: one request to each broadcast address, then every answer
// from wherever it came. Over SNMPv3 the request is the engine discovery, and
// each device on a network of the machine's own whose Report names its
// engine is then asked by unicast, once.
#include "sweep/sweep.h"

#include "queries/scalar_queries.h"
#include "snmp/host_lookup.h"
#include "snmp/query_reason.h"
#include "zephran/zephran.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_set>
#include <vector>

namespace zephran {

namespace {

// Devices whose Reports are followed up at most in one discovery: a LAN's
// worth, and a bound on what forged Reports can make us keep.
constexpr std::size_t kMaxDiscoveryAskers = 4096;

// The SNMPv3 follow-ups (a request to each device whose Report named its
// engine) go out at this rate, so that all 4,096 take about 4 s and a LAN
// of forged Reports cannot make us send in a burst.
constexpr std::uint32_t kFollowUpRate = 1000;

// A found device's key for the look-up of every later answer: its family,
// address and port, the fields CompareDeviceKeys orders by.
struct FoundKeyHash {
    std::size_t operator()(const DeviceSocketAddress& a) const noexcept {
        std::uint64_t h = 1469598103934665603ull; // FNV-1a
        const auto mix = [&h](std::uint8_t octet) { h = (h ^ octet) * 1099511628211ull; };
        mix(static_cast<std::uint8_t>(a.family));
        for (std::size_t i = 0; i < AddressOctets(a); ++i)
            mix(a.octets[i]);
        mix(static_cast<std::uint8_t>(a.port));
        mix(static_cast<std::uint8_t>(a.port >> 8));
        return static_cast<std::size_t>(h);
    }
};
struct FoundKeyEqual {
    bool operator()(const DeviceSocketAddress& a, const DeviceSocketAddress& b) const noexcept {
        return CompareDeviceKeys(a, b) == 0;
    }
};

// The address text a query export takes for a found device.
void FormatFoundAddress(const DeviceSocketAddress& from, char (&out)[ZEPHRAN_DEVICE_ADDRESS_SIZE]) {
    static_assert(ZEPHRAN_DEVICE_ADDRESS_SIZE >= kDeviceAddressTextCapacity);
    FormatDeviceAddress(from, out, sizeof out);
}

// The broadcast addresses a discovery names; false when a text is neither a
// dotted IPv4 address nor an interface with one.
bool CollectBroadcasts(const char* const* texts, std::uint32_t count,
                       DeviceSocketAddress (&out)[ZEPHRAN_DISCOVERY_MAX_BROADCASTS],
                       std::size_t& found) {
    found = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (texts[i] == nullptr)
            return false;
        // A dotted address (with its port) is taken as it stands: never a
        // name look-up, whose answer could be anyone's address.
        DeviceAddressParts parts;
        DeviceSocketAddress address;
        if (SplitDeviceAddress(texts[i], &parts) && parts.kind == DeviceHostKind::kIpv4OrName &&
            ParseDottedIpv4(parts.host, &address)) {
            if (found == ZEPHRAN_DISCOVERY_MAX_BROADCASTS)
                return false;
            address.port = NetworkOrder16(parts.port);
            out[found++] = address;
            continue;
        }
        const std::size_t n = InterfaceBroadcastAddresses(texts[i], out + found,
                                                          ZEPHRAN_DISCOVERY_MAX_BROADCASTS - found);
        if (n == 0)
            return false;
        for (std::size_t k = found; k < found + n; ++k)
            out[k].port = NetworkOrder16(kSnmpPort);
        found += n;
    }
    return true;
}

class Discovery {
public:
    Discovery(const SweepSession& session, std::uint32_t capacity, std::uint32_t timeout_ms)
        : session_(session), capacity_(capacity), timeout_(std::chrono::milliseconds(timeout_ms)),
          sockets_(true), pacer_(kFollowUpRate) {}

    // The reason when nothing could be sent.
    ZephranQueryError Run(const DeviceSocketAddress* targets, std::size_t count);
    // The devices found into the caller's records, in address order.
    int Deliver(ZephranFoundDevice* found, char* descriptions, std::uint32_t stride);
    bool overflow() const { return overflow_; }

private:
    // A device found, in arrival order until Deliver sorts them. Its
    // description moves with it, so it is kept here until then.
    struct Found {
        DeviceSocketAddress from;
        QueryReason reason;
        std::uint16_t length = 0;
        std::uint32_t slot = 0; // its description's place in texts_
    };
    // A device whose Report named its engine, being asked over SNMPv3.
    struct Asker {
        DeviceSocketAddress from;
        std::unique_ptr<V3SweepTarget> v3; // null once it is done
        SweepClock::time_point deadline{};
    };

    // Where the asker for `from` is, or would go, in key order.
    std::vector<Asker>::iterator Place(const DeviceSocketAddress& from) {
        return std::lower_bound(askers_.begin(), askers_.end(), from,
                                [](const Asker& a, const DeviceSocketAddress& key) {
                                    return CompareDeviceKeys(a.from, key) < 0;
                                });
    }
    void Drain();
    void TakeV1(const SweepDatagram& datagram);
    void TakeV3(const SweepDatagram& datagram);
    void Keep(const SweepDatagram& datagram, const QueryReason& reason, const std::uint8_t* request,
              std::size_t request_count);
    void Finish(Asker& asker, const QueryReason& reason, const SweepDatagram* datagram);
    void SendFollowUps();

    const SweepSession& session_;
    std::uint32_t capacity_;
    SweepClock::duration timeout_;
    SweepSockets sockets_;
    std::vector<Found> devices_;
    std::unordered_set<DeviceSocketAddress, FoundKeyHash, FoundKeyEqual> known_; // devices_' keys
    std::vector<std::uint8_t> texts_;
    std::vector<Asker> askers_; // in key order
    std::vector<DeviceSocketAddress> due_;
    SweepPacer pacer_;       // of the follow-ups
    std::size_t asking_ = 0; // askers not yet done
    // The discovery's message ID for each broadcast address, by its place.
    std::uint32_t msg_ids_[ZEPHRAN_DISCOVERY_MAX_BROADCASTS] = {};
    std::size_t broadcasts_ = 0;
    Ipv4Network networks_[kMaxInterfaceNetworks];
    std::size_t network_count_ = 0;
    SweepClock::time_point window_end_{};
    SweepClock::time_point last_deadline_{};
    bool overflow_ = false;
    SweepDatagram datagram_;
    SnmpResponse response_;
};

void Discovery::Keep(const SweepDatagram& datagram, const QueryReason& reason,
                     const std::uint8_t* request, std::size_t request_count) {
    if (known_.count(datagram.from) != 0)
        return;
    if (devices_.size() >= capacity_) {
        overflow_ = true;
        return;
    }
    Found f{datagram.from, reason, 0, static_cast<std::uint32_t>(texts_.size())};
    if (reason.code == ZEPHRAN_QUERY_OK) {
        f.length = static_cast<std::uint16_t>(response_.value_length);
        texts_.insert(texts_.end(), response_.value, response_.value + f.length);
    }
    devices_.push_back(f);
    known_.insert(datagram.from);
    char text[ZEPHRAN_DEVICE_ADDRESS_SIZE];
    FormatFoundAddress(datagram.from, text);
    session_.Trace(text, request, request_count, &datagram, reason);
}

void Discovery::TakeV1(const SweepDatagram& datagram) {
    // From wherever it came: that is the point of a broadcast.
    const SweepVerdict verdict =
        JudgeSweepDatagram(datagram.from, datagram, session_.community, response_);
    // The community and the request-id are what make it an answer.
    if (verdict.answered)
        Keep(datagram, verdict.reason, session_.request.octets, session_.request.count);
}

void Discovery::Finish(Asker& asker, const QueryReason& reason, const SweepDatagram* datagram) {
    V3SweepTarget& v3 = *asker.v3;
    if (datagram == nullptr)
        SetFailureForm(response_);
    v3.query.Conclude(reason, response_);
    if (datagram != nullptr && IsSweepAnswer(reason)) {
        Keep(*datagram, reason, v3.last_request, v3.last_count);
    } else {
        char text[ZEPHRAN_DEVICE_ADDRESS_SIZE];
        FormatFoundAddress(asker.from, text);
        session_.Trace(text, v3.last_count > 0 ? v3.last_request : nullptr, v3.last_count, datagram,
                       reason);
    }
    asker.v3.reset();
    --asking_;
}

void Discovery::TakeV3(const SweepDatagram& datagram) {
    auto at = Place(datagram.from);
    if (at != askers_.end() && CompareDeviceKeys(at->from, datagram.from) == 0) {
        if (!at->v3)
            return; // done already
        if (datagram.size > kMaxResponseLength) {
            at->v3->query.TakeTooLong();
            return;
        }
        QueryReason reason;
        switch (at->v3->query.Take(datagram.octets, datagram.size, response_, reason)) {
        case V3Query::Turn::kWait:
            return;
        case V3Query::Turn::kAskAgain:
            due_.push_back(at->from);
            return;
        case V3Query::Turn::kDone:
            Finish(*at, reason, &datagram);
            return;
        }
    }
    // A Report naming an engine, while the broadcast's time runs, from a
    // source on a network of the machine's own: whoever sent it is then sent
    // a request keyed to the engine it named, and that goes nowhere else.
    if (SweepClock::now() >= window_end_ || askers_.size() >= kMaxDiscoveryAskers ||
        !OnInterfaceNetwork(datagram.from, networks_, network_count_))
        return;
    for (std::size_t i = 0; i < broadcasts_; ++i) {
        Asker asker{datagram.from,
                    StartFromReport(session_, datagram.from, datagram, msg_ids_[i], true),
                    {}};
        if (!asker.v3)
            continue;
        askers_.insert(at, std::move(asker));
        ++asking_;
        due_.push_back(datagram.from);
        return;
    }
}

// What is waiting on the socket, one batch of it.
void Discovery::Drain() {
    for (std::size_t taken = 0; taken < kSweepDrainBatch; ++taken) {
        const SweepReceive got = sockets_.Receive(datagram_);
        if (got == SweepReceive::kNothing)
            return;
        if (got != SweepReceive::kDatagram)
            continue;
        if (session_.v3) {
            TakeV3(datagram_);
            continue;
        }
        // One too long cannot be checked: anyone could have sent it.
        if (datagram_.size <= kMaxResponseLength)
            TakeV1(datagram_);
    }
}

// Each device's next SNMPv3 step, by unicast, with a time-out of its own,
// as many as the pacer lets go now.
void Discovery::SendFollowUps() {
    while (!due_.empty() && SweepClock::now() >= pacer_.Due()) {
        const DeviceSocketAddress to = due_.back();
        due_.pop_back();
        auto at = Place(to);
        if (at == askers_.end() || CompareDeviceKeys(at->from, to) != 0 || !at->v3)
            continue;
        V3SweepTarget& v3 = *at->v3;
        const QueryReason built = v3.query.NextRequest(kSysDescr, sizeof kSysDescr, kGetRequestTag,
                                                       v3.last_request, v3.last_count);
        if (built.code != ZEPHRAN_QUERY_OK) {
            v3.last_count = 0;
            Finish(*at, built, nullptr);
            continue;
        }
        // Draining meanwhile may take Reports that add askers; the request
        // is copied so that nothing it points into moves.
        std::uint8_t copy[kMaxSweepRequestLength];
        const std::size_t count = v3.last_count;
        std::memcpy(copy, v3.last_request, count);
        const SweepSend sent = SendPatiently(sockets_, to, copy, count, [this] { Drain(); });
        pacer_.Sent();
        at = Place(to);
        if (!at->v3)
            continue;
        if (sent != SweepSend::kSent) {
            Finish(*at, QueryReason{ZEPHRAN_QUERY_SEND, 0}, nullptr);
            continue;
        }
        at->deadline = SweepClock::now() + timeout_;
        last_deadline_ = std::max(last_deadline_, at->deadline);
    }
}

ZephranQueryError Discovery::Run(const DeviceSocketAddress* targets, std::size_t count) {
    if (!sockets_.Open(DeviceFamily::kIpv4))
        return ZEPHRAN_QUERY_SEND;
    std::uint8_t stamped[kMaxSweepRequestLength];
    const std::uint8_t* octets = session_.v3 ? stamped : session_.request.octets;
    const std::size_t length = session_.v3 ? session_.discovery.count : session_.request.count;
    if (session_.v3) {
        network_count_ = InterfaceNetworks(networks_, kMaxInterfaceNetworks);
        for (std::size_t i = 0; i < count; ++i)
            msg_ids_[i] = DiscoveryMsgId(session_.discovery, static_cast<std::uint32_t>(i));
    }
    // Reports are taken only once the window is open.
    window_end_ = SweepClock::time_point::max();
    pacer_.Start();
    bool any_sent = false;
    for (std::size_t i = 0; i < count; ++i) {
        if (session_.v3)
            StampDiscovery(session_.discovery, msg_ids_[i], stamped);
        // Reports answering this one count from now on.
        broadcasts_ = i + 1;
        const SweepSend sent =
            SendPatiently(sockets_, targets[i], octets, length, [this] { Drain(); });
        any_sent = any_sent || sent == SweepSend::kSent;
        Drain();
        SendFollowUps();
    }
    if (!any_sent)
        return ZEPHRAN_QUERY_SEND;
    window_end_ = SweepClock::now() + timeout_;
    // Until the broadcast's time-out has passed and every device asked has
    // been sent its request and answered or had its own time-out.
    for (;;) {
        const SweepClock::time_point now = SweepClock::now();
        if (now >= window_end_ && (asking_ == 0 || (due_.empty() && now >= last_deadline_)))
            break;
        SweepClock::time_point until = now < window_end_ ? window_end_ : last_deadline_;
        if (!due_.empty())
            until = std::min(until, pacer_.Due());
        sockets_.Wait(until, false);
        Drain();
        SendFollowUps();
    }
    for (Asker& asker : askers_) {
        if (asker.v3)
            Finish(asker, asker.v3->query.TimedOut(), nullptr);
    }
    return ZEPHRAN_QUERY_OK;
}

int Discovery::Deliver(ZephranFoundDevice* found, char* descriptions, std::uint32_t stride) {
    std::sort(devices_.begin(), devices_.end(),
              [](const Found& a, const Found& b) { return CompareDeviceKeys(a.from, b.from) < 0; });
    for (std::size_t k = 0; k < devices_.size(); ++k) {
        const Found& f = devices_[k];
        ZephranFoundDevice& out = found[k];
        out = ZephranFoundDevice{};
        FormatFoundAddress(f.from, out.address);
        out.reason = f.reason.code;
        out.detail = f.reason.detail;
        out.description_length = f.length;
        if (f.reason.code != ZEPHRAN_QUERY_OK)
            continue;
        if (f.length > stride)
            out.reason = ZEPHRAN_QUERY_BUFFER_TOO_SMALL;
        else if (f.length > 0)
            std::memcpy(descriptions + k * std::size_t{stride}, &texts_[f.slot], f.length);
    }
    return static_cast<int>(devices_.size());
}

} // namespace

} // namespace zephran

using namespace zephran;

extern "C" int ZEPHRAN_CALL DiscoverDevices(const char* const* broadcasts, std::uint32_t count,
                                            std::uint32_t timeout_ms, ZephranFoundDevice* found,
                                            std::uint32_t capacity, char* descriptions,
                                            std::uint32_t description_stride) {
    QueryScope scope;
    if (count == 0 || broadcasts == nullptr || (capacity > 0 && found == nullptr) ||
        timeout_ms == 0 || timeout_ms > ZEPHRAN_SWEEP_MAX_TIMEOUT_MS ||
        (descriptions == nullptr && description_stride > 0)) {
        NoteQueryFailure(ZEPHRAN_QUERY_ARGUMENT);
        return 0;
    }
    try {
        DeviceSocketAddress targets[ZEPHRAN_DISCOVERY_MAX_BROADCASTS];
        std::size_t target_count = 0;
        if (!CollectBroadcasts(broadcasts, count, targets, target_count)) {
            NoteQueryFailure(ZEPHRAN_QUERY_ADDRESS_FORM);
            return 0;
        }
        auto session = std::make_unique<SweepSession>();
        if (const ZephranQueryError opened = OpenSweepSession(*session);
            opened != ZEPHRAN_QUERY_OK) {
            NoteQueryFailure(opened, session->setting_detail);
            return 0;
        }
        auto discovery = std::make_unique<Discovery>(*session, capacity, timeout_ms);
        if (const ZephranQueryError ran = discovery->Run(targets, target_count);
            ran != ZEPHRAN_QUERY_OK) {
            NoteQueryFailure(ran);
            return 0;
        }
        const int n = discovery->Deliver(found, descriptions, description_stride);
        if (discovery->overflow())
            NoteQueryFailure(ZEPHRAN_QUERY_BUFFER_TOO_SMALL);
        return n;
    } catch (...) {
        NoteQueryFailure(ZEPHRAN_QUERY_NO_MEMORY);
        return 0;
    }
}
