// Sweeps of texts that name one device in different ways: one request, and
// every text's result that device's answer.
#include "e2e/agent_fixture.h"
#include "e2e/sweep_run.h"

#include <regex>

namespace zephran_test {
namespace {

struct SpellingCase {
    const char* what;
    bool ipv6;                          // the agent listens on ::1, else on 127.x.y.z
    std::vector<const char*> spellings; // "@" stands for the agent's address
};

void PrintTo(const SpellingCase& c, std::ostream* out) {
    *out << c.what;
}

std::string Spell(const char* spelling, const std::string& address) {
    return std::regex_replace(spelling, std::regex("@"), address);
}

class SweepOfOneDevice : public ::testing::TestWithParam<SpellingCase> {
protected:
    ScopedEnvironmentVariable no_community_{kCommunityVariable, std::nullopt};
    ScopedEnvironmentVariable no_trace_{"ZEPHRAN_TRACE", std::nullopt};
};

TEST_P(SweepOfOneDevice, IsAskedOnceAndEveryTextGetsItsAnswer) {
    const SpellingCase& c = GetParam();
    FakeAgent agent;
    ASSERT_TRUE(agent.Start(AgentEndpoint{c.ipv6, kAgentPort})) << "port 161 stayed taken";
    agent.Set(kSysDescrOid, AgentValue::OctetString("Velloc one device"));
    std::vector<std::string> targets;
    for (const char* s : c.spellings)
        targets.push_back(Spell(s, agent.Address()));

    // One form for all of them: the one the tool merges on.
    char first[ZEPHRAN_DEVICE_ADDRESS_SIZE] = {};
    ASSERT_EQ(GetResolvedAddress(targets[0].c_str(), first, sizeof first), 1);
    for (const std::string& t : targets) {
        char form[ZEPHRAN_DEVICE_ADDRESS_SIZE] = {};
        ASSERT_EQ(GetResolvedAddress(t.c_str(), form, sizeof form), 1) << t;
        EXPECT_EQ(std::string(form), first) << t;
    }

    // A second round for the silent would ask again: none may be silent.
    const SweepRun run = RunSweep(targets, 1000, 1500, 1);
    ASSERT_EQ(run.reason, ZEPHRAN_QUERY_OK);
    EXPECT_EQ(run.answered, static_cast<int>(targets.size()));
    for (std::size_t i = 0; i < targets.size(); ++i) {
        SCOPED_TRACE(targets[i]);
        EXPECT_EQ(run.results[i].answered, 1);
        EXPECT_EQ(run.results[i].reason, ZEPHRAN_QUERY_OK);
        EXPECT_EQ(run.results[i].requests_sent, 1);
        EXPECT_EQ(run.Description(i), "Velloc one device");
    }
    // Allowing for a second request on its way.
    EXPECT_EQ(agent.WaitForRequests(2, milliseconds(300)), 1u);
}

const SpellingCase kSpellings[] = {
    {"Ipv4WithPortAndMapped", false, {"@", "@:161", "::ffff:@", "[::ffff:@]:161"}},
    {"MappedFirst", false, {"[::ffff:@]", "@", "::ffff:@"}},
    {"Ipv6BareBracketedAndWithPort", true, {"@", "[@]", "[@]:161", "0:0:0:0:0:0:0:1"}},
};

INSTANTIATE_TEST_SUITE_P(Spellings, SweepOfOneDevice, ::testing::ValuesIn(kSpellings),
                         [](const ::testing::TestParamInfo<SpellingCase>& spelling) {
                             return std::string(spelling.param.what);
                         });

// A mapped address on another port is that port of the IPv4 address, and
// the port tells two devices of one address apart.
TEST(SweepOfMappedAddresses, APortOtherThan161IsAnotherDevice) {
    ScopedEnvironmentVariable no_community{kCommunityVariable, std::nullopt};
    FakeAgent one, two;
    ASSERT_TRUE(one.Start(AgentEndpoint{false, 0}));
    ASSERT_TRUE(two.StartBeside(one));
    one.Set(kSysDescrOid, AgentValue::OctetString("Velloc one"));
    two.Set(kSysDescrOid, AgentValue::OctetString("Velloc two"));
    const std::string a = one.Address();
    const std::vector<std::string> targets = {
        a + ":" + std::to_string(one.Port()), "[::ffff:" + a + "]:" + std::to_string(two.Port()),
        "[::ffff:" + a + "]:" + std::to_string(one.Port()), a + ":" + std::to_string(two.Port())};
    const SweepRun run = RunSweep(targets, 1000, 1500, 0);
    ASSERT_EQ(run.reason, ZEPHRAN_QUERY_OK);
    EXPECT_EQ(run.answered, 4);
    EXPECT_EQ(run.Description(0), "Velloc one");
    EXPECT_EQ(run.Description(1), "Velloc two");
    EXPECT_EQ(run.Description(2), "Velloc one");
    EXPECT_EQ(run.Description(3), "Velloc two");
    EXPECT_EQ(one.WaitForRequests(2, milliseconds(300)), 1u);
    EXPECT_EQ(two.WaitForRequests(2, milliseconds(300)), 1u);
}

} // namespace
} // namespace zephran_test
