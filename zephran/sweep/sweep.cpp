// SweepSysDescr and DiscoverDevices: paced sends, rounds, answers matched by
// source, results written straight into the caller's records.
#include "sweep/sweep.h"

#include "queries/query_frame.h"
#include "queries/scalar_queries.h"
#include "snmp/arriving_datagram.h"
#include "snmp/community.h"
#include "snmp/host_lookup.h"
#include "snmp/snmp_request.h"
#include "snmp/snmp_v3_request.h"
#include "snmp/trace.h"
#include "zephran/zephran.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace zephran {

namespace {

// A send the socket refuses for lack of buffer is tried again for this long
// before the target counts as unreachable.
constexpr auto kBusySendLimit = std::chrono::milliseconds(1000);
// While sending faster than the waits can pace, the caller's messages are
// still dispatched after this many sends.
constexpr std::size_t kSendsBetweenPumps = 64;
// Room for "255.255.255.255:65535" and its terminator.
static_assert(ZEPHRAN_DEVICE_ADDRESS_SIZE >= 22);

// The request every target gets: GetSysDescr's bytes.
struct SysDescrRequest {
    std::uint8_t octets[kMaxRequestLength];
    std::size_t count = 0;

    explicit SysDescrRequest(const SnmpCommunity& community) {
        SnmpRequestFrame frame{};
        frame.request_id = kSnmpRequestId;
        frame.pdu_tag = kGetRequestTag;
        frame.oid = kSysDescr;
        frame.oid_length = static_cast<std::int16_t>(sizeof kSysDescr);
        frame.total_length =
            static_cast<std::int16_t>(SnmpRequestLength(sizeof kSysDescr, community.length));
        frame.datagram = octets;
        BuildSnmpRequest(frame, community);
        count = static_cast<std::size_t>(frame.total_length);
    }
};

// One distinct target of a sweep, in key order.
struct SweepTarget {
    DeviceSocketAddress address;
    std::uint32_t first; // the first input index that names it
    bool settled = false;
};

bool SameSweepTarget(const DeviceSocketAddress& target, const DeviceSocketAddress& from) {
    return CompareSweepKeys(target, from) == 0 && IsDeviceAddress(target, from);
}

// The description goes to the caller's slot by the size protocol.
void TakeDescription(const SnmpResponse& response, char* slot, std::uint32_t stride,
                     std::int32_t& reason, std::uint16_t& length) {
    const std::uint16_t n = static_cast<std::uint16_t>(response.value_length);
    length = n;
    if (n > stride) {
        reason = ZEPHRAN_QUERY_BUFFER_TOO_SMALL;
        return;
    }
    if (n > 0)
        std::memcpy(slot, response.value, n);
}

// One trace line per target, when the trace is on.
struct SweepTrace {
    bool on;
    char path[kTracePathCapacity];
    const SnmpCommunity* community;
    const SysDescrRequest* request;

    SweepTrace(const SnmpCommunity& c, const SysDescrRequest& r)
        : on(ReadTraceSetting(path)), community(&c), request(&r) {}

    void Write(const char* address, const SweepDatagram* answer, const QueryReason& reason,
               bool sent) const {
        if (!on)
            return;
        TraceRecord record{address,
                           kGetRequestTag,
                           kSysDescr,
                           sizeof kSysDescr,
                           sent ? request->octets : nullptr,
                           sent ? request->count : 0,
                           answer != nullptr ? answer->octets : nullptr,
                           answer != nullptr ? answer->Kept() : 0,
                           community,
                           reason};
        WriteTraceLine(path, record);
    }
};

// Sends `octets` to `to`, waiting out a full buffer for a while (reading
// and dispatching meanwhile through `drain`).
template <typename Drain>
SweepSend SendPatiently(SweepSockets& sockets, const DeviceSocketAddress& to,
                        const std::uint8_t* octets, std::size_t count, Drain&& drain) {
    const SweepClock::time_point give_up = SweepClock::now() + kBusySendLimit;
    for (;;) {
        const SweepSend sent = sockets.Send(to, octets, count);
        if (sent != SweepSend::kBusy || SweepClock::now() >= give_up)
            return sent == SweepSend::kBusy ? SweepSend::kFailed : sent;
        sockets.Wait(SweepClock::now() + std::chrono::milliseconds(10), true);
        drain();
    }
}

class Sweep {
public:
    Sweep(const char* const* addresses, std::uint32_t count, ZephranSweepResult* results,
          char* descriptions, std::uint32_t stride, const SnmpCommunity& community,
          const SweepTrace& trace)
        : addresses_(addresses), count_(count), results_(results), descriptions_(descriptions),
          stride_(stride), community_(community), trace_(trace) {}

