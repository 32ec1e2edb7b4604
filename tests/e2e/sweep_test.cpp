// SweepSysDescr against a block of FakeAgents: answering, silent and hostile
// devices, each on a port of its own, compared with asking one by one.
#include "e2e/agent_fixture.h"
#include "e2e/sweep_run.h"
#include "e2e/v3_user.h"
#include "e2e/v3_wire.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <memory>
#include <regex>
#include <mutex>
#include <set>
#include <thread>

namespace zephran_test {
namespace {

// An agent on a free port of a loopback address (127.0.0.1 under Wine, where
// the port alone tells the agents apart), serving sysDescr.0.
std::unique_ptr<FakeAgent> StartAgent(const std::string& text, const AnswerScript& script = {},
                                      bool ipv6 = false) {
    auto agent = std::make_unique<FakeAgent>();
    // Port 0 asks the system for a free port, which Port() tells afterwards. A failed start gives
    // null, so callers check the pointer before they pass the agent to Target.
    if (!agent->Start(AgentEndpoint{ipv6, 0}))
        return nullptr;
    agent->Set(kSysDescrOid, AgentValue::OctetString(text));
    agent->SetScript(script);
    return agent;
}

std::string Target(const FakeAgent& agent) {
    if (agent.Address().find(':') != std::string::npos)
        return "[" + agent.Address() + "]:" + std::to_string(agent.Port());
    return agent.Address() + ":" + std::to_string(agent.Port());
}

// Takes a community or trace setting of the surrounding environment out of play for the length of
// each test. The tests that compare request bytes or look for the masked community count on the
// default one. A test that needs a setting puts its own on top in an inner scope.
class Sweep : public ::testing::Test {
protected:
    ScopedEnvironmentVariable no_community_{kCommunityVariable, std::nullopt};
    ScopedEnvironmentVariable no_trace_{"ZEPHRAN_TRACE", std::nullopt};
};

struct Device {
    const char* what;
    std::string text;
    AnswerScript script;
    bool answered; // what the sweep must say
};

// The order is part of the contract with the test below, which picks out results 3 to 7 by number
// and takes the last agent for the one that sends strays. New devices therefore need those numbers
// adjusted.
std::vector<Device> HostileBlock() {
    AnswerScript silent;
    silent.silent = true;
    AnswerScript wrong_community;
    // As long as the community the request uses, so only the content of the field differs and not
    // its length.
    wrong_community.answer_community = "pubkin";
    AnswerScript error_status;
    error_status.error_status = 2; // noSuchName
    AnswerScript oversize;
    oversize.answer_size = ZEPHRAN_MAX_ANSWER_SIZE + 28;
    AnswerScript stray;
    stray.stray_first = true;
    // The stray datagram comes first and the real answer 60 ms later, so a sweep that settled the
    // target on the first datagram would miss the description.
    stray.delay = milliseconds(60);
    AnswerScript slow;
    // Well inside the time-out of 1000 ms, but behind the answers of the devices asked after it,
    // so answers do not arrive in the order of the targets.
    slow.delay = milliseconds(250);
    // An answered device is one whose reply was accepted as its own, even if no description came
    // of it: an error-status and an oversize answer count, while a reply with the wrong community
    // counts as silence does.
    return {
        {"answering", "Velloc MX-4100", {}, true},
        {"answering too", "Velloc MX-5200 with a longer description", {}, true},
        {"slow", "Velloc C-300", slow, true},
        {"silent", "never sent", silent, false},
        {"wrong community", "Velloc forged", wrong_community, false},
        {"error status", "unused", error_status, true},
        {"oversize", "x", oversize, true},
        {"stray first", "Velloc after a stray", stray, true},
    };
}

TEST_F(Sweep, ABlockOfAnsweringSilentAndHostileDevicesGivesWhatAskingEachAloneGives) {
    std::vector<Device> devices = HostileBlock();
    std::vector<std::unique_ptr<FakeAgent>> agents;
    std::vector<std::string> targets;
    for (const Device& d : devices) {
        agents.push_back(StartAgent(d.text, d.script));
        ASSERT_NE(agents.back(), nullptr) << d.what << ": no free loopback address";
        targets.push_back(Target(*agents.back()));
    }
    // Not every platform lets the agent send strays, so the check on their number depends on this.
    // The description is expected either way.
    const bool strays = agents.back()->CanSendStrays();
    // Texts that reach nobody: no form of address, and a port nobody serves.
    targets.push_back("[::1");
    // Results 8 and 9 are these two extra targets, behind the eight devices.
    targets.push_back(agents.front()->Address() + ":9");

    // Ten targets at 1000 a second take about 10 ms to send, and without retries the one time-out
    // of 1000 ms follows.
    const SweepRun run = RunSweep(targets, 1000, 1000, 0);
    // The reason of the call as a whole stays OK although single targets failed; their reasons
    // stand in the results. RunSweep has already fetched it, so the AskAlone calls below cannot
    // overwrite it.
    EXPECT_EQ(run.reason, ZEPHRAN_QUERY_OK);
    // One round: the last send plus the time-out, with a generous margin.
    EXPECT_LT(run.ms, 1000 + 1500);
    if (strays) {
        EXPECT_GE(agents.back()->StraysSent(), 1u);
    }

    int answered = 0;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        SCOPED_TRACE(targets[i]);
        const ZephranSweepResult& r = run.results[i];
        if (i < devices.size()) {
            SCOPED_TRACE(devices[i].what);
            EXPECT_EQ(r.answered, devices[i].answered ? 1 : 0);
            EXPECT_EQ(r.requests_sent, 1);
        } else {
            // How many requests went out is left open here, since one of the two texts is no
            // address at all.
            EXPECT_EQ(r.answered, 0);
        }
        answered += r.answered;
        // The agents still run with the same scripts, so the single query meets the same behaviour
        // as the sweep did.
        ExpectAsAlone(run, i, AskAlone(targets[i]));
    }
    // The return value has to match the sum over the results, six for this block.
    EXPECT_EQ(run.answered, answered);
    // Spot checks that the comparison above compared something.
    EXPECT_EQ(run.Description(0), "Velloc MX-4100");
    EXPECT_EQ(run.results[3].reason, ZEPHRAN_QUERY_TIMEOUT);
    EXPECT_EQ(run.results[4].reason, ZEPHRAN_QUERY_COMMUNITY);
    EXPECT_EQ(run.results[5].reason, ZEPHRAN_QUERY_ERROR_STATUS);
    EXPECT_EQ(run.results[5].detail, 2);
    EXPECT_EQ(run.results[6].reason, ZEPHRAN_QUERY_ANSWER_TOO_LONG);
    EXPECT_EQ(run.Description(7), "Velloc after a stray");
    EXPECT_EQ(run.results[8].reason, ZEPHRAN_QUERY_ADDRESS_FORM);
}

// An agent on a free port of `beside`'s address, serving sysDescr.0.
std::unique_ptr<FakeAgent> StartBeside(const FakeAgent& beside, const std::string& text,
                                       const AnswerScript& script = {}) {
    auto agent = std::make_unique<FakeAgent>();
    if (!agent->StartBeside(beside))
        return nullptr;
    agent->Set(kSysDescrOid, AgentValue::OctetString(text));
    agent->SetScript(script);
    return agent;
}

// Both targets of a sweep of two answered, the first without a fault.
void ExpectBothAnswered(const SweepRun& run, const std::string& first, const std::string& second) {
    EXPECT_EQ(run.answered, 2);
    EXPECT_EQ(run.results[0].reason, ZEPHRAN_QUERY_OK);
    EXPECT_EQ(run.Description(0), first);
    EXPECT_EQ(run.Description(1), second);
}

AnswerScript FromAnotherPort() {
    AnswerScript script;
    script.answer_from_another_port = true;
    return script;
}

// A device that answers from a port other than the one asked is found as
// GetSysDescr finds it, beside a target at another address.
TEST_F(Sweep, AnAnswerFromAnotherPortIsTheTargetsWhenNoOtherTargetHasItsAddress) {
    auto moved = StartAgent("Velloc MX-4100 from another port", FromAnotherPort());
    auto other = StartAgent("Velloc C-300 on ::1", {}, true);
    ASSERT_TRUE(moved && other);
    const std::vector<std::string> targets = {Target(*moved), Target(*other)};
    const SweepRun run = RunSweep(targets, 1000, 1000, 0);
    ASSERT_NE(moved->AnswerPort(), 0) << "the agent never answered";
    EXPECT_NE(moved->AnswerPort(), moved->Port());
    ExpectBothAnswered(run, "Velloc MX-4100 from another port", "Velloc C-300 on ::1");
    for (std::size_t i = 0; i < targets.size(); ++i) {
        SCOPED_TRACE(targets[i]);
        ExpectAsAlone(run, i, AskAlone(targets[i]));
    }
}

// Targets sharing an address each take the answers from their own port; an
// answer from a third port of that address is none of theirs, although
// GetSysDescr alone takes it.
TEST_F(Sweep, TargetsSharingAnAddressTakeOnlyAnswersFromTheirOwnPorts) {
    auto first = StartAgent("Velloc first");
    ASSERT_NE(first, nullptr);
    auto second = StartBeside(*first, "Velloc second");
    auto moved = StartBeside(*first, "Velloc moved", FromAnotherPort());
    ASSERT_TRUE(second && moved);
    ASSERT_EQ(second->Address(), first->Address());
    ASSERT_EQ(moved->Address(), first->Address());
    const std::vector<std::string> targets = {Target(*first), Target(*second), Target(*moved)};

    const SweepRun run = RunSweep(targets, 1000, 500, 0);
    EXPECT_EQ(run.answered, 2);
    EXPECT_EQ(run.Description(0), "Velloc first");
    EXPECT_EQ(run.Description(1), "Velloc second");
    EXPECT_EQ(moved->Requests().size(), 1u);
    ASSERT_NE(moved->AnswerPort(), 0) << "the agent never answered";
    EXPECT_EQ(run.results[2].answered, 0);
    EXPECT_EQ(run.results[2].reason, ZEPHRAN_QUERY_TIMEOUT);

    const OneByOne alone = AskAlone(Target(*moved));
    EXPECT_EQ(alone.reason, ZEPHRAN_QUERY_OK);
    EXPECT_EQ(alone.text, "Velloc moved");
}

TEST_F(Sweep, EveryTargetGetsGetSysDescrsRequestBytes) {
    auto a = StartAgent("one");
    auto b = StartAgent("two");
    ASSERT_TRUE(a && b);
    const SweepRun run = RunSweep({Target(*a), Target(*b)}, 1000, 500, 0);
    EXPECT_EQ(run.answered, 2);
    for (FakeAgent* agent : {a.get(), b.get()}) {
        const std::vector<ReceivedRequest> got = agent->Requests();
        // Exactly one request each, which also makes got[0] below valid.
        ASSERT_EQ(got.size(), 1u);
        // Compared as hex text so that a failure prints the octets that differ.
        EXPECT_EQ(Hex(got[0].bytes), Hex(ExpectedGetRequest(kSysDescrOid)));
    }
}

TEST_F(Sweep, RetriesAskOnlyTheSilentAgainOnceTheTimeOutHasPassed) {
    AnswerScript late;
    late.ignore_first = 1; // misses the first request
    AnswerScript silent;
    silent.silent = true;
    auto prompt = StartAgent("prompt");
    auto second = StartAgent("second try", late);
    auto mute = StartAgent("mute", silent);
    ASSERT_TRUE(prompt && second && mute);
    // Two retries make three rounds: the prompt agent is asked once, the late one twice and the
    // mute one three times.
    constexpr std::uint32_t kTimeoutMs = 400, kRetries = 2;

    const SweepRun run =
        RunSweep({Target(*prompt), Target(*second), Target(*mute)}, 1000, kTimeoutMs, kRetries);
    EXPECT_EQ(run.reason, ZEPHRAN_QUERY_OK);
    EXPECT_EQ(run.answered, 2);
    EXPECT_EQ(run.results[0].requests_sent, 1);
    // Answered in the second round, so the third must leave it out.
    EXPECT_EQ(run.results[1].requests_sent, 2);
    EXPECT_EQ(run.Description(1), "second try");
    EXPECT_EQ(run.results[2].requests_sent, kRetries + 1);
    EXPECT_EQ(run.results[2].reason, ZEPHRAN_QUERY_TIMEOUT);
    // The agents' own counts confirm the numbers that the sweep reports about itself.
    EXPECT_EQ(prompt->Requests().size(), 1u);
    EXPECT_EQ(second->Requests().size(), 2u);

    // Each round waits the whole time-out after the round before it.
    const std::vector<ReceivedRequest> asked = mute->Requests();
    ASSERT_EQ(asked.size(), kRetries + 1);
    // Starts at 1 because each gap is taken to the request before.
    for (std::size_t k = 1; k < asked.size(); ++k) {
        const auto gap =
            std::chrono::duration_cast<milliseconds>(asked[k].arrived - asked[k - 1].arrived);
        // The 20 ms allow for coarse clocks and for the agent's own delay in noting an arrival, so
        // a gap of 380 ms still passes.
        EXPECT_GE(gap.count(), kTimeoutMs - 20) << "round " << k;
    }
    // Within (retries + 1) x (sends / rate + t), with a generous margin.
    EXPECT_GE(run.ms, (kRetries + 1) * kTimeoutMs - 20);
    // Three sends at 1000 a second take 3 ms a round. The bounds come to 3 x 400 - 20 = 1180 ms
    // and 3 x 403 + 1500 = 2709 ms.
    EXPECT_LT(run.ms, (kRetries + 1) * (kTimeoutMs + 3) + 1500);
}

TEST_F(Sweep, OneSourcePortPerFamilyAndNoThreadOfItsOwn) {
    // Holds the IPv4 agents, six of them. The IPv6 agent is kept apart because its requests leave
    // from another socket, whose port is not compared.
    std::vector<std::unique_ptr<FakeAgent>> four;
    std::vector<std::string> targets;
    for (int i = 0; i < 6; ++i) {
        four.push_back(StartAgent("device " + std::to_string(i)));
        ASSERT_NE(four.back(), nullptr);
        targets.push_back(Target(*four.back()));
    }
    auto six = StartAgent("over IPv6", {}, true);
    ASSERT_NE(six, nullptr) << "::1 could not be bound";
    targets.push_back(Target(*six));
    // The threads counted by an agent with all of them running, as a single
    // request finds them: the sweep may add none.
    ASSERT_EQ(AskAlone(targets[0]).result, 1);
    // The agents live in this process, so the count taken when a request arrives includes their
    // threads. It is a fair base only once all seven have started, hence the single query after
    // the last of them.
    const std::size_t before = four.front()->Requests().at(0).process_threads;
    ASSERT_GT(before, 0u) << "threads could not be counted";

    const SweepRun run = RunSweep(targets, 1000, 500, 0);
    EXPECT_EQ(run.answered, 7);
    std::set<std::uint16_t> ports;
    std::set<std::size_t> thread_counts;
    for (const auto& agent : four) {
        const std::vector<ReceivedRequest> got = agent->Requests();
        ASSERT_FALSE(got.empty());
        // The first agent has also had the single query that gave the base, so it holds two
        // requests and the others one. The last one in the list is the sweep's for each of them.
        ASSERT_EQ(got.size(), agent == four.front() ? 2u : 1u);
        ports.insert(got.back().source_port);
        thread_counts.insert(got.back().process_threads);
    }
    EXPECT_EQ(ports.size(), 1u) << "IPv4 requests left from more than one port";
    const std::vector<ReceivedRequest> got6 = six->Requests();
    ASSERT_EQ(got6.size(), 1u);
    thread_counts.insert(got6[0].process_threads);
    EXPECT_EQ(run.Description(6), "over IPv6");
    // A set with the base as its only element means that every agent, the IPv6 one included, saw
    // the same number of threads.
    EXPECT_EQ(thread_counts, std::set<std::size_t>{before}) << "threads came or went in the sweep";
}

TEST_F(Sweep, ATargetGivenTwiceIsAskedOnceAndReportedInBothPlaces) {
    auto agent = StartAgent("twice");
    auto other = StartAgent("once");
    ASSERT_TRUE(agent && other);
    const SweepRun run = RunSweep({Target(*agent), Target(*other), Target(*agent)}, 1000, 500, 0);
    // Counts places in the list, not devices: two agents answer for three entries.
    EXPECT_EQ(run.answered, 3);
    EXPECT_EQ(agent->Requests().size(), 1u);
    EXPECT_EQ(run.Description(0), "twice");
    EXPECT_EQ(run.Description(2), "twice");
    // The repeated entry carries the same request count as the first, although nothing was sent
    // for it separately.
    EXPECT_EQ(run.results[2].requests_sent, 1);
    EXPECT_EQ(run.Description(1), "once");
}

TEST_F(Sweep, ADescriptionLongerThanTheStrideIsNotCutButReportedWithItsLength) {
    const std::string text(300, 'd');
    auto agent = StartAgent(text);
    ASSERT_NE(agent, nullptr);
    const std::string target = Target(*agent);
    // Calls the export directly, because RunSweep hands over slots that hold the longest answer.
    // The same target twice shows that both places are treated alike.
    const char* texts[] = {target.c_str(), target.c_str()};
    ZephranSweepResult results[2];
    std::vector<char> slots(2 * 100, '#');
    // Both count as answered although neither description fits: 300 characters against a stride of
    // 100.
    EXPECT_EQ(SweepSysDescr(texts, 2, 1000, 500, 0, results, slots.data(), 100), 2);
    for (const ZephranSweepResult& r : results) {
        EXPECT_EQ(r.answered, 1);
        EXPECT_EQ(r.reason, ZEPHRAN_QUERY_BUFFER_TOO_SMALL);
        EXPECT_EQ(r.description_length, 300);
    }
    // All 2 x 100 filler characters must survive, so not even a shortened text may be written.
    EXPECT_EQ(std::count(slots.begin(), slots.end(), '#'), 200) << "a slot was written";

    // No buffer at all: only whether and how each answered.
    EXPECT_EQ(SweepSysDescr(texts, 1, 1000, 500, 0, results, nullptr, 0), 1);
    EXPECT_EQ(results[0].description_length, 300);
}

TEST_F(Sweep, TheTraceHasOneLinePerTargetWithTheCommunityMasked) {
    auto answering = StartAgent("traced");
    AnswerScript silent;
    silent.silent = true;
    auto mute = StartAgent("mute", silent);
    ASSERT_TRUE(answering && mute);
    const std::string path =
        ::testing::TempDir() + "zephran-sweep-trace-" + std::to_string(answering->Port()) + ".log";
    std::remove(path.c_str());
    {
        ScopedEnvironmentVariable trace("ZEPHRAN_TRACE", path);
        // The results do not matter here, only the lines left in the file. The malformed address
        // stands last in the list to show that the trace does not follow the order of the targets.
        RunSweep({Target(*answering), Target(*mute), "[::1"}, 1000, 300, 0);
    }
    std::ifstream file(path);
    std::vector<std::string> got;
    for (std::string l; std::getline(file, l);)
        got.push_back(l);
    // Windows does not remove a file that is still open, so the stream is closed first.
    file.close();
    std::remove(path.c_str());
    ASSERT_EQ(got.size(), 3u);
    // No star is allowed after a0: in the request just the six octets of the community are masked,
    // and the rest stays readable.
    const std::string request =
        " get 1\\.3\\.6\\.1\\.2\\.1\\.1\\.1\\.0 request=30 26 02 01 00 04 06 "
        "\\*\\* \\*\\* \\*\\* \\*\\* \\*\\* \\*\\* a0 [0-9a-f ]+";
    const std::string when = "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z ";
    auto quoted = [](const std::string& text) {
        return std::regex_replace(text, std::regex(R"([.\[\]])"), R"(\$&)");
    };
    // In the order the targets settle: the address first, the answer as it
    // comes, the silent one when the sweep ends.
    EXPECT_TRUE(std::regex_match(got[0], std::regex(when + quoted("[::1") +
                                                    " get 1\\.3\\.6\\.1\\.2\\.1\\.1\\.1\\.0 "
                                                    "request=- answer=- reason=address-form")))
        << got[0];
    EXPECT_TRUE(std::regex_match(got[1], std::regex(when + quoted(Target(*answering)) + request +
                                                    " answer=30 [0-9a-f* ]+ reason=ok")))
        << got[1];
    EXPECT_TRUE(std::regex_match(
        got[2], std::regex(when + quoted(Target(*mute)) + request + " answer=- reason=timeout")))
        << got[2];
    for (const std::string& l : got)
        EXPECT_EQ(l.find("74 61 76 65 72 6e"), std::string::npos) << "the community shows: " << l;
}

TEST_F(Sweep, UnusableArgumentsAndSettingsSendNothing) {
    auto agent = StartAgent("never asked");
    ASSERT_NE(agent, nullptr);
    const std::string target = Target(*agent);
    const char* texts[] = {target.c_str()};
    ZephranSweepResult results[1];
    char slot[16];
    struct Case {
        const char* what;
        std::uint32_t count, rate, timeout, retries;
        ZephranSweepResult* results;
        char* slots;
        std::uint32_t stride;
    };
    // Each case spoils one argument of an otherwise usable call, so the refusal can be put down to
    // that argument. The limits are passed by just one. In the last case the count goes far beyond
    // the one text and one result that exist, so the call must refuse it before it touches either
    // array.
    const Case cases[] = {
        {"rate 0", 1, 0, 500, 0, results, slot, 16},
        {"rate too high", 1, ZEPHRAN_SWEEP_MAX_RATE + 1, 500, 0, results, slot, 16},
        {"time-out 0", 1, 1000, 0, 0, results, slot, 16},
        {"time-out too long", 1, 1000, ZEPHRAN_SWEEP_MAX_TIMEOUT_MS + 1, 0, results, slot, 16},
        {"too many retries", 1, 1000, 500, ZEPHRAN_SWEEP_MAX_RETRIES + 1, results, slot, 16},
        {"no results", 1, 1000, 500, 0, nullptr, slot, 16},
        {"a stride without a buffer", 1, 1000, 500, 0, results, nullptr, 16},
        {"too many targets", ZEPHRAN_SWEEP_MAX_TARGETS + 1, 1000, 500, 0, results, slot, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SweepSysDescr(texts, c.count, c.rate, c.timeout, c.retries, c.results, c.slots,
                                c.stride),
                  0);
        EXPECT_EQ(GetLastQueryError(nullptr), ZEPHRAN_QUERY_ARGUMENT);
    }
    {
        ScopedEnvironmentVariable unusable(kCommunityVariable, std::string(256, 'x'));
        EXPECT_EQ(SweepSysDescr(texts, 1, 1000, 500, 0, results, slot, 16), 0);
        EXPECT_EQ(GetLastQueryError(nullptr), ZEPHRAN_QUERY_COMMUNITY_SETTING);
        // An unusable setting is also written to the result of the target, so a caller that looks
        // only at the results learns why.
        EXPECT_EQ(results[0].reason, ZEPHRAN_QUERY_COMMUNITY_SETTING);
    }
    // An SNMPv3 user that cannot be used: nothing goes out, not even the
    // community in the clear.
    {
        ScopedEnvironmentVariable v3_user("ZEPHRAN_SNMP_USER",
                                          "a-user-name-longer-than-thirty-two-octets");
        EXPECT_EQ(SweepSysDescr(texts, 1, 1000, 500, 0, results, slot, 16), 0);
        EXPECT_EQ(GetLastQueryError(nullptr), ZEPHRAN_QUERY_V3_SETTING);
        EXPECT_EQ(results[0].reason, ZEPHRAN_QUERY_V3_SETTING);
        // Discovery has to obey the same rule as the sweep: with the unusable user set, no
        // broadcast goes out either.
        const char* broadcast[] = {"127.255.255.255"};
        ZephranFoundDevice found[1];
        EXPECT_EQ(DiscoverDevices(broadcast, 1, 500, found, 1, nullptr, 0), 0);
        EXPECT_EQ(GetLastQueryError(nullptr), ZEPHRAN_QUERY_V3_SETTING);
    }
    // Waits a while instead of looking once, so a request still on its way would be noticed. It
    // covers all the refused calls above, since they share this one agent.
    EXPECT_EQ(agent->WaitForRequests(1, milliseconds(300)), 0u);
    // Nothing to sweep is no failure.
    EXPECT_EQ(SweepSysDescr(nullptr, 0, 1000, 500, 0, nullptr, nullptr, 0), 0);
    EXPECT_EQ(GetLastQueryError(nullptr), ZEPHRAN_QUERY_OK);
}

// ---- Over SNMPv3, with devices of the test's own (noAuthNoPriv) ----

constexpr char kV3UserName[] = "zephran-sweep-none";

// A device whose answers `respond` makes (see AnswerScript::respond).
std::unique_ptr<FakeAgent>
StartV3Agent(std::function<std::vector<Octets>(const Octets& datagram)> respond) {
    AnswerScript script;
    script.respond = std::move(respond);
    return StartAgent("unused", script);
}

// An engine ID of the device's own, told apart by `k`.
Octets EngineId(int k) {
    return Bytes({0x80, 0x00, 0x1F, 0x88, 0x80, 0x5A, 0x45, 0x50, 0x00, k});
}

// The discovery requests and the queries a device received, as it read them.
struct Received {
    std::vector<V3Fields> discoveries, queries;
};
Received ReceivedBy(const FakeAgent& agent) {
    Received r;
    for (const ReceivedRequest& got : agent.Requests()) {
        const V3Fields f = ReadV3Fields(got.bytes);
        EXPECT_TRUE(f.plaintext) << "not a plaintext SNMPv3 request: " << Hex(got.bytes);
        (f.engine_id.empty() ? r.discoveries : r.queries).push_back(f);
    }
    return r;
}

class SweepOverV3 : public Sweep {
protected:
    V3User user_{kV3UserName, std::nullopt, std::nullopt};
};

// The crafted datagram that reads past its own end, behind the planter that
// leaves lengths of 0xFFFF in the receive buffer, ahead of every genuine
// answer with the message ID it answers: passed over at every step.
TEST_F(SweepOverV3, ADatagramThatRunsPastItsEndIsPassedOverAndTheAnswerTaken) {
    const Octets engine = EngineId(1);
    auto agent = StartV3Agent([&engine](const Octets& d) {
        return std::vector<Octets>{Planter(), PastItsEnd(MsgIdOf(d)),
                                   V3DeviceAnswer(d, engine, "Velloc past the end")};
    });
    ASSERT_NE(agent, nullptr);
    const SweepRun run = RunSweep({Target(*agent)}, 1000, 1000, 0);
    EXPECT_EQ(run.reason, ZEPHRAN_QUERY_OK);
    EXPECT_EQ(run.answered, 1);
    EXPECT_EQ(run.results[0].reason, ZEPHRAN_QUERY_OK);
    EXPECT_EQ(run.Description(0), "Velloc past the end");
    const Received got = ReceivedBy(*agent);
    EXPECT_EQ(got.discoveries.size(), 1u);
    ASSERT_EQ(got.queries.size(), 1u);
    EXPECT_EQ(got.queries[0].engine_id, engine);
}

// A co-swept device with no key sees its own discovery request and forges
// a Report from the other target's address with the message ID it saw and an
// engine of its choice: it is no Report to the other, which goes on as alone.
TEST_F(SweepOverV3, ADeviceForgingAnotherTargetsReportChangesNothingForThatTarget) {
    std::mutex mutex;
    std::condition_variable seen;
    std::optional<std::uint32_t> forger_msg_id;
    const Octets genuine = EngineId(2), forger_engine = EngineId(3), forged = EngineId(4);
    auto forger = StartV3Agent([&](const Octets& d) {
        const V3Fields f = ReadV3Fields(d);
        if (f.engine_id.empty()) {
            std::lock_guard<std::mutex> lock(mutex);
            forger_msg_id = f.msg_id;
            seen.notify_all();
        }
        return std::vector<Octets>{V3DeviceAnswer(d, forger_engine, "Velloc forger")};
    });
    auto victim = StartV3Agent([&](const Octets& d) {
        const V3Fields f = ReadV3Fields(d);
        std::vector<Octets> out;
        if (f.engine_id.empty()) {
            // The forgery goes first, from the victim's own address and port.
            std::unique_lock<std::mutex> lock(mutex);
            seen.wait_for(lock, milliseconds(1000), [&] { return forger_msg_id.has_value(); });
            if (forger_msg_id)
                out.push_back(V3Report(f, *forger_msg_id, forged));
        }
        out.push_back(V3DeviceAnswer(d, genuine, "Velloc victim"));
        return out;
    });
    ASSERT_TRUE(forger && victim);

    const SweepRun run = RunSweep({Target(*victim), Target(*forger)}, 1000, 1000, 0);
    ExpectBothAnswered(run, "Velloc victim", "Velloc forger");
    const Received got = ReceivedBy(*victim);
    ASSERT_EQ(got.discoveries.size(), 1u);
    ASSERT_TRUE(forger_msg_id.has_value()) << "the forger saw no request";
    EXPECT_NE(got.discoveries[0].msg_id, *forger_msg_id) << "the targets share a message ID";
    ASSERT_EQ(got.queries.size(), 1u) << "the victim was asked with the forged engine";
    EXPECT_EQ(got.queries[0].engine_id, genuine);
}

// A device answering from another port is still the target's over SNMPv3,
// and there the message ID decides: a Report from that port to another
// message ID is passed over.
TEST_F(SweepOverV3, AnAnswerFromAnotherPortCountsByTheTargetsMessageId) {
    const Octets genuine = EngineId(6), forged = EngineId(7);
    AnswerScript script = FromAnotherPort();
    script.respond = [&](const Octets& d) {
        const V3Fields f = ReadV3Fields(d);
        std::vector<Octets> out;
        if (f.engine_id.empty())
            out.push_back(V3Report(f, f.msg_id ^ 1u, forged));
        out.push_back(V3DeviceAnswer(d, genuine, "Velloc v3 from another port"));
        return out;
    };
    auto moved = StartAgent("unused", script);
    // On ::1: another address on every platform (under Wine every IPv4
    // agent is at 127.0.0.1).
    AnswerScript on_its_port;
    on_its_port.respond = [&](const Octets& d) {
        return std::vector<Octets>{V3DeviceAnswer(d, EngineId(8), "Velloc v3 on its port")};
    };
    auto other = StartAgent("unused", on_its_port, true);
    ASSERT_TRUE(moved && other);

    const SweepRun run = RunSweep({Target(*moved), Target(*other)}, 1000, 1000, 0);
    EXPECT_NE(moved->AnswerPort(), 0);
    ExpectBothAnswered(run, "Velloc v3 from another port", "Velloc v3 on its port");
    const Received got = ReceivedBy(*moved);
    ASSERT_EQ(got.discoveries.size(), 1u);
    ASSERT_EQ(got.queries.size(), 1u);
    EXPECT_EQ(got.queries[0].engine_id, genuine) << "asked with the Report to another message ID";
}

// Each target's message ID is its own and the same in every round; the
// requests differ in nothing else: one template, the ID stamped in.
TEST_F(SweepOverV3, EachTargetHasAMessageIdOfItsOwnInEveryRoundAndNothingElseDiffers) {
    std::vector<std::unique_ptr<FakeAgent>> agents;
    std::vector<std::string> targets;
    for (int i = 0; i < 6; ++i) {
        agents.push_back(StartV3Agent([](const Octets&) { return std::vector<Octets>{}; }));
        ASSERT_NE(agents.back(), nullptr);
        targets.push_back(Target(*agents.back()));
    }
    constexpr std::uint32_t kRetries = 1;
    const SweepRun run = RunSweep(targets, 1000, 200, kRetries);
    EXPECT_EQ(run.answered, 0);
    std::set<std::uint32_t> ids;
    Octets template_octets;
    for (std::size_t i = 0; i < agents.size(); ++i) {
        SCOPED_TRACE(targets[i]);
        const std::vector<ReceivedRequest> got = agents[i]->Requests();
        ASSERT_EQ(got.size(), kRetries + 1);
        const std::uint32_t id = MsgIdOf(got[0].bytes);
        EXPECT_GE(id, 1u << 24);
        EXPECT_LE(id, 0x7FFFFFFFu);
        ids.insert(id);
        for (const ReceivedRequest& r : got) {
            EXPECT_EQ(MsgIdOf(r.bytes), id) << "another message ID in a later round";
            Octets blank = r.bytes;
            ASSERT_GT(blank.size(), 13u);
            std::fill(blank.begin() + 9, blank.begin() + 13, 0);
            if (template_octets.empty())
                template_octets = blank;
            EXPECT_EQ(Hex(blank), Hex(template_octets)) << "more differs than the message ID";
        }
    }
    EXPECT_EQ(ids.size(), agents.size()) << "two targets share a message ID";
}

// A Report to the first round's request that comes after the second round
// was sent still counts: the target's message ID has not changed.
TEST_F(SweepOverV3, AReportToAnEarlierRoundStillCounts) {
    const Octets engine = EngineId(5);
    std::atomic<int> discoveries{0};
    auto late = StartV3Agent([&](const Octets& d) {
        if (!ReadV3Fields(d).engine_id.empty())
            return std::vector<Octets>{V3DeviceAnswer(d, engine, "Velloc late")};
        if (discoveries++ > 0)
            return std::vector<Octets>{}; // the second round's request: already answered
        // Past the first round's time-out, once the second request is out.
        std::this_thread::sleep_for(milliseconds(450));
        return std::vector<Octets>{V3DeviceAnswer(d, engine, "unused")};
    });
    ASSERT_NE(late, nullptr);
    const SweepRun run = RunSweep({Target(*late)}, 1000, 300, 1);
    EXPECT_EQ(run.results[0].requests_sent, 2);
    EXPECT_EQ(run.results[0].reason, ZEPHRAN_QUERY_OK);
    EXPECT_EQ(run.Description(0), "Velloc late");
    const Received got = ReceivedBy(*late);
    ASSERT_EQ(got.discoveries.size(), 2u);
    EXPECT_EQ(got.discoveries[0].msg_id, got.discoveries[1].msg_id);
}

} // namespace
} // namespace zephran_test
