// SweepSysDescr: paced sends, rounds, answers matched by source, results
// written straight into the caller's records. Over SNMPv3 each target takes
// its steps (discovery, the query, a resynchronisation) on the same socket.
#include "sweep/sweep.h"

#include "queries/query_frame.h"
#include "queries/scalar_queries.h"
#include "snmp/arriving_datagram.h"
#include "snmp/host_lookup.h"
#include "snmp/snmp_request.h"
#include "snmp/usm_crypto.h"
#include "zephran/zephran.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace zephran {

namespace {

// While sending faster than the waits can pace, the caller's messages are
// still dispatched after this many sends.
constexpr std::size_t kSendsBetweenPumps = 64;

void BuildSysDescrRequest(const SnmpCommunity& community, SysDescrRequest& request) {
    SnmpRequestFrame frame{};
    frame.request_id = kSnmpRequestId;
    frame.pdu_tag = kGetRequestTag;
    frame.oid = kSysDescr;
    frame.oid_length = static_cast<std::int16_t>(sizeof kSysDescr);
    frame.total_length =
        static_cast<std::int16_t>(SnmpRequestLength(sizeof kSysDescr, community.length));
    frame.datagram = request.octets;
    BuildSnmpRequest(frame, community);
    request.count = static_cast<std::size_t>(frame.total_length);
}

// One distinct target of a sweep, in key order. Kept small: a /12 holds a
// million of them (an SNMPv3 sweep's steps live beside, in Sweep::v3_).
struct SweepTarget {
    DeviceSocketAddress address;
    std::uint32_t first; // the first input index that names it
    bool settled = false;
    // No other target has its address (on any port, in any zone): an answer
    // from another port of that address can then be only its own.
    bool alone = false;
};
static_assert(sizeof(SweepTarget) <= 36, "a sweep target stays within 36 octets");

class Sweep {
public:
    Sweep(const char* const* addresses, std::uint32_t count, ZephranSweepResult* results,
          char* descriptions, std::uint32_t stride, const SweepSession& session)
        : addresses_(addresses), count_(count), results_(results), descriptions_(descriptions),
          stride_(stride), session_(session) {}

    // false when working memory could not be had.
    bool Prepare();
    void Run(std::uint32_t rate, std::uint32_t timeout_ms, std::uint32_t retries);
    int Finish();

private:
    void Drain();
    void Take(SweepTarget& target, const SweepDatagram& datagram);
    void TakeV3(SweepTarget& target, const SweepDatagram& datagram);
    void Settle(SweepTarget& target, const QueryReason& reason, bool answered,
                const SweepDatagram* datagram);
    SweepSend SendTo(SweepTarget& target);
    void SendFollowUps();
    void TimeOut(SweepTarget& target);
    SweepTarget* Find(const DeviceSocketAddress& from);
    // The target's discovery message ID: the same in every round, so that a
    // late Report still counts, and derived afresh, so that none is stored.
    std::uint32_t MsgIdOf(const SweepTarget& target) const {
        return DiscoveryMsgId(session_.discovery, PositionOf(target));
    }
    ZephranSweepResult& ResultOf(const SweepTarget& target) { return results_[target.first]; }
    std::uint32_t PositionOf(const SweepTarget& target) const {
        return static_cast<std::uint32_t>(&target - targets_.data());
    }
    // The target's SNMPv3 steps once its engine is known (never over SNMPv1).
    std::unique_ptr<V3SweepTarget>& V3Of(const SweepTarget& target) {
        return v3_[PositionOf(target)];
    }
    V3SweepTarget* StepsOf(const SweepTarget& target) {
        return v3_.empty() ? nullptr : v3_[PositionOf(target)].get();
    }
    // Whether input `i` is the first naming of its target: the one asked.
    bool Asked(std::uint32_t i) const {
        return where_[i] != kNowhere && targets_[where_[i]].first == i;
    }
    char* SlotOf(std::uint32_t index) {
        return descriptions_ != nullptr ? descriptions_ + std::size_t{index} * stride_ : nullptr;
    }

    const char* const* addresses_;
    std::uint32_t count_;
    ZephranSweepResult* results_;
    char* descriptions_;
    std::uint32_t stride_;
    const SweepSession& session_;