    // false when working memory could not be had.
    bool Prepare();
    void Run(std::uint32_t rate, std::uint32_t timeout_ms, std::uint32_t retries);
    int Finish();

private:
    void Drain();
    void Settle(SweepTarget& target, const SweepDatagram& datagram);
    SweepTarget* Find(const DeviceSocketAddress& from);
    ZephranSweepResult& ResultOf(const SweepTarget& target) { return results_[target.first]; }
    char* SlotOf(std::uint32_t index) {
        return descriptions_ != nullptr ? descriptions_ + std::size_t{index} * stride_ : nullptr;
    }

    const char* const* addresses_;
    std::uint32_t count_;
    ZephranSweepResult* results_;
    char* descriptions_;
    std::uint32_t stride_;
    const SnmpCommunity& community_;
    const SweepTrace& trace_;

    std::vector<SweepTarget> targets_;   // distinct, in key order
    std::vector<std::uint32_t> where_;   // input index -> position in targets_, or kNowhere
    std::vector<std::uint32_t> pending_; // positions of the targets still to settle
    std::size_t unsettled_ = 0;
    SweepSockets sockets_;
    SweepDatagram datagram_;
    SnmpResponse response_;

    static constexpr std::uint32_t kNowhere = 0xFFFFFFFFu;
};

bool Sweep::Prepare() {
    try {
        where_.assign(count_, kNowhere);
        targets_.reserve(count_);
        for (std::uint32_t i = 0; i < count_; ++i) {
            ZephranSweepResult& result = results_[i];
            result = ZephranSweepResult{};
            DeviceSocketAddress address;
            const ZephranQueryError resolved = ResolveDeviceAddress(addresses_[i], &address);
            if (resolved != ZEPHRAN_QUERY_OK) {
                result.reason = resolved;
                trace_.Write(addresses_[i] != nullptr ? addresses_[i] : "", nullptr,
                             QueryReason{resolved, 0}, false);
                continue;
            }
            targets_.push_back(SweepTarget{address, i});
        }
        // Key order for the look-up of every answer; among equal keys the
        // first input stays first, and the rest only copy its result.
        std::stable_sort(targets_.begin(), targets_.end(),
                         [](const SweepTarget& a, const SweepTarget& b) {
                             return CompareSweepKeys(a.address, b.address) < 0;
                         });
        std::vector<SweepTarget> distinct;
        distinct.reserve(targets_.size());
        for (const SweepTarget& t : targets_) {
            if (distinct.empty() || CompareSweepKeys(distinct.back().address, t.address) != 0 ||
                distinct.back().address.scope_id != t.address.scope_id)
                distinct.push_back(t);
            where_[t.first] = static_cast<std::uint32_t>(distinct.size() - 1);
        }
        targets_.swap(distinct);
        targets_.shrink_to_fit();
        pending_.reserve(targets_.size());
        for (std::uint32_t i = 0; i < count_; ++i) {
            const std::uint32_t at = where_[i];
            if (at != kNowhere && targets_[at].first == i)
                pending_.push_back(at);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    unsettled_ = pending_.size();
    for (const SweepTarget& t : targets_)
        ResultOf(t).reason = ZEPHRAN_QUERY_TIMEOUT;
    return true;
}

SweepTarget* Sweep::Find(const DeviceSocketAddress& from) {
    auto at = std::lower_bound(targets_.begin(), targets_.end(), from,
                               [](const SweepTarget& t, const DeviceSocketAddress& key) {
                                   return CompareSweepKeys(t.address, key) < 0;
                               });
    for (; at != targets_.end() && CompareSweepKeys(at->address, from) == 0; ++at) {
        if (SameSweepTarget(at->address, from))
            return &*at;
    }
    return nullptr;
}

void Sweep::Settle(SweepTarget& target, const SweepDatagram& datagram) {
    ZephranSweepResult& result = ResultOf(target);
    const SweepVerdict verdict =
        JudgeSweepDatagram(target.address, datagram, community_, response_);
    result.answered = verdict.answered ? 1 : 0;
    result.reason = verdict.reason.code;
    result.detail = verdict.reason.detail;
    if (verdict.reason.code == ZEPHRAN_QUERY_OK)
        TakeDescription(response_, SlotOf(target.first), stride_, result.reason,
                        result.description_length);
    target.settled = true;
    --unsettled_;
    trace_.Write(addresses_[target.first], &datagram,
                 QueryReason{static_cast<ZephranQueryError>(result.reason), result.detail}, true);
}

// Everything waiting on the sockets; an answer settles its target at once,
// the way a single exchange takes the first datagram from its device.
void Sweep::Drain() {
    for (;;) {
        const SweepReceive got = sockets_.Receive(datagram_);
        if (got == SweepReceive::kNothing)
            return;
        if (got == SweepReceive::kSkipped)
            continue;
        SweepTarget* target = Find(datagram_.from);
        if (target == nullptr || target->settled)
            continue; // a stranger's, or a second answer
        // Only a target asked already can answer: a datagram "from" one not
        // yet asked is no answer, whoever sent it.
        if (ResultOf(*target).requests_sent == 0)
            continue;
        Settle(*target, datagram_);
    }
}

void Sweep::Run(std::uint32_t rate, std::uint32_t timeout_ms, std::uint32_t retries) {
    const SysDescrRequest& request = *trace_.request;
    const auto gap =
        std::chrono::duration_cast<SweepClock::duration>(std::chrono::seconds(1)) / rate;
    const auto timeout = std::chrono::milliseconds(timeout_ms);
    auto drain = [this] { Drain(); };

    for (std::uint32_t round = 0; round <= retries && unsettled_ > 0; ++round) {
        const SweepClock::time_point start = SweepClock::now();
        std::size_t sent = 0;
        for (const std::uint32_t at : pending_) {
            SweepTarget& target = targets_[at];
            if (target.settled)
                continue;
            const SweepClock::time_point due = start + gap * sent;
            while (SweepClock::now() < due) {
                sockets_.Wait(due, false);
                Drain();
            }
            if (target.settled)
                continue;
            ++sent;
            if (sent % kSendsBetweenPumps == 0)
                sockets_.Wait(SweepClock::now(), false);
            ZephranSweepResult& result = ResultOf(target);
            const bool can = sockets_.Open(target.address.family);
            const SweepSend outcome =
                can ? SendPatiently(sockets_, target.address, request.octets, request.count, drain)
                    : SweepSend::kFailed;
            if (outcome != SweepSend::kSent) {
                result.reason = ZEPHRAN_QUERY_SEND;
                target.settled = true;
                --unsettled_;
                trace_.Write(addresses_[target.first], nullptr, QueryReason{ZEPHRAN_QUERY_SEND, 0},
                             false);
                continue;
            }
            ++result.requests_sent;
            Drain();
        }
        // The round's time-out runs from its last send.
        const SweepClock::time_point end = SweepClock::now() + timeout;
        while (unsettled_ > 0 && SweepClock::now() < end) {
            sockets_.Wait(end, false);
            Drain();
        }
        Drain();
        // Only the silent ones go on to the next round.
        pending_.erase(std::remove_if(pending_.begin(), pending_.end(),
                                      [this](std::uint32_t at) { return targets_[at].settled; }),
                       pending_.end());
    }
    for (const std::uint32_t at : pending_)
        trace_.Write(addresses_[targets_[at].first], nullptr, QueryReason{ZEPHRAN_QUERY_TIMEOUT, 0},
                     true);
}

// A target named twice shares its first naming's result.
int Sweep::Finish() {
    int answered = 0;
    for (std::uint32_t i = 0; i < count_; ++i) {
        const std::uint32_t at = where_[i];
        if (at != kNowhere && targets_[at].first != i) {
            const std::uint32_t first = targets_[at].first;
            results_[i] = results_[first];
            if (results_[i].reason == ZEPHRAN_QUERY_OK && results_[i].description_length > 0)
                std::memcpy(SlotOf(i), SlotOf(first), results_[i].description_length);
        }
        answered += results_[i].answered;
    }
    return answered;
}

// The address text a query export takes for a found device.
void FormatFoundAddress(const DeviceSocketAddress& from, char (&out)[ZEPHRAN_DEVICE_ADDRESS_SIZE]) {
    char* p = out;
    for (std::size_t i = 0; i < kIpv4Octets; ++i) {
        if (i > 0)
            *p++ = '.';
        const unsigned v = from.octets[i];
        if (v >= 100)
            *p++ = static_cast<char>('0' + v / 100);
        if (v >= 10)
            *p++ = static_cast<char>('0' + v / 10 % 10);
        *p++ = static_cast<char>('0' + v % 10);
    }
    const std::uint16_t port = NetworkOrder16(from.port); // the swap is its own inverse
    if (port != kSnmpPort) {
        char digits[6];
        std::size_t n = 0;
        for (unsigned v = port; n == 0 || v > 0; v /= 10)
            digits[n++] = static_cast<char>('0' + v % 10);
        *p++ = ':';
        while (n > 0)
            *p++ = digits[--n];
    }
    *p = '\0';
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

} // namespace

SweepSockets::SweepSockets(bool broadcast) : broadcast_(broadcast) {
    for (std::size_t i = 0; i < kFamilies; ++i) {
        socket_[i] = kNoSweepSocket;
        event_[i] = 0;
    }
}

int CompareSweepKeys(const DeviceSocketAddress& a, const DeviceSocketAddress& b) noexcept {
    if (a.family != b.family)
        return a.family < b.family ? -1 : 1;
    const std::size_t n = a.family == DeviceFamily::kIpv4 ? kIpv4Octets : kIpv6Octets;
    if (const int c = std::memcmp(a.octets, b.octets, n); c != 0)
        return c;
    const std::uint16_t pa = NetworkOrder16(a.port), pb = NetworkOrder16(b.port);
    return pa == pb ? 0 : (pa < pb ? -1 : 1);
}

SweepVerdict JudgeSweepDatagram(const DeviceSocketAddress& target, const SweepDatagram& datagram,
                                const SnmpCommunity& community, SnmpResponse& response) {
    SweepVerdict verdict;
    const ArrivingDatagram arriving{datagram.octets, datagram.size, &datagram.from};
    if (!TakeDeviceAnswer(target, arriving, community, response, verdict.reason, nullptr)) {
        verdict.reason = QueryReason{ZEPHRAN_QUERY_RECEIVE, 0}; // not the target's: never here
        return verdict;
    }
    if (response.status == 0)
        verdict.reason = QueryReason{ZEPHRAN_QUERY_OK, 0};
    else if (verdict.reason.code == ZEPHRAN_QUERY_OK)
        verdict.reason = QueryReason{ZEPHRAN_QUERY_MALFORMED, ZEPHRAN_FIELD_MESSAGE};
    // Past the community, the PDU tag and the request-id, it is our answer,
    // whatever it says further on; one too long to read comes from a device
    // that is there and speaks SNMP.
    switch (verdict.reason.code) {
    case ZEPHRAN_QUERY_OK:
    case ZEPHRAN_QUERY_ERROR_STATUS:
    case ZEPHRAN_QUERY_VALUE_TYPE:
    case ZEPHRAN_QUERY_ANSWER_TOO_LONG:
        verdict.answered = true;
        break;
    case ZEPHRAN_QUERY_MALFORMED:
        verdict.answered = verdict.reason.detail > ZEPHRAN_FIELD_REQUEST_ID;
        break;
    default:
        break;
    }
    return verdict;
}

namespace {

// Sweeps and discovery speak SNMPv1 only. Where an SNMPv3 user is set,
// every request must be SNMPv3, so they send nothing rather than the
// community in the clear.
bool SnmpV3Configured() {
    V3Settings v3;
    return LoadV3Settings(v3) != V3SettingState::kNotConfigured;
}

} // namespace

} // namespace zephran

using namespace zephran;

extern "C" int ZEPHRAN_CALL SweepSysDescr(const char* const* addresses, std::uint32_t count,
                                          std::uint32_t rate, std::uint32_t timeout_ms,
                                          std::uint32_t retries, ZephranSweepResult* results,
                                          char* descriptions, std::uint32_t description_stride) {
    QueryScope scope;
    if ((count > 0 && (addresses == nullptr || results == nullptr)) ||
        count > ZEPHRAN_SWEEP_MAX_TARGETS || rate == 0 || rate > ZEPHRAN_SWEEP_MAX_RATE ||
        timeout_ms == 0 || timeout_ms > ZEPHRAN_SWEEP_MAX_TIMEOUT_MS ||
        retries > ZEPHRAN_SWEEP_MAX_RETRIES ||
        (descriptions == nullptr && description_stride > 0)) {
        NoteQueryFailure(ZEPHRAN_QUERY_ARGUMENT);
        return 0;
    }
    try {
        if (SnmpV3Configured()) {
            for (std::uint32_t i = 0; i < count; ++i)
                results[i] = ZephranSweepResult{0, ZEPHRAN_QUERY_V3_SETTING, 0, 0, 0};
            NoteQueryFailure(ZEPHRAN_QUERY_V3_SETTING);
            return 0;
        }
        SnmpCommunity community;
        // An unusable setting sends nothing, and looks nothing up.
        if (!LoadSnmpCommunity(community)) {
            for (std::uint32_t i = 0; i < count; ++i)
                results[i] = ZephranSweepResult{0, ZEPHRAN_QUERY_COMMUNITY_SETTING, 0, 0, 0};
            NoteQueryFailure(ZEPHRAN_QUERY_COMMUNITY_SETTING);
            return 0;
        }
        const SysDescrRequest request(community);
        const SweepTrace trace(community, request);
        std::unique_ptr<Sweep> sweep(new Sweep(addresses, count, results, descriptions,
                                               description_stride, community, trace));
        if (!sweep->Prepare()) {
            NoteQueryFailure(ZEPHRAN_QUERY_NO_MEMORY);
            return 0;
        }
        sweep->Run(rate, timeout_ms, retries);
        return sweep->Finish();
    } catch (...) {
        NoteQueryFailure(ZEPHRAN_QUERY_NO_MEMORY);
        return 0;
    }
}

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
        if (SnmpV3Configured()) {
            NoteQueryFailure(ZEPHRAN_QUERY_V3_SETTING);
            return 0;
        }
        SnmpCommunity community;
        if (!LoadSnmpCommunity(community)) {
            NoteQueryFailure(ZEPHRAN_QUERY_COMMUNITY_SETTING);
            return 0;
        }
        const SysDescrRequest request(community);
        const SweepTrace trace(community, request);

        SweepSockets sockets(true);
        if (!sockets.Open(DeviceFamily::kIpv4)) {
            NoteQueryFailure(ZEPHRAN_QUERY_SEND);
            return 0;
        }
        // Found devices in arrival order; sorted at the end. Their
        // descriptions move with them, so they are kept here until then.
        struct Found {
            DeviceSocketAddress from;
            QueryReason reason;
            std::uint16_t length = 0;
            std::uint32_t slot = 0; // its description's place in `texts`
        };
        std::vector<Found> devices;
        std::vector<std::uint8_t> texts;
        bool overflow = false;
        auto datagram = std::make_unique<SweepDatagram>();
        auto response = std::make_unique<SnmpResponse>();
        auto drain = [&] {
            for (;;) {
                const SweepReceive got = sockets.Receive(*datagram);
                if (got == SweepReceive::kNothing)
                    return;
                if (got != SweepReceive::kDatagram || datagram->size > kMaxResponseLength)
                    continue; // one too long cannot be checked: anyone could have sent it
                // From wherever it came: that is the point of a broadcast.
                const SweepVerdict verdict =
                    JudgeSweepDatagram(datagram->from, *datagram, community, *response);
                // The community and the request-id are what make it an answer.
                if (!verdict.answered)
                    continue;
                const bool known = std::any_of(devices.begin(), devices.end(), [&](const Found& f) {
                    return CompareSweepKeys(f.from, datagram->from) == 0;
                });
                if (known)
                    continue;
                if (devices.size() >= capacity) {
                    overflow = true;
                    continue;
                }
                Found f{datagram->from, verdict.reason, 0,
                        static_cast<std::uint32_t>(texts.size())};
                if (verdict.reason.code == ZEPHRAN_QUERY_OK) {
                    f.length = static_cast<std::uint16_t>(response->value_length);
                    texts.insert(texts.end(), response->value, response->value + f.length);
                }
                devices.push_back(f);
                char text[ZEPHRAN_DEVICE_ADDRESS_SIZE];
                FormatFoundAddress(datagram->from, text);
                trace.Write(text, datagram.get(), verdict.reason, true);
            }
        };
        bool any_sent = false;
        for (std::size_t i = 0; i < target_count; ++i) {
            const SweepSend sent =
                SendPatiently(sockets, targets[i], request.octets, request.count, drain);
            any_sent = any_sent || sent == SweepSend::kSent;
            drain();
        }
        if (!any_sent) {
            NoteQueryFailure(ZEPHRAN_QUERY_SEND);
            return 0;
        }
        const SweepClock::time_point end =
            SweepClock::now() + std::chrono::milliseconds(timeout_ms);
        while (SweepClock::now() < end) {
            sockets.Wait(end, false);
            drain();
        }
        std::sort(devices.begin(), devices.end(), [](const Found& a, const Found& b) {
            return CompareSweepKeys(a.from, b.from) < 0;
        });
        for (std::size_t k = 0; k < devices.size(); ++k) {
            const Found& f = devices[k];
            ZephranFoundDevice& out = found[k];
            out = ZephranFoundDevice{};
            FormatFoundAddress(f.from, out.address);
            out.reason = f.reason.code;
            out.detail = f.reason.detail;
            out.description_length = f.length;
            if (f.reason.code != ZEPHRAN_QUERY_OK)
                continue;
            if (f.length > description_stride)
                out.reason = ZEPHRAN_QUERY_BUFFER_TOO_SMALL;
            else if (f.length > 0)
                std::memcpy(descriptions + k * std::size_t{description_stride}, &texts[f.slot],
                            f.length);
        }
        if (overflow)
            NoteQueryFailure(ZEPHRAN_QUERY_BUFFER_TOO_SMALL);
        return static_cast<int>(devices.size());
    } catch (...) {
        NoteQueryFailure(ZEPHRAN_QUERY_NO_MEMORY);
        return 0;
    }
}
