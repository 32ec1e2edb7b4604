// The opt-in request trace through the exports: the community shows in none
// of its forms, and lines stay whole however many threads trace at once.
#include "e2e/agent_fixture.h"
#include "e2e/trace_file.h"
#include "e2e/v3_user.h"

#include <array>
#include <cctype>
#include <functional>
#include <regex>
#include <thread>
#include <vector>

namespace zephran_test {
namespace {

// The PDU of the usual sysDescr answer, for messages whose header a case
// writes itself: 30 L 02 01 00 04 06 "tavern" comes first.
Octets AnswerPdu() {
    // The 13 octets cut off are 30 and its length (2), the version 02 01 00 (3), and 04 06 with
    // the six letters (8). This holds while the outer length fits in one octet.
    const Octets whole = SysDescrAnswer("Velloc").Build();
    return Octets(whole.begin() + 13, whole.end());
}

// 30 <outer length octets> <fields> <pdu>, the outer length as given.
Octets Header(const Octets& outer_length, const Octets& fields, const Octets& pdu) {
    // The length is passed ready-made and not computed, so a case can write the same size in an
    // unusual form, such as 83 00 00 and one more octet.
    return Concat({Bytes({0x30}), outer_length, fields, pdu});
}

// The short length form, good for sizes below 128; from 128 on the octet would announce a long
// form.
Octets Short(std::size_t n) {
    return Bytes({static_cast<int>(n)});
}

// An answer of `size` octets (longer than the library takes) whose octets
// from `at` on spell the community.
Octets OversizeWithCommunityAt(std::size_t size, std::size_t at) {
    SnmpMessage m = SysDescrAnswer("");
    // All lengths take the wide form even for the empty value, so filling the value does not widen
    // them. The size of the empty message is then exactly what must be subtracted to reach `size`.
    m.AllForms(LengthForm::kAtLeast82);
    m.value = Tlv(0x04, Octets(0), LengthForm::kAtLeast82);
    const std::size_t empty = m.Build().size();
    m.value = Tlv(0x04, Octets(size - empty, 'x'), LengthForm::kAtLeast82);
    Octets out = m.Build();
    const Octets community = TextOctets("tavern");
    // Overwrites filler, so the size stays as it is. The trace keeps 1,472 octets: placed at 1470
    // the community shows two octets before the cut, placed at 1471 only one, and even those must
    // be masked.
    std::copy(community.begin(), community.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
    return out;
}

const std::string kTavernHex = "74 61 76 65 72 6e";
const std::string kPublicHex = "70 75 62 6c 69 63";
const std::string kMaskedField = "04 06 ** ** ** ** ** **";

// The hex of a message as the trace shows it: "tavern" masked.
std::string Masked(std::string hex) {
    // The replacement is as long as the original and does not contain it, so the search ends and
    // the positions behind it stay the same.
    for (std::size_t at; (at = hex.find(kTavernHex)) != std::string::npos;)
        hex.replace(at, kTavernHex.size(), "** ** ** ** ** **");
    return hex;
}

SnmpMessage GetNextRequestMessage(const std::string& dotted) {
    SnmpMessage m = GetRequestMessage(dotted);
    m.pdu_tag = 0xA1;
    return m;
}

// A case runs as serve, call_with, call, with tracing on for the last two. `shown` proves that the
// line was written with its mask, `hidden` that no other form of the community slipped through.
struct MaskCase {
    const char* what;
    std::function<void(FakeAgent&)> serve;  // objects and script
    std::function<std::string()> call_with; // the address the call uses
    std::function<void(const char*)> call;
    std::vector<std::string> shown;  // each in some line
    std::vector<std::string> hidden; // in none
};

TEST_F(AgentTest, TraceShowsTheCommunityInNoneOfItsForms) {
    const auto sysdescr = [](const char* a) {
        std::array<char, 256> buffer{};
        // The results are ignored, because several cases make the call fail on purpose and only
        // the trace counts.
        short length = 0;
        GetSysDescr(a, static_cast<unsigned short>(buffer.size()), buffer.data(), &length);
    };
    const auto own = [this] { return agent_.Address(); };
    const auto raw = [](Octets answer) {
        return [answer](FakeAgent& agent) {
            AnswerScript s;
            s.raw_answer = answer;
            agent.SetScript(s);
        };
    };
    const auto nothing = [](FakeAgent&) {};
    // A community other than the one the calls use. A mask that looked only for the known word
    // would let it through, so the field has to be found by its place in the message.
    const Octets public_field = Concat({Bytes({0x04, 0x06}), TextOctets("public")});
    const Octets pdu = AnswerPdu();
    // Version 0 in unusual but readable forms: two value octets here, a long-form length in the
    // next one. Both move the community by one octet, which a mask at a fixed offset would miss.
    const Octets fields_v = Concat({Bytes({0x02, 0x02, 0x00, 0x00}), public_field});
    const Octets fields_81 = Concat({Bytes({0x02, 0x81, 0x01, 0x00}), public_field});
    const Octets fields_plain = Concat({Bytes({0x02, 0x01, 0x00}), public_field});
    const Octets fields_long_community =
        Concat({Bytes({0x02, 0x01, 0x00, 0x04, 0x81, 0x06}), TextOctets("public")});

    const MaskCase cases[] = {
        {"a host name that is the community",
         nothing,
         [] { return std::string("tavern"); },
         sysdescr,
         {" ****** get 1.3.6.1.2.1.1.1.0 request=- answer=- reason=resolve"},
         {"tavern"}},
        {"a host name that begins with it",
         nothing,
         [] { return std::string("tavern.invalid"); },
         sysdescr,
         {" ******.invalid get "},
         {"tavern"}},
        {"the dotted name of a walk request",
         [](FakeAgent& agent) {
             agent.Set(Row(kInputType, 1), AgentValue::Integer(4));
             // The six numbers are the letters of "tavern" in decimal. The walk finds row 1, then
             // this object, and the GetNext after it carries the name in its own request, where
             // both the dotted text and the hex must be masked.
             agent.Set(kInputType + "116.97.118.101.114.110", AgentValue::Integer(4));
         },
         own,
         [](const char* a) { GetMaxTray(a); },
         {" getnext 1.3.6.1.2.1.43.8.2.1.2.1.*.*.*.*.*.* request=" +
          Masked(Hex(GetNextRequestMessage(kInputType + "116.97.118.101.114.110").Build())) +
          " answer="},
         {"116.97.118.101.114.110", kTavernHex}},
        {"version 02 02 00 00 and another community",
         raw(Header(Short(fields_v.size() + pdu.size()), fields_v, pdu)),
         own,
         sysdescr,
         {"02 02 00 00 " + kMaskedField},
         {kPublicHex}},
        {"version 02 81 01 00 and another community",
         raw(Header(Short(fields_81.size() + pdu.size()), fields_81, pdu)),
         own,
         sysdescr,
         {"02 81 01 00 " + kMaskedField},
         {kPublicHex}},
        {"a message length in the 83 form",
         raw(Header(Concat({Bytes({0x83, 0x00, 0x00}), Short(fields_plain.size() + pdu.size())}),
                    fields_plain, pdu)),
         own,
         sysdescr,
         {" answer=30 83 00 00 ", "02 01 00 " + kMaskedField},
         {kPublicHex}},
        {"a community length in the 81 form",
         raw(Header(Short(fields_long_community.size() + pdu.size()), fields_long_community, pdu)),
         own,
         sysdescr,
         {"02 01 00 04 81 06 ** ** ** ** ** **"},
         {kPublicHex}},
        {"the community as the last octets of the answer",
         [](FakeAgent& agent) {
             // The value is the last part of the message, so the masked octets run right up to the
             // reason.
             agent.Set(kSysDescrOid, AgentValue::OctetString("Velloc tavern"));
         },
         own,
         sysdescr,
         {" 20 ** ** ** ** ** ** reason=ok"},
         {kTavernHex}},
        {"the community across the cut of an oversize answer",
         raw(OversizeWithCommunityAt(1500, 1470)),
         own,
         sysdescr,
         {" 78 78 ** ** reason=answer-too-long"},
         {kTavernHex, " 74 61 reason=", " 74 reason="}},
        {"the first octet of the community at the cut",
         raw(OversizeWithCommunityAt(1500, 1471)),
         own,
         sysdescr,
         {" 78 78 ** reason=answer-too-long"},
         {" 74 reason="}},
    };
    TraceFile trace("mask-" + agent_.Address());
    for (const MaskCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Script and description may have been changed by the case before, so both go back to the
        // usual state before `serve` adds its own.
        agent_.SetScript(AnswerScript{});
        agent_.Set(kSysDescrOid, AgentValue::OctetString("Velloc"));
        c.serve(agent_);
        trace.Clear();
        {
            ScopedEnvironmentVariable on("ZEPHRAN_TRACE", trace.path());
            const std::string address = c.call_with();
            c.call(address.c_str());
        }
        const std::vector<std::string> lines = trace.Lines();
        // Without any line the checks for hidden text would all pass, so an empty trace must fail
        // first.
        ASSERT_FALSE(lines.empty());
        for (const std::string& want : c.shown) {
            bool found = false;
            for (const std::string& l : lines)
                found = found || l.find(want) != std::string::npos;
            EXPECT_TRUE(found) << "no line with \"" << want << "\":\n" << trace.Text();
        }
        for (const std::string& l : lines) {
            EXPECT_NE(l.find(" request="), std::string::npos) << l;
            for (const std::string& secret : c.hidden)
                EXPECT_EQ(l.find(secret), std::string::npos) << "\"" << secret << "\" in " << l;
        }
        agent_.Remove(Row(kInputType, 1));
        agent_.Remove(kInputType + "116.97.118.101.114.110");
    }
}

// A line as one call of the test below leaves it: stamp, address, sysDescr,
// the request, an answer of `answer_octets` octets, ok. (By hand: std::regex
// takes minutes over 1,600 lines of 4,500 characters under Wine.)
bool IsWholeLine(const std::string& line, const std::string& address, std::size_t answer_octets) {
    static const std::regex stamp("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z");
    const std::string head = " " + address + " get 1.3.6.1.2.1.1.1.0 request=" +
                             Masked(Hex(ExpectedGetRequest(kSysDescrOid))) + " answer=";
    const std::string tail = " reason=ok";
    // Ten characters of date, the T, twelve of time with milliseconds, and the Z make 24.
    constexpr std::size_t kStamp = 24;
    // The size is compared first; after that the fixed parts are known to fit without overlapping,
    // and the positions used below lie inside the line.
    if (line.size() < kStamp + head.size() + tail.size() ||
        !std::regex_match(line.substr(0, kStamp), stamp) ||
        line.compare(kStamp, head.size(), head) != 0 ||
        line.compare(line.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    // "xx xx ... xx": answer_octets octets of two hex digits or "**".
    const std::size_t from = kStamp + head.size();
    const std::size_t to = line.size() - tail.size();
    // n octets take 2n digits and n - 1 blanks, that is 3n - 1 characters: 4,415 for 1,472 octets.
    // A line with something lost or mixed in usually fails here already.
    if (to - from != answer_octets * 3 - 1)
        return false;
    for (std::size_t i = from; i < to; i += 3) {
        for (std::size_t k = 0; k < 2; ++k) {
            const char c = line[i + k];
            if (!(std::isxdigit(static_cast<unsigned char>(c)) || c == '*'))
                return false;
        }
        // No blank is expected after the last octet, because the one before "reason" belongs to
        // `tail`.
        if (i + 2 < to && line[i + 2] != ' ')
            return false;
    }
    return true;
}

// 32 threads x 50 calls with the largest answer, into one file: every line
// one write, so none is cut into or mixed with another.
TEST_F(AgentTest, TraceLinesStayWholeFromManyThreads) {
    constexpr int kThreads = 32;
    constexpr int kCalls = 50;
    constexpr std::size_t kAnswer = 1472;
    agent_.Set(kSysDescrOid, AgentValue::OctetString("Velloc"));
    AnswerScript big;
    big.answer_size = kAnswer;
    agent_.SetScript(big);
    TraceFile trace("threads-" + agent_.Address());
    // All threads add their results to it. A successful call adds 1, so the sum must reach 32 x 50
    // = 1,600.
    std::atomic<int> answered{0};
    {
        // Tracing is switched on before the first thread starts and off after the last has been
        // joined, so no call sees the variable change.
        ScopedEnvironmentVariable on("ZEPHRAN_TRACE", trace.path());
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&] {
                std::vector<char> buffer(kAnswer);
                for (int i = 0; i < kCalls; ++i) {
                    short length = 0;
                    answered += GetSysDescr(Address(), static_cast<unsigned short>(buffer.size()),
                                            buffer.data(), &length);
                }
            });
        for (std::thread& t : threads)
            t.join();
    }
    EXPECT_EQ(answered.load(), kThreads * kCalls);
    const std::vector<std::string> lines = trace.Lines();
    // Lost lines or two run together change this number, even if what is left looks whole.
    EXPECT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kCalls));
    int broken = 0;
    for (const std::string& l : lines) {
        // Every broken line is counted, but only the first three are printed, and only their first
        // 200 characters, to keep the log readable.
        if (!IsWholeLine(l, agent_.Address(), kAnswer) && ++broken <= 3)
            ADD_FAILURE() << "broken line of " << l.size() << " characters: " << l.substr(0, 200);
    }
    EXPECT_EQ(broken, 0);
}

// SNMPv3 carries no community: the engine discovery a call or a sweep sends
// is in its line octet for octet, msgID and flags included.
TEST_F(AgentTest, SnmpV3RequestsAreTracedWhole) {
    AnswerScript silent;
    silent.silent = true;
    agent_.SetScript(silent);
    V3User user("zephran-trace", std::nullopt, std::nullopt);
    TraceFile trace("v3-" + agent_.Address());
    {
        ScopedEnvironmentVariable on("ZEPHRAN_TRACE", trace.path());
        std::array<char, 256> buffer{};
        short length = 0;
        EXPECT_EQ(GetSysDescr(Address(), static_cast<unsigned short>(buffer.size()), buffer.data(),
                              &length),
                  0);
        const char* targets[] = {Address()};
        ZephranSweepResult result{};
        char description[64];
        EXPECT_EQ(SweepSysDescr(targets, 1, 100, 500, 0, &result, description, sizeof description),
                  0);
    }
    const std::vector<ReceivedRequest> sent = agent_.Requests();
    const std::vector<std::string> lines = trace.Lines();
    ASSERT_EQ(sent.size(), 2u);
    ASSERT_EQ(lines.size(), 2u) << trace.Text();
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i == 0 ? "GetSysDescr" : "SweepSysDescr");
        ASSERT_GT(sent[i].bytes.size(), 20u);
        EXPECT_EQ(sent[i].bytes[4], 0x03) << "not an SNMPv3 message";
        EXPECT_NE(lines[i].find(" request=" + Hex(sent[i].bytes) + " answer=- reason=timeout"),
                  std::string::npos)
            << lines[i] << "\nsent " << Hex(sent[i].bytes);
    }
}

} // namespace
} // namespace zephran_test
