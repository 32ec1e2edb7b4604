// Why a query failed, as GetLastQueryError tells it, and the opt-in trace.
#include "e2e/agent_fixture.h"
#include "e2e/v3_user.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>

namespace zephran_test {
namespace {

// Asks a scripted agent for values through the exported calls and checks the reason and detail
// that GetLastQueryError gives afterwards. The wire failures run from one table: Scripted sets
// fields of an AnswerScript, while With and Raw build a whole message and hand it over as fixed
// bytes. Further tests cover failures that arise before sending, a time-out and a walk that makes
// no headway. The last test reads back the trace file. The reason belongs to the call just made,
// so it has to be read before the next query.
int SysDescr(const char* address) {
    std::array<char, 256> buffer{};
    short length = 0;
    return GetSysDescr(address, static_cast<unsigned short>(buffer.size()), buffer.data(), &length);
}

// A GetResponse for sysDescr.0 (request-id as 02 01 11) with one part
// changed.
SnmpMessage With(void (*change)(SnmpMessage&)) {
    // Starts from a valid answer and lets change spoil one part, so a case fails for that part
    // alone. The request-id is set before change runs, which leaves change free to replace it.
    SnmpMessage a = SysDescrAnswer("Velloc");
    a.request_id = Bytes({0x02, 0x01, 0x11});
    change(a);
    return a;
}

struct ReasonCase {
    const char* what;
    AnswerScript script;
    ZephranQueryError code;
    // What the number means depends on the code: the error-status, the version number, the tag
    // that was found or the ZEPHRAN_FIELD_ value at fault. Codes with nothing to add expect 0.
    int detail;
};

// The message is built here, once, so its bytes stay the same whatever request arrives. That is
// why With has to fix the request-id beforehand.
AnswerScript Raw(const SnmpMessage& a) {
    AnswerScript s;
    s.raw_answer = a.Build();
    return s;
}

AnswerScript Scripted(void (*change)(AnswerScript&)) {
    AnswerScript s;
    change(s);
    return s;
}

TEST_F(AgentTest, EachFailureOfTheWireHasItsReason) {
    agent_.Set(kSysDescrOid, AgentValue::OctetString("Velloc"));
    const ReasonCase cases[] = {
        {"answered", AnswerScript{}, ZEPHRAN_QUERY_OK, 0},
        {"error-status genErr", Scripted([](AnswerScript& s) { s.error_status = 5; }),
         ZEPHRAN_QUERY_ERROR_STATUS, 5},
        {"another community",
         Scripted([](AnswerScript& s) { s.answer_community = std::string("public"); }),
         ZEPHRAN_QUERY_COMMUNITY, 0},
        // The same six octets, but not in the encoding the request used.
        {"community length as 81 06",
         Raw(With([](SnmpMessage& a) { a.community_form = LengthForm::kAtLeast81; })),
         ZEPHRAN_QUERY_COMMUNITY, 0},
        {"another request-id", Scripted([](AnswerScript& s) {
             // The request carries 11, so 12 makes a well-formed answer to some other request.
             s.request_id_field = Bytes({0x02, 0x01, 0x12});
         }),
         ZEPHRAN_QUERY_REQUEST_ID, 0},
        {"error-index without error", Scripted([](AnswerScript& s) {
             // Index 1 points at a binding although the error-status is still 0, and the answer is
             // refused as malformed.
             s.error_index_field = Bytes({0x02, 0x01, 0x01});
         }),
         ZEPHRAN_QUERY_MALFORMED, ZEPHRAN_FIELD_ERROR_INDEX},
        {"truncated", Scripted([](AnswerScript& s) { s.truncate_by = 3; }), ZEPHRAN_QUERY_MALFORMED,
         ZEPHRAN_FIELD_MESSAGE},
        {"too long", Scripted([](AnswerScript& s) { s.answer_size = 1473; }),
         ZEPHRAN_QUERY_ANSWER_TOO_LONG, 0},
        {"SNMPv2c", Raw(With([](SnmpMessage& a) {
             // The version field holds 0 for SNMPv1 and 1 for SNMPv2c; the detail hands back the
             // 1.
             a.version = Bytes({0x02, 0x01, 0x01});
         })),
         ZEPHRAN_QUERY_VERSION, 1},
        {"a GetRequest back", Raw(With([](SnmpMessage& a) { a.pdu_tag = 0xA0; })),
         ZEPHRAN_QUERY_PDU, 0xA0},
        {"Counter32 value", Raw(With([](SnmpMessage& a) {
             a.value = Bytes({0x41, 0x01, 0x07});
         })),
         ZEPHRAN_QUERY_VALUE_TYPE, 0x41},
        {"name of 98 octets", Raw(With([](SnmpMessage& a) { a.name = Octets(98, 0x01); })),
         ZEPHRAN_QUERY_MALFORMED, ZEPHRAN_FIELD_NAME},
        {"value past the end", Raw(With([](SnmpMessage& a) {
             // An OCTET STRING that claims five octets and brings one, so its length runs past the
             // end of the message.
             a.value = Bytes({0x04, 0x05, 0x41});
         })),
         ZEPHRAN_QUERY_MALFORMED, ZEPHRAN_FIELD_VALUE},
        {"list length short of its binding", Raw(With([](SnmpMessage& a) {
             // The bytes go in as they stand, so an empty list (30 00) follows the error-index 0.
             // The reader meets a list of length 0 with the real list still behind it.
             a.error_index = Bytes({0x02, 0x01, 0x00, 0x30, 0x00});
         })),
         ZEPHRAN_QUERY_MALFORMED, ZEPHRAN_FIELD_VARBIND_LIST},
    };
    for (const ReasonCase& c : cases) {
        SCOPED_TRACE(c.what);
        agent_.SetScript(c.script);
        // Only the answered case returns 1. The others return 0 alike, and just the reason tells
        // them apart.
        EXPECT_EQ(SysDescr(Address()), c.code == ZEPHRAN_QUERY_OK ? 1 : 0);
        // No case expects -1, so a detail that was left unwritten shows up, also where 0 is
        // expected.
        int detail = -1;
        EXPECT_EQ(GetLastQueryError(&detail), c.code);
        EXPECT_EQ(detail, c.detail);
    }
}

TEST_F(AgentTest, ReasonsThatAriseBeforeAnythingIsSent) {
    // Checked before the name is looked up: an unresolvable name with an
    // unusable setting reports the setting.
    {
        ScopedEnvironmentVariable bad(kCommunityVariable, std::string(256, 'x'));
        EXPECT_EQ(SysDescr("no-such-device.invalid"), 0);
        EXPECT_EQ(GetLastQueryError(nullptr), ZEPHRAN_QUERY_COMMUNITY_SETTING);
    }
    EXPECT_EQ(SysDescr("no-such-device.invalid"), 0);
    EXPECT_EQ(GetLastQueryError(nullptr), ZEPHRAN_QUERY_RESOLVE);
    short length = 0;
    EXPECT_EQ(GetSysDescr(Address(), 4, nullptr, &length), 0);
    EXPECT_EQ(GetLastQueryError(nullptr), ZEPHRAN_QUERY_ARGUMENT);
    // A null address: the argument's reason, alone and in a sweep beside a
    // text of no address form.
    char description[64];
    EXPECT_EQ(GetSysDescr(nullptr, sizeof description, description, &length), 0);
    EXPECT_EQ(GetLastQueryError(nullptr), ZEPHRAN_QUERY_ARGUMENT);
    const char* targets[] = {nullptr, "127.0.0.1:0"};
    ZephranSweepResult results[2];
    EXPECT_EQ(SweepSysDescr(targets, 2, 100, 300, 0, results, nullptr, 0), 0);
    EXPECT_EQ(GetLastQueryError(nullptr), ZEPHRAN_QUERY_OK);
    EXPECT_EQ(results[0].reason, ZEPHRAN_QUERY_ARGUMENT);
    EXPECT_EQ(results[1].reason, ZEPHRAN_QUERY_ADDRESS_FORM);
    EXPECT_TRUE(NothingSent());
}

TEST_F(AgentTest, SilentDeviceReportsTheTimeOutAndAWalkThatStandsStillReportsTheWalk) {
    AnswerScript silent;
    silent.silent = true;
    agent_.SetScript(silent);
    EXPECT_EQ(GetMemSize(Address()), 0);
    EXPECT_EQ(GetLastQueryError(nullptr), ZEPHRAN_QUERY_TIMEOUT);

    // One row gives the walk something to start on. With the name repeated in the answer the walk
    // cannot advance, and it must end with a reason of its own rather than ask for ever.
    agent_.Set(Row(kInputType, 1), AgentValue::Integer(4));
    AnswerScript repeats;
    repeats.getnext_repeats_name = true;
    agent_.SetScript(repeats);
    EXPECT_EQ(GetMaxTray(Address()), 0);
    EXPECT_EQ(GetLastQueryError(nullptr), ZEPHRAN_QUERY_WALK);
    // The next call starts afresh.
    agent_.SetScript(AnswerScript{});
    agent_.Set(kHddOid, AgentValue::Integer(3));
    EXPECT_EQ(GetHddUnit(Address()), 1);
    EXPECT_EQ(GetLastQueryError(nullptr), ZEPHRAN_QUERY_OK);
}

// A discovery Report whose engine ID is empty or longer than any engine's
// names no engine: the single call, the sweep and the discovery end there
// with reason 25 and send nothing more. A short one (1 to 4 octets, as
// net-snmp takes them) is an engine, which the sweep then asks.
TEST_F(AgentTest, AReportNamingNoEngineIsReason25WithNothingMoreSent) {
    V3User user("zephran-engine", std::nullopt, std::nullopt);
    const char* targets[] = {Address()};
    struct Unusable {
        const char* what;
        Octets engine_id;
    };
    const Unusable unusable[] = {
        {"an empty engine ID", {}},
        {"an engine ID of 33 octets", Octets(33, 0x80)},
        {"an engine ID of 200 octets", Octets(200, 0x80)},
    };
    std::size_t before = 0;
    for (const Unusable& c : unusable) {
        SCOPED_TRACE(c.what);
        AnswerScript script;
        script.v3_report_engine_id = c.engine_id;
        agent_.SetScript(script);

        const Clock::time_point start = Clock::now();
        EXPECT_EQ(SysDescr(Address()), 0);
        EXPECT_EQ(GetLastQueryError(nullptr), ZEPHRAN_QUERY_V3_UNKNOWN_ENGINE);
        EXPECT_LT(ElapsedMs(start), 1500) << "the Report ends the call";

        ZephranSweepResult result{};
        char description[64];
        EXPECT_EQ(SweepSysDescr(targets, 1, 100, 1000, 2, &result, description, sizeof description),
                  0);
        EXPECT_EQ(result.answered, 0);
        EXPECT_EQ(result.reason, ZEPHRAN_QUERY_V3_UNKNOWN_ENGINE);

        ZephranFoundDevice found[4];
        EXPECT_EQ(DiscoverDevices(targets, 1, 300, found, 4, nullptr, 0), 0);

        // One discovery each, and nothing after it: no retry, no query.
        const std::vector<ReceivedRequest> sent = RequestsFrom(before);
        EXPECT_EQ(sent.size(), 3u);
        for (const ReceivedRequest& r : sent)
            EXPECT_FALSE(r.answer.empty()) << "not answered with the Report";
        before += sent.size();
    }
    // Each on an agent of its own port: the engine learnt is kept for the
    // address and port.
    for (std::size_t octets : {1u, 4u}) {
        SCOPED_TRACE(std::to_string(octets) + "-octet engine ID");
        FakeAgent agent;
        AgentEndpoint any_port;
        any_port.port = 0;
        ASSERT_TRUE(agent.Start(any_port));
        const Octets engine_id(octets, 0x42);
        AnswerScript script;
        script.v3_report_engine_id = engine_id;
        agent.SetScript(script);
        const std::string address = agent.Address() + ":" + std::to_string(agent.Port());
        const char* device[] = {address.c_str()};
        ZephranSweepResult result{};
        char description[64];
        SweepSysDescr(device, 1, 100, 300, 0, &result, description, sizeof description);
        const std::vector<ReceivedRequest> sent = agent.Requests();
        ASSERT_GE(sent.size(), 2u) << "the engine was not asked";
        // The query names the engine, with the boots the Report gave.
        const Octets named = Concat({Tlv(0x04, engine_id), Tlv(0x02, Bytes({0x01}))});
        EXPECT_NE(Hex(sent[1].bytes).find(Hex(named)), std::string::npos) << Hex(sent[1].bytes);
    }
}

std::string ReadFile(const std::string& path) {
    // Binary mode keeps the line ends as written. A file that does not exist reads as an empty
    // string, which the line count in the caller then catches.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_F(AgentTest, TraceWritesOneLinePerRequestWithTheCommunityMasked) {
    const std::string path = ::testing::TempDir() + "zephran-trace-" + agent_.Address() + ".log";
    // A file left by an earlier run would add its lines to the count below.
    std::remove(path.c_str());
    agent_.Set(kSysDescrOid, AgentValue::OctetString("Velloc"));
    {
        ScopedEnvironmentVariable trace("ZEPHRAN_TRACE", path);
        EXPECT_EQ(SysDescr(Address()), 1);
        AnswerScript error;
        error.error_status = 2;
        agent_.SetScript(error);
        EXPECT_EQ(SysDescr(Address()), 0);
    }
    EXPECT_EQ(SysDescr(Address()), 0); // not traced any more
    const std::string text = ReadFile(path);
    std::remove(path.c_str());

    // Stars are allowed among the octets because the answer carries the community too, and it is
    // masked there as well.
    const std::string hex = "[0-9a-f*]{2}( [0-9a-f*]{2})*";
    // The 26 is the length of the whole request, 38 octets: 3 for the version, 8 for the community
    // with its header and 27 for the PDU with a one-octet request-id.
    const std::regex line("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z " +
                          agent_.Address() +
                          " get 1\\.3\\.6\\.1\\.2\\.1\\.1\\.1\\.0 request=30 26 02 01 00 04 06 "
                          "\\*\\* \\*\\* \\*\\* \\*\\* \\*\\* \\*\\* a0 " +
                          hex + " answer=30 " + hex + " reason=(ok|error-status:2)");
    std::istringstream lines(text);
    std::vector<std::string> got;
    for (std::string l; std::getline(lines, l);)
        got.push_back(l);
    // Two of the three calls ran with the variable set. The check must stop the test when it
    // fails, since got[0] and got[1] are used below.
    ASSERT_EQ(got.size(), 2u) << text;
    for (const std::string& l : got)
        EXPECT_TRUE(std::regex_match(l, line)) << l;
    EXPECT_NE(got[0].find("reason=ok"), std::string::npos);
    EXPECT_NE(got[1].find("reason=error-status:2"), std::string::npos);
    // "tavern" in hex, anywhere, and as text.
    EXPECT_EQ(text.find("74 61 76 65 72 6e"), std::string::npos);
    EXPECT_EQ(text.find("tavern"), std::string::npos);
}

} // namespace
} // namespace zephran_test
