// Device address forms beyond dotted IPv4 on port 161: IPv6 literals and
// names, zones, explicit ports, and the texts that can be no address.
#include "e2e/agent_fixture.h"

#include <array>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace zephran_test {
namespace {

// Known only to the tests' name server (tests/e2e/name-server), as ::1; and
// as 127.0.0.1 and ::1.
constexpr char kIpv6OnlyName[] = "ipv6-only.zephran.test";
constexpr char kDualStackName[] = "dual-stack.zephran.test";
// The forms in kForms spell this port out as "1161"; a change here has to be made there too.
constexpr std::uint16_t kOtherPort = 1161;

// The three column prefixes end in a dot and become a full OID once the row number is added: row 2
// of the first is "1.3.6.1.2.1.43.8.2.1.2.1.2".
const std::string kInputType = "1.3.6.1.2.1.43.8.2.1.2.1.";
const std::string kInputMaxCapacity = "1.3.6.1.2.1.43.8.2.1.9.1.";
const std::string kInputName = "1.3.6.1.2.1.43.8.2.1.13.1.";
const std::string kText = "Velloc MX-4100 on IPv6";

// The text with "@" replaced by the agent's address.
std::string Compose(const char* form, const FakeAgent& agent) {
    // For an agent at ::1 the form "[@]:1161" becomes "[::1]:1161". A form without "@", such as a
    // host name, passes unchanged, and there is no way to write a literal "@".
    std::string out;
    for (const char* c = form; *c != '\0'; ++c) {
        if (*c == '@')
            out += agent.Address();
        else
            out += *c;
    }
    return out;
}

// Three tests take their device from here. AddressForm compares the text, the trays and the option
// codes with fixed numbers, so a value changed here must be changed there as well.
void ServeDevice(FakeAgent& agent) {
    agent.Set(kSysDescrOid, AgentValue::OctetString(kText));
    for (int r = 1; r <= 3; ++r) {
        agent.Set(kInputType + std::to_string(r), AgentValue::Integer(4));
        // Rows 1 and 2 get 500 and row 3 gets 3000, so the trays are not all alike.
        agent.Set(kInputMaxCapacity + std::to_string(r), AgentValue::Integer(r == 3 ? 3000 : 500));
        agent.Set(kInputName + std::to_string(r),
                  AgentValue::OctetString("Tray " + std::to_string(r)));
    }
    agent.Set(kFinisherOid, AgentValue::OctetString("TQ-LM480"));
    agent.Set(kHddOid, AgentValue::Integer(3));
    agent.Set(kPunchOid, AgentValue::Integer(8));
}

// The port in `agent` and the one that `form` names or leaves at 161 must agree, or the request
// goes where nobody listens.
struct FormCase {
    const char* name;
    AgentEndpoint agent;
    const char* form; // "@" is the agent's address
    bool over_ipv6;   // the requests must come from ::1
};

// Test names then show the form rather than the record's bytes.
void PrintTo(const FormCase& c, std::ostream* out) {
    *out << c.form << (c.agent.ipv6 ? " on [::1]:" : " on IPv4 port ") << c.agent.port;
}

class AddressForm : public ::testing::TestWithParam<FormCase> {
protected:
    // As a member it is set up before the test body begins and lasts until the test is over,
    // across the three exports.
    ScopedEnvironmentVariable no_community_{kCommunityVariable, std::nullopt};
};

// A scalar export, a table export and Get_Dev_Opt, each request arriving at
// the agent's own address and port.
TEST_P(AddressForm, ScalarTableAndOptionExportsReachTheAgent) {
    const FormCase& c = GetParam();
    FakeAgent agent;
    ASSERT_TRUE(agent.Start(c.agent)) << "could not bind the agent";
    ServeDevice(agent);
    // The agent's address goes into the text, so this follows Start.
    const std::string address = Compose(c.form, agent);
    SCOPED_TRACE(address);

    std::array<char, 64> text{};
    short text_length = 0;
    ASSERT_EQ(GetSysDescr(address.c_str(), text.size(), text.data(), &text_length), 1)
        << "reason " << GetLastQueryError(nullptr);
    EXPECT_EQ(std::string(text.data(), static_cast<std::size_t>(text_length)), kText);

    TrayInfoEntry trays[3];
    unsigned short trays_length = 0;
    // Room and result are both counted in bytes: three whole entries fill the array exactly. Table
    // row 1 is trays[0], and row 3 is trays[2].
    ASSERT_EQ(GetTrayInfo(address.c_str(), sizeof trays, trays, &trays_length), 1);
    EXPECT_EQ(trays_length, sizeof trays);
    EXPECT_EQ(trays[0].max_capacity, 500);
    EXPECT_EQ(std::string(trays[2].name), "Tray 3");

    DevOptRecord options;
    // The pattern differs from the values expected below, so a field the call forgets to write
    // cannot pass by chance.
    std::memset(&options, 0xA5, sizeof options);
    ASSERT_EQ(Get_Dev_Opt(address.c_str(), &options), 1);
    EXPECT_EQ(options.last_tray_position, 2);
    EXPECT_EQ(options.large_capacity, 1);
    EXPECT_EQ(options.finisher, 3);
    EXPECT_EQ(options.hdd, 1);
    EXPECT_EQ(options.punch, 3);

    // Taken after the last export, so the log covers the requests of the three calls together.
    const std::vector<ReceivedRequest> log = agent.Requests();
    // Without this an empty log would let the loop below pass without checking anything.
    ASSERT_FALSE(log.empty());
    for (const ReceivedRequest& r : log) {
        if (c.over_ipv6) {
            EXPECT_EQ(r.source_address, "::1");
        }
        // The field is compared in its encoded form: integer tag 02, length 01, value 0x11, the
        // same for each request.
        EXPECT_EQ(Hex(r.request_id_field), "02 01 11");
    }
}

const FormCase kForms[] = {
    {"BareIpv6Literal", {true, kAgentPort}, "@", true},
    {"BracketedIpv6Literal", {true, kAgentPort}, "[@]", true},
    {"BracketedIpv6WithPort161", {true, kAgentPort}, "[@]:161", true},
    {"Ipv6WithNumericZone", {true, kAgentPort}, "@%1", true},
    {"NameWithOnlyAnIpv6Address", {true, kAgentPort}, kIpv6OnlyName, true},
    {"BracketedIpv6OnAnotherPort", {true, kOtherPort}, "[@]:1161", true},
    {"BracketedIpv6WithZoneAndPort", {true, kOtherPort}, "[@%1]:1161", true},
    {"Ipv6OnlyNameOnAnotherPort", {true, kOtherPort}, "ipv6-only.zephran.test:1161", true},
    {"DottedIpv4OnAnotherPort", {false, kOtherPort}, "@:1161", false},
    {"DottedIpv4WithPort161", {false, kAgentPort}, "@:161", false},
    {"Ipv4MappedIpv6Literal", {false, kAgentPort}, "[::ffff:@]", false},
};

INSTANTIATE_TEST_SUITE_P(Forms, AddressForm, ::testing::ValuesIn(kForms),
                         [](const ::testing::TestParamInfo<FormCase>& form) {
                             // GoogleTest accepts only letters, digits and underscores here and
                             // wants each name once, so the forms themselves could not serve as
                             // names.
                             return std::string(form.param.name);
                         });

class Ipv6Agent : public ::testing::Test {
protected:
    void SetUp() override {
        // When the port cannot be bound, the fatal failure keeps the test body from running
        // against no agent.
        ASSERT_TRUE(agent_.Start(AgentEndpoint{true, kAgentPort})) << "::1 port 161 stayed taken";
        ServeDevice(agent_);
    }
    // Declared before the agent, so it is in place before the agent exists and goes after it.
    ScopedEnvironmentVariable no_community_{kCommunityVariable, std::nullopt};
    FakeAgent agent_;
};

// The stray comes over IPv4 from 127.0.0.1, which the library's socket sees
// as ::ffff:127.0.0.1: another IPv6 address than the device's ::1.
TEST_F(Ipv6Agent, StrayDatagramFromAnotherAddressIsIgnored) {
    ASSERT_TRUE(agent_.CanSendStrays());
    AnswerScript script;
    // The stray is sent ahead and the true answer is held back for 300 ms, so a library that took
    // the first datagram would have the wrong one in hand.
    script.stray_first = true;
    script.delay = milliseconds(300);
    agent_.SetScript(script);
    std::array<char, 64> text{};
    short length = 0;
    ASSERT_EQ(GetSysDescr("::1", text.size(), text.data(), &length), 1);
    EXPECT_EQ(std::string(text.data(), static_cast<std::size_t>(length)), kText);
    // Without this count the test would also pass if no stray had ever been sent.
    EXPECT_EQ(agent_.StraysSent(), 1u);
}

TEST_F(Ipv6Agent, SilentDeviceCostsTheTimeOut) {
    AnswerScript script;
    script.silent = true;
    agent_.SetScript(script);
    const auto start = Clock::now();
    EXPECT_EQ(GetHddUnit("[::1]"), 0);
    const long long elapsed = ElapsedMs(start);
    EXPECT_EQ(GetLastQueryError(nullptr), ZEPHRAN_QUERY_TIMEOUT);
    // The lower bound shows that the call really waited for the device. The upper one, with the
    // single request below, shows that it did not ask again and wait anew.
    EXPECT_GE(elapsed, 2500);
    EXPECT_LE(elapsed, 6000);
    EXPECT_EQ(agent_.Requests().size(), 1u);
}

// A name with an address of each family is asked on IPv4, as a name always
// was; its IPv6 address hears nothing.
TEST(DualStackName, IsAskedOnItsIpv4Address) {
    ScopedEnvironmentVariable no_community{kCommunityVariable, std::nullopt};
    FakeAgent four;
    FakeAgent six;
    ASSERT_TRUE(four.Start(AgentEndpoint{false, kAgentPort, true}));
    ASSERT_EQ(four.Address(), "127.0.0.1") << "the name's A record";
    ASSERT_TRUE(six.Start(AgentEndpoint{true, kAgentPort}));
    // The two agents give different texts, so the answer itself tells which address was asked.
    four.Set(kSysDescrOid, AgentValue::OctetString("Velloc MX-4100 on IPv4"));
    six.Set(kSysDescrOid, AgentValue::OctetString("Velloc MX-4100 on IPv6"));

    std::array<char, 64> text{};
    short length = 0;
    ASSERT_EQ(GetSysDescr(kDualStackName, text.size(), text.data(), &length), 1)
        << "reason " << GetLastQueryError(nullptr);
    EXPECT_EQ(std::string(text.data(), static_cast<std::size_t>(length)), "Velloc MX-4100 on IPv4");
    EXPECT_EQ(four.Requests().size(), 1u);
    // A request may arrive late, so the IPv6 agent is given 300 ms before its count of 0 is
    // believed.
    EXPECT_EQ(six.WaitForRequests(1, milliseconds(300)), 0u);
}

// Texts that can be no address, and well-formed ones that name nobody: 0 at
// once, the caller's variables untouched, nothing on the wire of either
// agent.
TEST(UnusableAddress, FailsAtOnceWithNothingSent) {
    ScopedEnvironmentVariable no_community{kCommunityVariable, std::nullopt};
    FakeAgent six;
    FakeAgent four;
    // One agent for each family listens on loopback, so a request that slipped out to either
    // address would be counted.
    ASSERT_TRUE(six.Start(AgentEndpoint{true, kAgentPort}));
    ASSERT_TRUE(four.Start());
    ServeDevice(six);
    ServeDevice(four);
    const std::string too_long_host = std::string(300, 'a') + ":161";
    // The reason tells how far a text came: the address-form error means it was refused as
    // written, the resolve error that a look-up found nobody. The limits sit side by side: 255
    // letters are looked up and 256 are refused, and port 65536 is one above the largest. The port
    // of 23 digits would overflow even a 64-bit number, so a parser that wraps around would be
    // caught.
    const struct {
        std::string text;
        ZephranQueryError reason;
    } cases[] = {
        {"[::1", ZEPHRAN_QUERY_ADDRESS_FORM},
        {"[::1]:", ZEPHRAN_QUERY_ADDRESS_FORM},
        {"[::1]x", ZEPHRAN_QUERY_ADDRESS_FORM},
        {"[::1]:0", ZEPHRAN_QUERY_ADDRESS_FORM},
        {"[::1]:65536", ZEPHRAN_QUERY_ADDRESS_FORM},
        {"[::1]:99999999999999999999161", ZEPHRAN_QUERY_ADDRESS_FORM},
        {"[::1]:+161", ZEPHRAN_QUERY_ADDRESS_FORM},
        {"[]", ZEPHRAN_QUERY_ADDRESS_FORM},
        {"[]:161", ZEPHRAN_QUERY_ADDRESS_FORM},
        {"[" + four.Address() + "]", ZEPHRAN_QUERY_ADDRESS_FORM},
        {"[" + std::string(kIpv6OnlyName) + "]", ZEPHRAN_QUERY_ADDRESS_FORM},
        {four.Address() + ":", ZEPHRAN_QUERY_ADDRESS_FORM},
        {four.Address() + ":0", ZEPHRAN_QUERY_ADDRESS_FORM},
        {four.Address() + ":65536", ZEPHRAN_QUERY_ADDRESS_FORM},
        {four.Address() + ":16x", ZEPHRAN_QUERY_ADDRESS_FORM},
        {four.Address() + ": 161", ZEPHRAN_QUERY_ADDRESS_FORM},
        {four.Address() + ":-1", ZEPHRAN_QUERY_ADDRESS_FORM},
        {std::string(kIpv6OnlyName) + ":", ZEPHRAN_QUERY_ADDRESS_FORM},
        {std::string(kIpv6OnlyName) + ":0x10", ZEPHRAN_QUERY_ADDRESS_FORM},
        {":161", ZEPHRAN_QUERY_ADDRESS_FORM},
        {":", ZEPHRAN_QUERY_ADDRESS_FORM},
        {"", ZEPHRAN_QUERY_ADDRESS_FORM},
        {"::1::2", ZEPHRAN_QUERY_ADDRESS_FORM},
        {"::1 ", ZEPHRAN_QUERY_ADDRESS_FORM},
        {"::1%no-such-interface9", ZEPHRAN_QUERY_ADDRESS_FORM},
        {too_long_host, ZEPHRAN_QUERY_ADDRESS_FORM},
        // No name is this long, with a port or without.
        {std::string(256, 'a'), ZEPHRAN_QUERY_ADDRESS_FORM},
        {std::string(10000, 'a'), ZEPHRAN_QUERY_ADDRESS_FORM},
        // A zone that is a number but no interface.
        {"fe80::1%999", ZEPHRAN_QUERY_ADDRESS_FORM},
        {"[fe80::1%999]:161", ZEPHRAN_QUERY_ADDRESS_FORM},
        {"::1%999", ZEPHRAN_QUERY_ADDRESS_FORM},
        {std::string(255, 'a'), ZEPHRAN_QUERY_RESOLVE},
        {"no-such-device.invalid:1161", ZEPHRAN_QUERY_RESOLVE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("\"" + c.text + "\"");
        std::array<char, 16> text{};
        // No text has a negative length, so -7 afterwards means that the call left the variable
        // alone.
        short length = -7;
        const auto start = Clock::now();
        EXPECT_EQ(GetSysDescr(c.text.c_str(), text.size(), text.data(), &length), 0);
        // A silent device costs at least 2500 ms in the test above, so a call that waited for an
        // answer could not stay below 1500.
        EXPECT_LT(ElapsedMs(start), 1500) << "no time-out may be spent";
        EXPECT_EQ(length, -7);
        EXPECT_EQ(GetLastQueryError(nullptr), c.reason);
    }
    // Checked once after the loop, which spares a 300 ms wait per case; a request from an earlier
    // case still shows in the count.
    EXPECT_EQ(six.WaitForRequests(1, milliseconds(300)), 0u);
    EXPECT_EQ(four.WaitForRequests(1, milliseconds(300)), 0u);
}

} // namespace
} // namespace zephran_test