    std::vector<SweepTarget> targets_; // distinct, in key order
    std::vector<std::uint32_t> where_; // input index -> position in targets_, or kNowhere
    std::vector<std::unique_ptr<V3SweepTarget>> v3_; // by position; SNMPv3 only
    std::vector<std::uint32_t> due_;                 // SNMPv3 targets whose next step is to be sent
    std::size_t unsettled_ = 0;
    SweepClock::time_point last_send_{};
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
            // A null address is an argument fault, as in the single call.
            const ZephranQueryError resolved = addresses_[i] == nullptr
                                                   ? ZEPHRAN_QUERY_ARGUMENT
                                                   : ResolveDeviceAddress(addresses_[i], &address);
            if (resolved != ZEPHRAN_QUERY_OK) {
                result.reason = resolved;
                session_.Trace(addresses_[i] != nullptr ? addresses_[i] : "", nullptr, 0, nullptr,
                               QueryReason{resolved, 0});
                continue;
            }
            targets_.push_back(SweepTarget{address, i, false, false});
        }
        // Key order for the look-up of every answer, then zone, so that every
        // naming of one target lies beside the others; among them the first
        // input stays first, and the rest only copy its result. The input
        // index breaks ties, so that the sort needs no memory of its own.
        std::sort(targets_.begin(), targets_.end(), [](const SweepTarget& a, const SweepTarget& b) {
            const int c = CompareDeviceAddresses(a.address, b.address);
            return c != 0 ? c < 0 : a.first < b.first;
        });
        // Duplicates merged in place: no second copy of the targets.
        std::size_t distinct = 0;
        for (std::size_t k = 0; k < targets_.size(); ++k) {
            const SweepTarget& t = targets_[k];
            const std::uint32_t first = t.first;
            if (distinct == 0 ||
                CompareDeviceAddresses(targets_[distinct - 1].address, t.address) < 0)
                targets_[distinct++] = t;
            where_[first] = static_cast<std::uint32_t>(distinct - 1);
        }
        targets_.resize(distinct);
        // Targets of one host lie side by side in key order.
        for (std::size_t i = 0; i < targets_.size(); ++i)
            targets_[i].alone =
                (i == 0 || CompareDeviceHosts(targets_[i - 1].address, targets_[i].address) != 0) &&
                (i + 1 == targets_.size() ||
                 CompareDeviceHosts(targets_[i].address, targets_[i + 1].address) != 0);
        // Devices whose engines earlier calls learnt skip the discovery.
        if (session_.v3) {
            v3_.resize(targets_.size());
            EngineRecord record;
            for (const SweepTarget& t : targets_) {
                if (TheEngineCache().Find(t.address, record))
                    V3Of(t) = std::make_unique<V3SweepTarget>(session_, t.address, record);
            }
            WipeSecret(&record, sizeof record);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    unsettled_ = targets_.size();
    for (const SweepTarget& t : targets_)
        ResultOf(t).reason = ZEPHRAN_QUERY_TIMEOUT;
    return true;
}

// The target a datagram comes from: the one at its address and port, else
// the only one at its address, whatever port that one was asked on (a device
// may answer from another, as the single call allows). An address shared by
// several targets matches none of them on a port none was asked on.
SweepTarget* Sweep::Find(const DeviceSocketAddress& from) {
    const auto before = [](const SweepTarget& t, const DeviceSocketAddress& key) {
        return CompareDeviceKeys(t.address, key) < 0;
    };
    auto at = std::lower_bound(targets_.begin(), targets_.end(), from, before);
    for (; at != targets_.end() && CompareDeviceKeys(at->address, from) == 0; ++at) {
        if (IsSameTarget(at->address, from))
            return &*at;
    }
    DeviceSocketAddress host = from;
    host.port = 0; // the first of the address's targets, if any
    at = std::lower_bound(targets_.begin(), targets_.end(), host, before);
    if (at != targets_.end() && at->alone && IsDeviceAddress(at->address, from))
        return &*at;
    return nullptr;
}

void Sweep::Settle(SweepTarget& target, const QueryReason& reason, bool answered,
                   const SweepDatagram* datagram) {
    ZephranSweepResult& result = ResultOf(target);
    result.answered = answered ? 1 : 0;
    result.reason = reason.code;
    result.detail = reason.detail;
    if (reason.code == ZEPHRAN_QUERY_OK)
        TakeDescription(response_, SlotOf(target.first), stride_, result.reason,
                        result.description_length);
    target.settled = true;
    --unsettled_;
    const QueryReason traced{static_cast<ZephranQueryError>(result.reason), result.detail};
    const char* address = addresses_[target.first];
    const bool sent = result.requests_sent > 0;
    if (V3SweepTarget* v3 = StepsOf(target)) {
        if (datagram == nullptr)
            SetFailureForm(response_); // no answer to learn from
        v3->query.Conclude(reason, response_);
        session_.Trace(address, sent ? v3->last_request : nullptr, v3->last_count, datagram,
                       traced);
        V3Of(target).reset(); // its memory is needed no longer
    } else if (session_.v3) {
        std::uint8_t discovery[kMaxV3RequestLength];
        if (session_.tracing && sent)
            StampDiscovery(session_.discovery, MsgIdOf(target), discovery);
        session_.Trace(address, sent ? discovery : nullptr, session_.discovery.count, datagram,
                       traced);
    } else {
        session_.Trace(address, sent ? session_.request.octets : nullptr, session_.request.count,
                       datagram, traced);
    }
}

// One datagram from a target asked already: over SNMPv1 the first settles
// it, the way a single exchange takes the first datagram from its device.
void Sweep::Take(SweepTarget& target, const SweepDatagram& datagram) {
    if (session_.v3) {
        TakeV3(target, datagram);
        return;
    }
    const SweepVerdict verdict =
        JudgeSweepDatagram(target.address, datagram, session_.community, response_);
    Settle(target, verdict.reason, verdict.answered, &datagram);
}

void Sweep::TakeV3(SweepTarget& target, const SweepDatagram& datagram) {
    std::unique_ptr<V3SweepTarget>& steps = V3Of(target);
    if (!steps) {
        bool unusable = false;
        steps =
            StartFromReport(session_, target.address, datagram, MsgIdOf(target), false, &unusable);
        if (steps)
            due_.push_back(PositionOf(target));
        else if (unusable)
            Settle(target, QueryReason{ZEPHRAN_QUERY_V3_UNKNOWN_ENGINE, 0}, false, &datagram);
        return;
    }
    if (datagram.size > kMaxResponseLength) {
        steps->query.TakeTooLong();
        return;
    }
    QueryReason reason;
    switch (steps->query.Take(datagram.octets, datagram.size, response_, reason)) {
    case V3Query::Turn::kWait:
        return;
    case V3Query::Turn::kAskAgain:
        due_.push_back(PositionOf(target));
        return;
    case V3Query::Turn::kDone:
        Settle(target, reason, IsSweepAnswer(reason), &datagram);
        return;
    }
}

// What is waiting on the sockets, one batch of it. Nothing is sent from here: a target's
// next SNMPv3 step is queued for SendFollowUps.
void Sweep::Drain() {
    for (std::size_t taken = 0; taken < kSweepDrainBatch; ++taken) {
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
        Take(*target, datagram_);
    }
}

// The target's request at its step: the one datagram of SNMPv1 or of the
// engine discovery, or its own SNMPv3 query.
SweepSend Sweep::SendTo(SweepTarget& target) {
    // An answer taken while the send waits may settle the target and free
    // its own request, so what is sent is a copy; SNMPv1's lasts the run.
    std::uint8_t copy[kMaxSweepRequestLength];
    const std::uint8_t* octets = session_.request.octets;
    std::size_t count = session_.request.count;
    V3SweepTarget* steps = StepsOf(target);
    if (session_.v3 && steps == nullptr) {
        StampDiscovery(session_.discovery, MsgIdOf(target), copy);
        octets = copy;
        count = session_.discovery.count;
    } else if (steps != nullptr) {
        V3SweepTarget& v3 = *steps;
        const QueryReason built = v3.query.NextRequest(kSysDescr, sizeof kSysDescr, kGetRequestTag,
                                                       v3.last_request, v3.last_count);
        if (built.code != ZEPHRAN_QUERY_OK) {
            v3.last_count = 0;
            Settle(target, built, false, nullptr);
            return SweepSend::kSent; // settled with its own reason
        }
        std::memcpy(copy, v3.last_request, v3.last_count);
        octets = copy;
        count = v3.last_count;
    }
    if (!sockets_.Open(target.address.family))
        return SweepSend::kFailed;
    const DeviceSocketAddress to = target.address;
    const SweepSend sent = SendPatiently(sockets_, to, octets, count, [this] { Drain(); });
    if (sent == SweepSend::kSent)
        last_send_ = SweepClock::now();
    return sent;
}

void Sweep::SendFollowUps() {
    while (!due_.empty()) {
        const std::uint32_t at = due_.back();
        due_.pop_back();
        SweepTarget& target = targets_[at];
        if (target.settled)
            continue;
        if (SendTo(target) != SweepSend::kSent && !target.settled)
            Settle(target, QueryReason{ZEPHRAN_QUERY_SEND, 0}, false, nullptr);
    }
}

// A target still silent when the last round ended.
void Sweep::TimeOut(SweepTarget& target) {
    QueryReason reason{ZEPHRAN_QUERY_TIMEOUT, 0};
    if (V3SweepTarget* v3 = StepsOf(target))
        reason = v3->query.TimedOut();
    // One too long to read came from a device that is there and speaks SNMP.
    Settle(target, reason, reason.code == ZEPHRAN_QUERY_ANSWER_TOO_LONG, nullptr);
}

void Sweep::Run(std::uint32_t rate, std::uint32_t timeout_ms, std::uint32_t retries) {
    SweepPacer pacer(rate);
    const auto timeout = std::chrono::milliseconds(timeout_ms);

    for (std::uint32_t round = 0; round <= retries && unsettled_ > 0; ++round) {
        pacer.Start();
        std::size_t sent = 0;
        std::size_t undrained = 0; // sends since the sockets were last read
        // In input order, the first naming of each target still silent.
        for (std::uint32_t i = 0; i < count_; ++i) {
            if (!Asked(i) || targets_[where_[i]].settled)
                continue;
            SweepTarget& target = targets_[where_[i]];
            const SweepClock::time_point due = pacer.Due();
            while (SweepClock::now() < due) {
                sockets_.Wait(due, false);
                Drain();
                SendFollowUps();
                undrained = 0;
            }
            if (target.settled)
                continue;
            ++sent;
            if (sent % kSendsBetweenPumps == 0)
                sockets_.Wait(SweepClock::now(), false);
            // Counted once it is out: until then nothing "from" the target is
            // an answer, even while a full buffer holds the send back.
            const SweepSend outcome = SendTo(target);
            pacer.Sent();
            if (target.settled)
                continue; // its request could not be built, or an earlier round's answer came
            if (outcome != SweepSend::kSent) {
                Settle(target, QueryReason{ZEPHRAN_QUERY_SEND, 0}, false, nullptr);
                continue;
            }
            ++ResultOf(target).requests_sent;
            // Running late, a burst goes out before the next batch is read:
            // a flood then costs one batch per burst, not per send.
            if (++undrained >= pacer.Burst()) {
                Drain();
                SendFollowUps();
                undrained = 0;
            }
        }
        // The round's time-out runs from its last send, a follow-up's too.
        while (unsettled_ > 0 && SweepClock::now() < last_send_ + timeout) {
            sockets_.Wait(last_send_ + timeout, false);
            Drain();
            SendFollowUps();
        }
        Drain();
        SendFollowUps();
    }
    for (std::uint32_t i = 0; i < count_; ++i) {
        if (Asked(i) && !targets_[where_[i]].settled)
            TimeOut(targets_[where_[i]]);
    }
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

} // namespace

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

SweepSockets::SweepSockets(bool broadcast) : broadcast_(broadcast) {
    for (std::size_t i = 0; i < kFamilies; ++i) {
        socket_[i] = kNoSweepSocket;
        event_[i] = 0;
    }
}

// Past the community (or the user's checks), the PDU tag and the request-id,
// it is our answer, whatever it says further on; one too long to read comes
// from a device that is there and speaks SNMP.
bool IsSweepAnswer(const QueryReason& reason) {
    switch (reason.code) {
    case ZEPHRAN_QUERY_OK:
    case ZEPHRAN_QUERY_ERROR_STATUS:
    case ZEPHRAN_QUERY_VALUE_TYPE:
    case ZEPHRAN_QUERY_ANSWER_TOO_LONG:
        return true;
    case ZEPHRAN_QUERY_MALFORMED:
        return reason.detail > ZEPHRAN_FIELD_REQUEST_ID;
    default:
        return false;
    }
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
    verdict.answered = IsSweepAnswer(verdict.reason);
    return verdict;
}

std::unique_ptr<V3SweepTarget> StartFromReport(const SweepSession& session,
                                               const DeviceSocketAddress& device,
                                               const SweepDatagram& datagram, std::uint32_t msg_id,
                                               bool prefer_known, bool* unusable) {
    EngineParameters engine;
    const DiscoveryReport report =
        datagram.size > kMaxResponseLength
            ? DiscoveryReport::kNone
            : ReadDiscoveryReport(session.discovery, msg_id, datagram.octets, datagram.size,
                                  engine);
    if (unusable != nullptr)
        *unusable = report == DiscoveryReport::kUnusableEngine;
    if (report != DiscoveryReport::kEngine)
        return nullptr;
    EngineRecord record;
    const bool known = prefer_known && TheEngineCache().Find(device, record);
    if (!known) {
        record = EngineRecord{};
        record.engine = engine;
        record.learnt = EngineClock::now();
    }
    auto target = std::make_unique<V3SweepTarget>(session, device, record);
    WipeSecret(&record, sizeof record);
    return target;
}

bool OnInterfaceNetwork(const DeviceSocketAddress& address, const Ipv4Network* networks,
                        std::size_t count) {
    if (address.family != DeviceFamily::kIpv4)
        return false;
    const std::uint32_t a = (std::uint32_t{address.octets[0]} << 24) |
                            (std::uint32_t{address.octets[1]} << 16) |
                            (std::uint32_t{address.octets[2]} << 8) | address.octets[3];
    constexpr std::uint32_t kLoopback = 0x7F000000, kLoopbackMask = 0xFF000000;
    if ((a & kLoopbackMask) == kLoopback)
        return true;
    for (std::size_t i = 0; i < count; ++i) {
        if ((a & networks[i].mask) == (networks[i].address & networks[i].mask))
            return true;
    }
    return false;
}

void SweepSession::Trace(const char* address, const std::uint8_t* request_octets,
                         std::size_t request_count, const SweepDatagram* answer,
                         const QueryReason& reason) const {
    if (!tracing)
        return;
    const TraceRecord record{address,
                             kGetRequestTag,
                             kSysDescr,
                             sizeof kSysDescr,
                             request_octets,
                             request_octets != nullptr ? request_count : 0,
                             answer != nullptr ? answer->octets : nullptr,
                             answer != nullptr ? answer->Kept() : 0,
                             v3 ? nullptr : &community,
                             reason,
                             v3};
    WriteTraceLine(trace_path, record);
}

ZephranQueryError OpenSweepSession(SweepSession& session) {
    // With a user set every request is SNMPv3, and the community plays no
    // part: it is never sent in the clear beside it.
    V3Settings settings;
    switch (LoadV3Settings(settings)) {
    case V3SettingState::kInvalid:
        session.setting_detail = settings.invalid_detail;
        return ZEPHRAN_QUERY_V3_SETTING;
    case V3SettingState::kUsable: {
        session.v3 = true;
        if (!CryptoAvailable())
            return ZEPHRAN_QUERY_V3_CRYPTO;
        if (const QueryReason keys =
                PrepareV3Principal(settings, TheEngineCache(), session.principal);
            keys.code != ZEPHRAN_QUERY_OK)
            return keys.code;
        if (const QueryReason built = BuildV3Discovery(session.discovery);
            built.code != ZEPHRAN_QUERY_OK)
            return built.code;
        break;
    }
    case V3SettingState::kNotConfigured:
        if (!LoadSnmpCommunity(session.community))
            return ZEPHRAN_QUERY_COMMUNITY_SETTING;
        BuildSysDescrRequest(session.community, session.request);
        break;
    }
    session.tracing = ReadTraceSetting(session.trace_path);
    return ZEPHRAN_QUERY_OK;
}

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
        auto session = std::make_unique<SweepSession>();
        // An unusable setting sends nothing, and looks nothing up.
        if (const ZephranQueryError opened = OpenSweepSession(*session);
            opened != ZEPHRAN_QUERY_OK) {
            for (std::uint32_t i = 0; i < count; ++i)
                results[i] = ZephranSweepResult{0, opened, session->setting_detail, 0, 0};
            NoteQueryFailure(opened, session->setting_detail);
            return 0;
        }
        std::unique_ptr<Sweep> sweep(
            new Sweep(addresses, count, results, descriptions, description_stride, *session));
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
