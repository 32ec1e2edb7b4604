// What goes over the wire for each export, and which answers are taken.
#include "e2e/agent_fixture.h"

#include <array>
#include <functional>

namespace zephran_test {
namespace {

// This is the 14-character description that ServeEverything puts behind kSysDescrOid. It fits the
// 64-octet buffers used below, so a 0 from GetSysDescr in those tests is not a buffer that was too
// small.
const std::string kText = "Velloc MX-4100";

// One row of the wire test. The call is a std::function so that plain one-argument exports and the
// wrappers below, which hide the buffer arguments, can share one table.
struct WireCase {
    const char* export_name;
    std::function<int(const char*)> call;
    // The number of entries is also the number of requests the call must send, neither more nor
    // fewer.
    std::vector<const char*> oids; // in the order they go out
    int expected;                  // with ServeEverything's values
};

// Brings the four-argument export down to the shape WireCase needs. Text and length are dropped,
// so use this only where the return value or the request matters. The community test calls it too.
int SysDescr(const char* a) {
    std::array<char, 64> b;
    short n = 0;
    return GetSysDescr(a, static_cast<unsigned short>(b.size()), b.data(), &n);
}
int Finisher(const char* a) {
    std::array<char, 64> b;
    short n = 0;
    return GetFinisherUnit(a, static_cast<unsigned short>(b.size()), b.data(), &n);
}

// The expected results follow from the values in ServeEverything: the yes/no exports turn 3 or 4
// into 1, while GetMemSize and GetPunchCap hand the number through. GetUserInfoStatus is the one
// row with two objects, because an update number of 1 makes it go on to ask for the description.
const WireCase kWireCases[] = {
    {"GetSysDescr", SysDescr, {kSysDescrOid}, 1},
    {"GetFinisherUnit", Finisher, {kFinisherOid}, 1},
    {"GetHddUnit", GetHddUnit, {kHddOid}, 1},
    {"GetDupUnit", GetDupUnit, {kDupOid}, 1},
    {"GetMemSize", GetMemSize, {kMemSizeOid}, 131072},
    {"GetPunchCap", GetPunchCap, {kPunchOid}, 8},
    {"GetSpoolerType", GetSpoolerType, {kSpoolerOid}, 1},
    {"GetUserInfoUpdate", GetUserInfoUpdate, {kUserInfoUpdateOid}, 1},
    {"GetUserDescrStatus", GetUserDescrStatus, {kUserDescrOid}, 1},
    {"GetUserInfoStatus", GetUserInfoStatus, {kUserInfoUpdateOid, kUserDescrOid}, 1},
};

// Gives each object a value that makes its export succeed. Tests that expect 0 call this first, so
// that the 0 comes from the changed answer and not from an object that is absent. Changing a
// number here can change the expected column of kWireCases.
void ServeEverything(FakeAgent& agent) {
    agent.Set(kSysDescrOid, AgentValue::OctetString(kText));
    agent.Set(kFinisherOid, AgentValue::OctetString("FS-536"));
    agent.Set(kHddOid, AgentValue::Integer(3));
    agent.Set(kDupOid, AgentValue::Integer(3));
    agent.Set(kMemSizeOid, AgentValue::Integer(131072));
    agent.Set(kPunchOid, AgentValue::Integer(8));
    agent.Set(kSpoolerOid, AgentValue::Integer(4));
    // This must stay 1: with another number GetUserInfoStatus stops after its first request and
    // its row in kWireCases fails.
    agent.Set(kUserInfoUpdateOid, AgentValue::Integer(1));
    // NULL is enough here, because GetUserDescrStatus asks only whether the object is there.
    agent.Set(kUserDescrOid, AgentValue::Null());
}

// The whole datagram is compared, so the object identifier, request-id 17
// as 02 01 11, the community and every length octet are checked at once.
TEST_F(AgentTest, EachExportSendsAGetRequestForExactlyItsObject) {
    ServeEverything(agent_);
    for (const WireCase& c : kWireCases) {
        SCOPED_TRACE(c.export_name);
        // The agent's list of requests grows through the whole test, so each row notes where its
        // own part begins.
        const std::size_t before = agent_.Requests().size();
        EXPECT_EQ(c.call(Address()), c.expected);
        const std::vector<ReceivedRequest> sent = RequestsFrom(before);
        // A fatal check, because the loop below uses the same index for sent and c.oids. With a
        // differing count it could read past the end of the shorter one.
        ASSERT_EQ(sent.size(), c.oids.size());
        for (std::size_t i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(Hex(sent[i].bytes), Hex(ExpectedGetRequest(c.oids[i])));
            // 0xA0 is the tag of an SNMPv1 GetRequest. The whole-datagram check above covers these
            // fields as well; looking at them one by one shows which part is wrong when it fails.
            EXPECT_EQ(sent[i].pdu_tag, 0xA0);
            EXPECT_EQ(Hex(sent[i].request_id_field), "02 01 11");
            EXPECT_EQ(sent[i].community, TextOctets("tavern"));
        }
    }
}

TEST_F(AgentTest, UnresolvableNameSendsNothingAndReturnsAtOnce) {
    ServeEverything(agent_);
    // The top-level domain .invalid is reserved and never resolves in public DNS, so the failure
    // comes from the name lookup and not from a silent device.
    const char* name = "no-such-device.invalid";
    // No export gives -7 as a length, so finding it afterwards shows that the failed call left the
    // caller's variable alone. Other tests below use the same mark.
    short length = -7;
    std::array<char, 16> buffer{};
    const auto start = Clock::now();
    EXPECT_EQ(GetSysDescr(name, static_cast<unsigned short>(buffer.size()), buffer.data(), &length),
              0);
    EXPECT_EQ(GetHddUnit(name), 0);
    EXPECT_EQ(GetMemSize(name), 0);
    EXPECT_EQ(GetUserInfoStatus(name), 0);
    // One time-out is about 3000 ms, so even a single call that waited for an answer would break
    // this limit.
    EXPECT_LT(ElapsedMs(start), 2000) << "four calls must not spend a time-out";
    EXPECT_EQ(length, -7);
}

TEST_F(AgentTest, ErrorStatusFailsWithoutWaitingForTheTimeOut) {
    ServeEverything(agent_);
    // In SNMPv1 these are tooBig, noSuchName and genErr. The disk object is served with 3, which
    // would otherwise give 1, so the 0 can only come from the error status.
    for (const std::uint8_t status : {std::uint8_t{1}, std::uint8_t{2}, std::uint8_t{5}}) {
        SCOPED_TRACE(int{status});
        AnswerScript script;
        script.error_status = status;
        agent_.SetScript(script);
        const auto start = Clock::now();
        EXPECT_EQ(GetHddUnit(Address()), 0);
        // An error answer ends the call when it arrives. A call that dropped it and kept listening
        // would take about 3000 ms.
        EXPECT_LT(ElapsedMs(start), 1000);
    }
}

TEST_F(AgentTest, StrayDatagramFromAnotherAddressIsIgnored) {
    if (!agent_.CanSendStrays())
        GTEST_SKIP() << "no second source address on this platform's loopback";
    ServeEverything(agent_);
    AnswerScript script;
    script.stray_first = true;
    // The delay holds the real answer back so that the stray datagram gets there first. Without it
    // the call might finish before it ever saw the stray.
    script.delay = milliseconds(300);
    agent_.SetScript(script);
    std::array<char, 64> buffer{};
    short length = 0;
    ASSERT_EQ(
        GetSysDescr(Address(), static_cast<unsigned short>(buffer.size()), buffer.data(), &length),
        1);
    EXPECT_EQ(std::string(buffer.data(), static_cast<std::size_t>(length)), kText);
    // Shows that the stray really went out; otherwise the test would pass without having tried
    // anything.
    EXPECT_EQ(agent_.StraysSent(), 1u);
}

// A stray at 2000 ms must not move the limit: the answer at 3500 ms comes
// too late, and the call ends at about 3000 ms.
TEST_F(AgentTest, StrayDatagramDoesNotExtendTheTimeOut) {
    if (!agent_.CanSendStrays())
        GTEST_SKIP() << "no second source address on this platform's loopback";
    ServeEverything(agent_);
    AnswerScript script;
    script.stray_first = true;
    script.stray_delay = milliseconds(2000);
    script.delay = milliseconds(3500);
    agent_.SetScript(script);
    const auto start = Clock::now();
    // If the stray restarted the wait, the limit would move to about 2000 + 3000 = 5000 ms, the
    // answer at 3500 ms would be taken and the result would be 1.
    EXPECT_EQ(GetHddUnit(Address()), 0);
    const long long elapsed = ElapsedMs(start);
    EXPECT_GE(elapsed, 2500);
    // The upper bound lies just below the 3500 ms of the late answer, so the call must have ended
    // on its own time-out and not on that datagram.
    EXPECT_LT(elapsed, 3450);
    EXPECT_EQ(agent_.StraysSent(), 1u);
}

TEST_F(AgentTest, LateAnswerWithinTheTimeOutIsTaken) {
    ServeEverything(agent_);
    AnswerScript script;
    // Half of the time-out of about 3000 ms, which leaves room on both sides on a slow machine.
    script.delay = milliseconds(1500);
    agent_.SetScript(script);
    const auto start = Clock::now();
    EXPECT_EQ(GetHddUnit(Address()), 1);
    // Shows that the answer was in fact held back and the call waited for it. The 100 ms below the
    // delay allow for timer differences.
    EXPECT_GE(ElapsedMs(start), 1400);
}

TEST_F(AgentTest, AnswerAfterTheTimeOutIsNotTaken) {
    ServeEverything(agent_);
    AnswerScript script;
    // Well past the limit of about 3000 ms. The object is served with 3, so taking this answer
    // would give 1.
    script.delay = milliseconds(3700);
    agent_.SetScript(script);
    const auto start = Clock::now();
    EXPECT_EQ(GetHddUnit(Address()), 0);
    const long long elapsed = ElapsedMs(start);
    // Rules out a call that gave up early for some other reason, which would also give 0.
    EXPECT_GE(elapsed, 2500);
    EXPECT_LE(elapsed, 6000);
}

TEST_F(AgentTest, AnswerOfTheLargestSizeIsDecoded) {
    ServeEverything(agent_);
    AnswerScript script;
    script.answer_size = 1472;
    agent_.SetScript(script);
    // The buffer is as large as the whole datagram. The value shares that datagram with its
    // headers, so it must be shorter and cannot run into the buffer limit.
    std::array<char, 1472> buffer{};
    short length = -7;
    ASSERT_EQ(
        GetSysDescr(Address(), static_cast<unsigned short>(buffer.size()), buffer.data(), &length),
        1);
    const std::vector<ReceivedRequest> sent = agent_.Requests();
    ASSERT_EQ(sent.size(), 1u);
    // Refers into the local copy of the requests, so sent must live as long as answer is used.
    const Octets& answer = sent[0].answer;
    ASSERT_EQ(answer.size(), 1472u);
    // The value is the last element of the answer.
    ASSERT_GT(length, 1400);
    // With the value at the very end, the last length octets of the datagram are exactly what the
    // buffer must hold. The check above keeps length positive, so both ranges are valid.
    EXPECT_EQ(Hex(Octets(buffer.begin(), buffer.begin() + length)),
              Hex(Octets(answer.end() - length, answer.end())));
}

TEST_F(AgentTest, AnswerLongerThanTheLargestSizeFails) {
    ServeEverything(agent_);
    // 1473 is one octet over the largest size taken; 4000 is far over it.
    for (std::size_t size : {1473u, 4000u}) {
        SCOPED_TRACE(size);
        AnswerScript script;
        script.answer_size = size;
        agent_.SetScript(script);
        // Larger than either answer, so the failure cannot be put down to the caller's buffer.
        std::array<char, 4096> buffer{};
        short length = -7;
        const std::size_t before = agent_.Requests().size();
        EXPECT_EQ(GetSysDescr(Address(), static_cast<unsigned short>(buffer.size()), buffer.data(),
                              &length),
                  0);
        EXPECT_EQ(length, -7);
        int detail = -1;
        // Tells this failure apart from a time-out or a small buffer, which give the same 0. It is
        // asked for straight after the failed call, before another export runs.
        EXPECT_EQ(GetLastQueryError(&detail), ZEPHRAN_QUERY_ANSWER_TOO_LONG);
        const std::vector<ReceivedRequest> sent = RequestsFrom(before);
        ASSERT_EQ(sent.size(), 1u);
        // Confirms that the agent built the answer at full length, so it was the receiving side
        // that refused it.
        EXPECT_EQ(sent[0].answer.size(), size);
    }
}

// A production MFP's recorded description: 229 characters, a 276-octet answer.
TEST_F(AgentTest, LongSystemDescriptionIsTakenWholeBySizeProtocol) {
    std::string text = "Velloc MX-7580 Production Printing System; Controller FW 4.21.03-B; "
                       "Engine FW E2.14; Finisher FS-912 FW 1.08; ";
    // The fixed text has 110 characters and the loop adds 119 letters, beginning with g since 110
    // % 26 is 6. The changing letters make a shifted or cut copy show up in the comparison.
    while (text.size() < 229)
        text += static_cast<char>('a' + text.size() % 26);
    ASSERT_EQ(text.size(), 229u);
    agent_.Set(kSysDescrOid, AgentValue::OctetString(text));
    AnswerScript script; // request-id as that device writes it: 02 01 11
    // The form matters for the size checked at the end: the same number in four octets instead of
    // one would make the answer 279 octets long and not 276.
    script.request_id_field = Bytes({0x02, 0x01, 0x11});
    agent_.SetScript(script);

    std::array<char, 64> small{};
    short length = -7;
    // First half of the protocol: the call fails, yet sets length to the size needed. This is the
    // one failure in these tests that does not leave -7 behind.
    EXPECT_EQ(
        GetSysDescr(Address(), static_cast<unsigned short>(small.size()), small.data(), &length),
        0);
    EXPECT_EQ(length, 229);
    EXPECT_EQ(GetLastQueryError(nullptr), ZEPHRAN_QUERY_BUFFER_TOO_SMALL);

    // Exactly the reported size with no octet to spare, so the export must not ask for room for a
    // closing zero.
    std::vector<char> exact(229);
    length = -7;
    ASSERT_EQ(GetSysDescr(Address(), 229, exact.data(), &length), 1);
    EXPECT_EQ(length, 229);
    EXPECT_EQ(std::string(exact.begin(), exact.end()), text);
    const std::vector<ReceivedRequest> sent = agent_.Requests();
    // Both calls went to the device. The second one asks again and does not reuse the text the
    // first one had to leave behind.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].answer.size(), 276u);
}

TEST_F(AgentTest, EveryRequestHasALocalPortOfItsOwn) {
    ServeEverything(agent_);
    EXPECT_EQ(GetHddUnit(Address()), 1);
    EXPECT_EQ(GetHddUnit(Address()), 1);
    const std::vector<ReceivedRequest> sent = agent_.Requests();
    ASSERT_EQ(sent.size(), 2u);
    // The request-id is 17 in each request and cannot tell two answers apart. With a port of its
    // own, a call does not hear a late answer meant for the call before it.
    EXPECT_NE(sent[0].source_port, sent[1].source_port);
}

TEST_F(AgentTest, SixOctetCommunityFromTheEnvironmentIsUsed) {
    ServeEverything(agent_);
    agent_.SetCommunity("secret");
    {
        // The variable holds only inside this block. Its end restores the earlier state, which the
        // check after the block relies on.
        ScopedEnvironmentVariable configured(kCommunityVariable, "secret");
        EXPECT_EQ(GetHddUnit(Address()), 1);
    }
    EXPECT_EQ(ReadEnvironmentVariable(kCommunityVariable), std::nullopt);
    // Back to the default: the agent now hears a community it refuses.
    EXPECT_EQ(GetSpoolerType(Address()), 0);
    const std::vector<ReceivedRequest> sent = agent_.Requests();
    ASSERT_EQ(sent.size(), 2u);
    // Both communities have six octets, so the length octets are the same as with the default and
    // only the text differs.
    EXPECT_EQ(Hex(sent[0].bytes), Hex(ExpectedGetRequest(kHddOid, "secret")));
    EXPECT_EQ(sent[1].community, TextOctets("tavern"));
    EXPECT_TRUE(sent[1].answer.empty());
}

TEST_F(AgentTest, CommunityOfEveryLengthFromOneTo255OctetsIsSentAndRequiredWhole) {
    ServeEverything(agent_);
    // 127 is the last length that BER writes in one octet. 128 needs 81 80 and 255 needs 81 FF,
    // and the lengths of the enclosing elements grow with them.
    for (const std::size_t n : {1, 7, 127, 128, 255}) {
        std::string community;
        for (std::size_t i = 0; i < n; ++i)
            community += static_cast<char>('A' + i % 26);
        SCOPED_TRACE(n);
        agent_.SetCommunity(community);
        ScopedEnvironmentVariable configured(kCommunityVariable, community);
        const std::size_t before = agent_.Requests().size();
        EXPECT_EQ(SysDescr(Address()), 1);
        const std::vector<ReceivedRequest> sent = RequestsFrom(before);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(Hex(sent[0].bytes), Hex(ExpectedGetRequest(kSysDescrOid, community)));
        // The same community but one octet: the device's answer is refused.
        AnswerScript other;
        // The community is built from capital letters only, so # always makes a difference, and it
        // sits in the last octet, where a comparison that stops early would miss it. With n = 1
        // the whole community becomes #.
        other.answer_community = community.substr(0, n - 1) + "#";
        agent_.SetScript(other);
        EXPECT_EQ(SysDescr(Address()), 0);
        EXPECT_EQ(GetLastQueryError(nullptr), ZEPHRAN_QUERY_COMMUNITY);
        // Back to plain answers, or the first call for the next length would be refused as well.
        agent_.SetScript({});
    }
}

TEST_F(AgentTest, CommunityOfNoUsableLengthSendsNothing) {
    ServeEverything(agent_);
    // Set but empty is set: it must not stand for "not configured".
    const std::string too_long(256, 'x');
    for (const char* community : {"", too_long.c_str()}) {
        SCOPED_TRACE(community);
        // The agent expects the same community, so a mismatch cannot be the reason for the 0.
        agent_.SetCommunity(community);
        ScopedEnvironmentVariable configured(kCommunityVariable, community);
        short length = -7;
        std::array<char, 64> buffer{};
        const auto start = Clock::now();
        EXPECT_EQ(GetSysDescr(Address(), static_cast<unsigned short>(buffer.size()), buffer.data(),
                              &length),
                  0);
        EXPECT_EQ(GetHddUnit(Address()), 0);
        // Both calls together take less than one time-out, so neither of them waited for a device.
        EXPECT_LT(ElapsedMs(start), 1000);
        EXPECT_EQ(length, -7);
    }
    EXPECT_TRUE(NothingSent());
}

// Answers the agent produces with one part changed; each must fail.
struct BadAnswerCase {
    const char* what;
    std::function<void(AnswerScript&)> change;
};

// A truncation by 1 or 6 octets cuts into the 14-character text, one by 30 reaches past it into
// the headers.
const BadAnswerCase kBadAnswers[] = {
    {"community in other case", [](AnswerScript& s) { s.answer_community = "Tavern"; }},
    {"community one octet off", [](AnswerScript& s) { s.answer_community = "taverm"; }},
    {"community of five octets", [](AnswerScript& s) { s.answer_community = "taver"; }},
    {"community of seven octets", [](AnswerScript& s) { s.answer_community = "taverns"; }},
    {"request-id 18",
     [](AnswerScript& s) {
         s.request_id_field = Bytes({0x02, 0x01, 0x12});
     }},
    {"request-id 0x111",
     [](AnswerScript& s) {
         // 0x111 is 273. Its last octet is 0x11, so a check that looked only at the last octet
         // would take it for 17.
         s.request_id_field = Bytes({0x02, 0x04, 0x00, 0x00, 0x01, 0x11});
     }},
    {"request-id in five octets",
     [](AnswerScript& s) {
         // The value is still 17; the row fails because a fixed field may have at most four
         // octets.
         s.request_id_field = Bytes({0x02, 0x05, 0x00, 0x00, 0x00, 0x00, 0x11});
     }},
    {"request-id with no octets",
     [](AnswerScript& s) {
         s.request_id_field = Bytes({0x02, 0x00});
     }},
    {"request-id as OCTET STRING",
     [](AnswerScript& s) {
         // The right length and content under the wrong tag, so the tag must be checked as well as
         // the number.
         s.request_id_field = Bytes({0x04, 0x01, 0x11});
     }},
    {"error-status 2 with index 0",
     [](AnswerScript& s) {
         s.error_status_field = Bytes({0x02, 0x01, 0x02});
     }},
    {"error-index 1",
     [](AnswerScript& s) {
         // The error status is left as it was: a non-zero index is enough to refuse the answer.
         s.error_index_field = Bytes({0x02, 0x01, 0x01});
     }},
    {"truncated by one octet", [](AnswerScript& s) { s.truncate_by = 1; }},
    {"truncated into the value", [](AnswerScript& s) { s.truncate_by = 6; }},
    {"truncated into the header", [](AnswerScript& s) { s.truncate_by = 30; }},
};

TEST_F(AgentTest, BadAnswersFail) {
    ServeEverything(agent_);
    for (const BadAnswerCase& c : kBadAnswers) {
        SCOPED_TRACE(c.what);
        AnswerScript script;
        c.change(script);
        agent_.SetScript(script);
        short length = -7;
        std::array<char, 64> buffer{};
        const std::size_t before = agent_.Requests().size();
        EXPECT_EQ(GetSysDescr(Address(), static_cast<unsigned short>(buffer.size()), buffer.data(),
                              &length),
                  0);
        EXPECT_EQ(length, -7);
        const std::vector<ReceivedRequest> sent = RequestsFrom(before);
        ASSERT_EQ(sent.size(), 1u);
        // Without this check a silent agent would pass for a refused answer, since both give 0 and
        // leave length alone.
        EXPECT_FALSE(sent[0].answer.empty()) << "the agent did answer";
    }
}

// The request-id and the error fields may come in any INTEGER form of one to
// four octets: agents differ (snmpd sends 02 01 11).
TEST_F(AgentTest, SmallIntegerFormsOfTheFixedFieldsAreAccepted) {
    ServeEverything(agent_);
    const Octets request_ids[] = {Bytes({0x02, 0x01, 0x11}), Bytes({0x02, 0x02, 0x00, 0x11}),
                                  Bytes({0x02, 0x04, 0x00, 0x00, 0x00, 0x11})};
    // One octet and four octets of zero. With the three request-ids this makes six combinations,
    // and each must read as 17, 0 and 0.
    const Octets zeros[] = {Bytes({0x02, 0x01, 0x00}), Bytes({0x02, 0x04, 0x00, 0x00, 0x00, 0x00})};
    for (const Octets& id : request_ids) {
        for (const Octets& zero : zeros) {
            SCOPED_TRACE("request-id " + Hex(id) + ", error fields " + Hex(zero));
            AnswerScript script;
            script.request_id_field = id;
            script.error_status_field = zero;
            script.error_index_field = zero;
            agent_.SetScript(script);
            EXPECT_EQ(GetHddUnit(Address()), 1);
        }
    }
}

TEST_F(AgentTest, UnsupportedValueTypesFail) {
    struct TypeCase {
        const char* what;
        AgentValue value;
    };
    // Several rows carry the single octet 03, which gives 1 from GetHddUnit when sent as INTEGER
    // or OCTET STRING. Their 0 therefore comes from the type.
    const TypeCase cases[] = {
        {"Counter", AgentValue::Raw(0x41, Bytes({0x03}))},
        {"Gauge", AgentValue::Raw(0x42, Bytes({0x03}))},
        {"TimeTicks", AgentValue::Raw(0x43, Bytes({0x03}))},
        {"IpAddress", AgentValue::Raw(0x40, Bytes({0x7F, 0x00, 0x00, 0x03}))},
        {"OBJECT IDENTIFIER", AgentValue::Raw(0x06, Bytes({0x2B, 0x06, 0x03}))},
        {"Opaque", AgentValue::Raw(0x44, Bytes({0x03}))},
    };
    for (const TypeCase& c : cases) {
        SCOPED_TRACE(c.what);
        agent_.Set(kSysDescrOid, c.value);
        agent_.Set(kHddOid, c.value);
        agent_.Set(kUserDescrOid, c.value);
        short length = -7;
        std::array<char, 64> buffer{};
        EXPECT_EQ(GetSysDescr(Address(), static_cast<unsigned short>(buffer.size()), buffer.data(),
                              &length),
                  0);
        EXPECT_EQ(length, -7);
        EXPECT_EQ(GetHddUnit(Address()), 0);
        // This export counts presence and ignores the content, but a value of a type that is not
        // supported does not count as present.
        EXPECT_EQ(GetUserDescrStatus(Address()), 0);
    }
}

// Hand-written answers: long-form lengths where the agent would write short
// ones, and forms that must not pass.
Octets RawSysDescr(const Octets& value_tlv, bool long_forms) {
    SnmpMessage m;
    m.value = value_tlv;
    if (long_forms)
        m.AllForms(LengthForm::kAtLeast81);
    return m.Build();
}

TEST_F(AgentTest, RawAnswersAreCheckedByTheirShape) {
    struct RawCase {
        const char* what;
        Octets answer;
        int expected;
        // Stays -7 in the rows that must fail. The NULL row succeeds and sets it to 0.
        short expected_length;
    };
    const RawCase cases[] = {
        {"short forms", RawSysDescr(Tlv(0x04, TextOctets("abc")), false), 1, 3},
        {"81 long forms", RawSysDescr(Tlv(0x04, TextOctets("abc"), LengthForm::kAtLeast81), true),
         1, 3},
        {"NULL value", RawSysDescr(Bytes({0x05, 0x00}), false), 1, 0},
        {"NULL written 05 01 00", RawSysDescr(Bytes({0x05, 0x01, 0x00}), false), 0, -7},
        {"version 2c",
         [] {
             Octets a = RawSysDescr(Tlv(0x04, TextOctets("abc")), false);
             // With short lengths the message begins 30 LL 02 01 00, so offset 4 is the version
             // number, where 0 means SNMPv1 and 1 means 2c. Long forms would move these offsets,
             // which is why the edited rows use short ones.
             a[4] = 0x01;
             return a;
         }(),
         0, -7},
        {"GetRequest tag instead of GetResponse",
         [] {
             Octets a = RawSysDescr(Tlv(0x04, TextOctets("abc")), false);
             // The message start takes 5 octets and the community element 2 + 6, so the PDU tag is
             // at offset 13.
             a[13] = 0xA0;
             return a;
         }(),
         0, -7},
        {"indefinite message length",
         [] {
             Octets a = RawSysDescr(Tlv(0x04, TextOctets("abc")), false);
             // Offset 1 is the outer length; in BER 0x80 there means that no length is given.
             a[1] = 0x80;
             return a;
         }(),
         0, -7},
        {"a lone SEQUENCE tag", Bytes({0x30}), 0, -7},
    };
    for (const RawCase& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ": " + Hex(c.answer));
        AnswerScript script;
        script.raw_answer = c.answer;
        agent_.SetScript(script);
        short length = -7;
        std::array<char, 64> buffer{};
        EXPECT_EQ(GetSysDescr(Address(), static_cast<unsigned short>(buffer.size()), buffer.data(),
                              &length),
                  c.expected);
        EXPECT_EQ(length, c.expected_length);
        // Only the two rows with abc have text to compare.
        if (c.expected == 1 && length == 3) {
            EXPECT_EQ(std::string(buffer.data(), 3), "abc");
        }
    }
}

} // namespace
} // namespace zephran_test
