// SweepSysDescr's promises that only a whole sweep shows: a round lasts its
// time-out after its last send, a description that fits its slot is written
// there, and an answer malformed where it names our request is no answer.
#include "e2e/agent_fixture.h"
#include "e2e/sweep_run.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace zephran_test {
namespace {

std::unique_ptr<FakeAgent> StartAgent(const std::string& text, const AnswerScript& script = {}) {
    auto agent = std::make_unique<FakeAgent>();
    if (!agent->Start(AgentEndpoint{false, 0}))
        return nullptr;
    agent->Set(kSysDescrOid, AgentValue::OctetString(text));
    agent->SetScript(script);
    return agent;
}

std::string Target(const FakeAgent& agent) {
    return agent.Address() + ":" + std::to_string(agent.Port());
}

class SweepRound : public ::testing::Test {
protected:
    ScopedEnvironmentVariable no_community_{kCommunityVariable, std::nullopt};
    ScopedEnvironmentVariable no_trace_{"ZEPHRAN_TRACE", std::nullopt};
};

// At one request a second the second target is asked a second after the
// first; its answer comes half a time-out later, after the round's start plus
// the time-out but well before its own send plus the time-out.
TEST_F(SweepRound, ARoundLastsItsTimeOutAfterItsLastSendNotAfterItsStart) {
    AnswerScript silent;
    silent.silent = true;
    AnswerScript slow;
    slow.delay = milliseconds(500);
    auto first = StartAgent("never sent", silent);
    auto last = StartAgent("Velloc asked last", slow);
    ASSERT_TRUE(first && last);
    constexpr std::uint32_t kRate = 1, kTimeoutMs = 1000;

    const SweepRun run = RunSweep({Target(*first), Target(*last)}, kRate, kTimeoutMs, 0);
    EXPECT_EQ(run.reason, ZEPHRAN_QUERY_OK);
    ASSERT_EQ(last->WaitForRequests(1, milliseconds(1000)), 1u) << "the last target was not asked";
    EXPECT_EQ(run.results[1].reason, ZEPHRAN_QUERY_OK)
        << "the last target's answer was not awaited";
    EXPECT_EQ(run.results[1].answered, 1);
    EXPECT_EQ(run.Description(1), "Velloc asked last");
    EXPECT_EQ(run.results[0].reason, ZEPHRAN_QUERY_TIMEOUT);
    EXPECT_EQ(run.answered, 1);
    // The silent one keeps the round open for the whole time-out after the
    // last send (a second in), and not much longer.
    EXPECT_GE(run.ms, 1000 + kTimeoutMs - 20);
    EXPECT_LT(run.ms, 1000 + kTimeoutMs + 1500);
}

// Slots side by side: each description that fits is written whole, with no
// terminating zero to spill into the next slot.
TEST_F(SweepRound, ADescriptionAsLongAsItsStrideIsWrittenAndOneOctetLongerIsMeasured) {
    const std::string text = "Velloc MX-4100: a description, 40 octets";
    ASSERT_EQ(text.size(), 40u);
    auto agent = StartAgent(text);
    auto other = StartAgent(std::string(text.rbegin(), text.rend()));
    ASSERT_TRUE(agent && other);
    const std::string targets[] = {Target(*agent), Target(*other)};
    const char* texts[] = {targets[0].c_str(), targets[1].c_str()};
    const struct {
        std::uint32_t stride;
        bool fits;
    } cases[] = {{40, true}, {41, true}, {39, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE("stride " + std::to_string(c.stride));
        constexpr std::size_t kGuard = 4;
        std::vector<char> slots(2 * c.stride + kGuard, '#');
        ZephranSweepResult results[2];
        EXPECT_EQ(SweepSysDescr(texts, 2, 1000, 1000, 0, results, slots.data(), c.stride), 2);
        for (std::size_t i = 0; i < 2; ++i) {
            SCOPED_TRACE(targets[i]);
            EXPECT_EQ(results[i].answered, 1);
            EXPECT_EQ(results[i].description_length, 40);
            const char* slot = slots.data() + i * c.stride;
            if (c.fits) {
                EXPECT_EQ(results[i].reason, ZEPHRAN_QUERY_OK);
                EXPECT_EQ(std::string(slot, 40),
                          i == 0 ? text : std::string(text.rbegin(), text.rend()));
                EXPECT_EQ(std::string(slot + 40, c.stride - 40), std::string(c.stride - 40, '#'));
            } else {
                EXPECT_EQ(results[i].reason, ZEPHRAN_QUERY_BUFFER_TOO_SMALL);
            }
        }
        const std::size_t written = c.fits ? 80 : 0;
        EXPECT_EQ(static_cast<std::size_t>(std::count(slots.begin(), slots.end(), '#')),
                  slots.size() - written);
    }
}

// What asking each alone gives, and whether the device answered our request:
// an answer malformed at its request-id may answer anything, one malformed
// past it can only be the device's answer.
TEST_F(SweepRound, AnAnswerMalformedAtItsRequestIdIsNoAnswerAndOnePastItIs) {
    AnswerScript at_request_id;
    at_request_id.request_id_field = Bytes({0x04, 0x04, 0x00, 0x00, 0x00, 0x11});
    AnswerScript past_request_id;
    past_request_id.error_status_field = Bytes({0x04, 0x01, 0x00});
    auto at = StartAgent("unread", at_request_id);
    auto past = StartAgent("unread", past_request_id);
    ASSERT_TRUE(at && past);
    const std::vector<std::string> targets = {Target(*at), Target(*past)};

    const SweepRun run = RunSweep(targets, 1000, 1000, 0);
    EXPECT_EQ(run.results[0].reason, ZEPHRAN_QUERY_MALFORMED);
    EXPECT_EQ(run.results[0].detail, ZEPHRAN_FIELD_REQUEST_ID);
    EXPECT_EQ(run.results[0].answered, 0);
    EXPECT_EQ(run.results[1].reason, ZEPHRAN_QUERY_MALFORMED);
    EXPECT_EQ(run.results[1].detail, ZEPHRAN_FIELD_ERROR_STATUS);
    EXPECT_EQ(run.results[1].answered, 1);
    EXPECT_EQ(run.answered, 1);
    for (std::size_t i = 0; i < targets.size(); ++i) {
        SCOPED_TRACE(targets[i]);
        EXPECT_EQ(run.results[i].requests_sent, 1);
        ExpectAsAlone(run, i, AskAlone(targets[i]));
    }
}

} // namespace
} // namespace zephran_test
