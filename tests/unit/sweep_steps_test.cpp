// The steps of a sweep that do no I/O: what one datagram from a target
// means, how a description goes into its slot, and when each send is due.
#include "sweep/sweep.h"
#include "snmp/arriving_datagram.h"
#include "support/ber_builder.h"
#include "zephran/zephran.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace zephran {
namespace {

using zephran_test::Bytes;
using zephran_test::Octets;
using zephran_test::SnmpMessage;
using zephran_test::SysDescrAnswer;
using zephran_test::TextOctets;
using zephran_test::Tlv;

const SnmpCommunity kTavern{{'t', 'a', 'v', 'e', 'r', 'n'}, 6};

DeviceSocketAddress Loopback(std::uint16_t port) {
    DeviceSocketAddress a;
    a.family = DeviceFamily::kIpv4;
    a.octets[0] = 127;
    a.octets[3] = 5;
    a.port = NetworkOrder16(port);
    return a;
}

// The sweep's verdict on `octets` (a datagram of `size` octets, kept up to
// kMaxResponseLength) arriving from `from` for the target at 127.0.0.5:161.
SweepVerdict Judge(const Octets& octets, std::size_t size, const DeviceSocketAddress& from,
                   SnmpResponse& response) {
    SweepDatagram datagram;
    datagram.from = from;
    datagram.size = size;
    if (!octets.empty())
        std::memcpy(datagram.octets, octets.data(), std::min(octets.size(), kMaxResponseLength));
    return JudgeSweepDatagram(Loopback(161), datagram, kTavern, response);
}

SnmpMessage With(void (*change)(SnmpMessage&)) {
    SnmpMessage m = SysDescrAnswer("Velloc MX-4100");
    change(m);
    return m;
}

struct DatagramCase {
    const char* what;
    Octets octets;
    std::size_t size; // the datagram's real size; 0: the octets' own
    QueryReason reason;
    bool answered;
};

// A GetResponse to our request is known only once its request-id has been
// read and found ours: whatever is wrong past it, the device answered; at it
// or before it, nothing says the datagram answers anything we asked.
TEST(SweepVerdict, AnAnswerIsOursOnlyPastItsRequestIdAndItsReasonIsTheExchanges) {
    Octets oversize = SysDescrAnswer(std::string(kMaxResponseLength, 'x')).Build();
    oversize.resize(kMaxResponseLength);
    const DatagramCase cases[] = {
        {"a description", SysDescrAnswer("Velloc MX-4100").Build(), 0, {}, true},
        {"an empty description", SysDescrAnswer("").Build(), 0, {}, true},
        {"a request-id that is no INTEGER",
         With([](SnmpMessage& m) {
             m.request_id = Bytes({0x04, 0x01, 0x11});
         }).Build(),
         0,
         {ZEPHRAN_QUERY_MALFORMED, ZEPHRAN_FIELD_REQUEST_ID},
         false},
        {"a request-id without content",
         With([](SnmpMessage& m) {
             m.request_id = Bytes({0x02, 0x00});
         }).Build(),
         0,
         {ZEPHRAN_QUERY_MALFORMED, ZEPHRAN_FIELD_REQUEST_ID},
         false},
        {"a request-id whose length runs past the PDU",
         With([](SnmpMessage& m) {
             m.request_id = Bytes({0x02, 0x7F, 0x11});
             m.error_status.clear();
             m.error_index.clear();
         }).Build(),
         0,
         {ZEPHRAN_QUERY_MALFORMED, ZEPHRAN_FIELD_REQUEST_ID},
         false},
        {"another request-id",
         With([](SnmpMessage& m) {
             m.request_id = Bytes({0x02, 0x01, 0x12});
         }).Build(),
         0,
         {ZEPHRAN_QUERY_REQUEST_ID, 0},
         false},
        {"an error-status that is no INTEGER",
         With([](SnmpMessage& m) {
             m.error_status = Bytes({0x04, 0x01, 0x00});
         }).Build(),
         0,
         {ZEPHRAN_QUERY_MALFORMED, ZEPHRAN_FIELD_ERROR_STATUS},
         true},
        {"noSuchName",
         With([](SnmpMessage& m) {
             m.error_status = Bytes({0x02, 0x01, 0x02});
         }).Build(),
         0,
         {ZEPHRAN_QUERY_ERROR_STATUS, 2},
         true},
        {"an error-index without an error",
         With([](SnmpMessage& m) {
             m.error_index = Bytes({0x02, 0x01, 0x01});
         }).Build(),
         0,
         {ZEPHRAN_QUERY_MALFORMED, ZEPHRAN_FIELD_ERROR_INDEX},
         true},
        {"a value of a type not read",
         With([](SnmpMessage& m) {
             m.value = Bytes({0x40, 0x04, 192, 0, 2, 1});
         }).Build(),
         0,
         {ZEPHRAN_QUERY_VALUE_TYPE, 0x40},
         true},
        {"a value cut short",
         With([](SnmpMessage& m) {
             m.value = Bytes({0x04, 0x05, 'V', 'e'});
         }).Build(),
         0,
         {ZEPHRAN_QUERY_MALFORMED, ZEPHRAN_FIELD_VALUE},
         true},
        {"too long to read",
         oversize,
         kMaxResponseLength + 1,
         {ZEPHRAN_QUERY_ANSWER_TOO_LONG, 0},
         true},
        {"another community",
         SysDescrAnswer("Velloc MX-4100", "Tavern").Build(),
         0,
         {ZEPHRAN_QUERY_COMMUNITY, 0},
         false},
        {"SNMPv2c",
         With([](SnmpMessage& m) {
             m.version = Bytes({0x02, 0x01, 0x01});
         }).Build(),
         0,
         {ZEPHRAN_QUERY_VERSION, 1},
         false},
        {"a GetRequest",
         With([](SnmpMessage& m) { m.pdu_tag = 0xA0; }).Build(),
         0,
         {ZEPHRAN_QUERY_PDU, 0xA0},
         false},
        {"an empty datagram", {}, 0, {ZEPHRAN_QUERY_MALFORMED, ZEPHRAN_FIELD_MESSAGE}, false},
    };
    for (const DatagramCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t size = c.size != 0 ? c.size : c.octets.size();
        for (const int port : {161, 40000}) {
            SCOPED_TRACE(port == 161 ? "from the port asked" : "from another port");
            SnmpResponse response;
            const SweepVerdict verdict =
                Judge(c.octets, size, Loopback(static_cast<std::uint16_t>(port)), response);
            EXPECT_EQ(verdict.reason.code, c.reason.code);
            EXPECT_EQ(verdict.reason.detail, c.reason.detail);
            EXPECT_EQ(verdict.answered, c.answered);
            EXPECT_EQ(IsSweepAnswer(verdict.reason), c.answered);

            // The single call's rule for the same datagram gives the same reason.
            const DeviceSocketAddress from = Loopback(static_cast<std::uint16_t>(port));
            SnmpResponse alone;
            QueryReason reason;
            ASSERT_TRUE(TakeDeviceAnswer(Loopback(161),
                                         ArrivingDatagram{c.octets.data(), size, &from}, kTavern,
                                         alone, reason, nullptr));
            EXPECT_EQ(verdict.reason.code, reason.code);
            EXPECT_EQ(verdict.reason.detail, reason.detail);
        }
    }
}

TEST(SweepVerdict, EachMalformedFieldCountsAsAnAnswerExactlyWhenItLiesPastTheRequestId) {
    const struct {
        ZephranMessageField field;
        bool answered;
    } fields[] = {
        {ZEPHRAN_FIELD_MESSAGE, false},    {ZEPHRAN_FIELD_VERSION, false},
        {ZEPHRAN_FIELD_COMMUNITY, false},  {ZEPHRAN_FIELD_PDU, false},
        {ZEPHRAN_FIELD_REQUEST_ID, false}, {ZEPHRAN_FIELD_ERROR_STATUS, true},
        {ZEPHRAN_FIELD_ERROR_INDEX, true}, {ZEPHRAN_FIELD_VARBIND_LIST, true},
        {ZEPHRAN_FIELD_VARBIND, true},     {ZEPHRAN_FIELD_NAME, true},
        {ZEPHRAN_FIELD_VALUE, true},
    };
    for (const auto& f : fields) {
        SCOPED_TRACE(f.field);
        EXPECT_EQ(IsSweepAnswer(QueryReason{ZEPHRAN_QUERY_MALFORMED, f.field}), f.answered);
    }
    const struct {
        ZephranQueryError code;
        bool answered;
    } reasons[] = {
        {ZEPHRAN_QUERY_OK, true},          {ZEPHRAN_QUERY_ERROR_STATUS, true},
        {ZEPHRAN_QUERY_VALUE_TYPE, true},  {ZEPHRAN_QUERY_ANSWER_TOO_LONG, true},
        {ZEPHRAN_QUERY_REQUEST_ID, false}, {ZEPHRAN_QUERY_COMMUNITY, false},
        {ZEPHRAN_QUERY_VERSION, false},    {ZEPHRAN_QUERY_PDU, false},
        {ZEPHRAN_QUERY_TIMEOUT, false},    {ZEPHRAN_QUERY_RECEIVE, false},
        {ZEPHRAN_QUERY_SEND, false},
    };
    for (const auto& r : reasons) {
        SCOPED_TRACE(r.code);
        EXPECT_EQ(IsSweepAnswer(QueryReason{r.code, 0}), r.answered);
    }
}

// A description of `length` octets into a slot of `stride` octets, with
// guard octets after the slot.
struct SlotCase {
    const char* what;
    std::size_t length;
    std::uint32_t stride;
    bool fits;
};

TEST(SweepDescription, ADescriptionThatFitsItsStrideIsWrittenAndALongerOneOnlyMeasured) {
    const SlotCase cases[] = {
        {"empty, into a slot of none", 0, 0, true},
        {"one octet, into a slot of none", 1, 0, false},
        {"exactly the stride", 14, 14, true},
        {"one octet short of the stride", 13, 14, true},
        {"one octet over the stride", 15, 14, false},
        {"one octet into a slot of one", 1, 1, true},
        {"the longest, into a stride of ZEPHRAN_MAX_ANSWER_SIZE", kResponseValueCapacity,
         ZEPHRAN_MAX_ANSWER_SIZE, true},
    };
    constexpr std::size_t kGuard = 8;
    for (const SlotCase& c : cases) {
        SCOPED_TRACE(c.what);
        SnmpResponse response;
        SetFailureForm(response);
        for (std::size_t i = 0; i < c.length; ++i)
            response.value[i] = static_cast<std::uint8_t>('a' + i % 26);
        response.value_length = static_cast<std::int16_t>(c.length);
        response.status = 0;
        std::vector<char> slot(c.stride + kGuard, '#');
        std::int32_t reason = ZEPHRAN_QUERY_OK;
        std::uint16_t length = 0;
        TakeDescription(response, c.stride > 0 ? slot.data() : nullptr, c.stride, reason, length);
        EXPECT_EQ(length, c.length);
        EXPECT_EQ(reason, c.fits ? ZEPHRAN_QUERY_OK : ZEPHRAN_QUERY_BUFFER_TOO_SMALL);
        const std::size_t written = c.fits ? c.length : 0;
        EXPECT_EQ(std::string(slot.data(), written),
                  std::string(reinterpret_cast<const char*>(response.value), written));
        EXPECT_EQ(std::count(slot.begin() + static_cast<std::ptrdiff_t>(written), slot.end(), '#'),
                  static_cast<std::ptrdiff_t>(slot.size() - written))
            << "an octet past the description was written";
    }
}

// The sends a paced loop makes on a clock that moves only as the loop waits:
// as the sweep does, it waits until the next send is due, sends, and tells
// the pacer. The times of the sends, from the start.
std::vector<SweepClock::duration> PacedSends(std::uint32_t rate, std::size_t sends) {
    const SweepClock::time_point start{std::chrono::hours(1)};
    SweepClock::time_point now = start;
    SweepPacer pacer(rate);
    pacer.Start(now);
    std::vector<SweepClock::duration> at;
    at.reserve(sends);
    for (std::size_t i = 0; i < sends; ++i) {
        now = std::max(now, pacer.Due());
        at.push_back(now - start);
        pacer.Sent(now);
    }
    return at;
}

TEST(SweepPacer, SendsRatePerSecondEvenlyAtAnyRateUpToTheMaximum) {
    const std::uint32_t rates[] = {1,
                                   3,
                                   250,
                                   999,
                                   1000,
                                   1001,
                                   1500,
                                   3000,
                                   7919,
                                   65536,
                                   250000,
                                   999999,
                                   ZEPHRAN_SWEEP_MAX_RATE};
    for (const std::uint32_t rate : rates) {
        SCOPED_TRACE("rate " + std::to_string(rate));
        // A second's sends and the first of the next second.
        const std::vector<SweepClock::duration> at = PacedSends(rate, std::size_t{rate} + 1);
        const SweepClock::duration second = std::chrono::seconds(1);
        EXPECT_EQ(at.front(), SweepClock::duration::zero());
        // The send after a second's worth falls due a second after the start
        // (within the clock's rounding of the gap, one tick a send).
        EXPECT_LE(at.back(), second);
        EXPECT_GE(at.back(), second - SweepClock::duration(rate))
            << "a second's " << rate << " sends took "
            << std::chrono::duration_cast<std::chrono::microseconds>(at.back()).count() << " us";
        // Evenly: every gap is the same.
        const SweepClock::duration gap = at[1] - at[0];
        EXPECT_GT(gap, SweepClock::duration::zero()) << "sends not paced";
        for (std::size_t i = 1; i < at.size(); ++i) {
            ASSERT_EQ(at[i] - at[i - 1], gap) << "send " << i;
        }
    }
}

TEST(SweepPacer, ALoopRunningLateSendsOnlyWhatFellDueWithinTheSlackThenKeepsTheRate) {
    const std::uint32_t rates[] = {1, 1000, 4000, 100000, ZEPHRAN_SWEEP_MAX_RATE};
    for (const std::uint32_t rate : rates) {
        SCOPED_TRACE("rate " + std::to_string(rate));
        const SweepClock::time_point start{std::chrono::hours(1)};
        SweepPacer pacer(rate);
        pacer.Start(start);
        pacer.Sent(start);
        // A stall of 200 ms: what goes at once is bounded by the slack.
        const SweepClock::time_point late = start + std::chrono::milliseconds(200);
        std::size_t burst = 0;
        while (pacer.Due() <= late && burst < rate) {
            pacer.Sent(late);
            ++burst;
        }
        const std::size_t bound =
            1 + static_cast<std::size_t>(kSweepPaceSlack * rate / std::chrono::seconds(1));
        EXPECT_LE(burst, bound);
        EXPECT_LE(pacer.Burst(), bound);
        // From then on the rate holds: a second later, a second's sends.
        SweepClock::time_point now = late;
        std::size_t sent = 0;
        // Bounded, so that a pacer that lets everything go ends the loop too.
        while (pacer.Due() < late + std::chrono::seconds(1) && sent <= 2 * std::size_t{rate}) {
            now = std::max(now, pacer.Due());
            pacer.Sent(now);
            ++sent;
        }
        EXPECT_GE(sent + 1, std::size_t{rate});
        EXPECT_LE(sent, std::size_t{rate} + 1);
    }
}

} // namespace
} // namespace zephran
