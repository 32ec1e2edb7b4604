// DiscoverDevices on the LAN that tests/e2e/lan-fixture builds inside the
// test's namespace: SNMPv1 devices 192.0.2.2 .. 192.0.2.(N+1) behind a
// bridge, the last one answering with another community, the one before it
// silent; then five SNMPv3-only snmpd devices. And discovery of a device of
// the test's own on loopback, behind hostile datagrams.
#include "e2e/lan_discovery.h"
#include "e2e/v3_user.h"
#include "e2e/v3_wire.h"
#include "support/fake_agent.h"
#include "zephran/zephran.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace zephran_test {
namespace {

// Tests of discovery by community. SetUp derives from the device count which addresses must
// answer, and the tests hold the results of a discovery or a sweep against that list. With a count
// of 5 the devices are .2 to .6: .2 to .4 are expected, .5 is silent and .6 has the other
// community.
class LanDiscovery : public ::testing::Test {
protected:
    void SetUp() override {
        count_ = LanDevices();
        // Three is the least that leaves a device to find: .2 answers, .3 is silent, .4 has the
        // other community.
        ASSERT_GE(count_, 3) << "ZEPHRAN_LAN_DEVICES is not set: the LAN fixture did not run";
        // Every device but the silent one and the one of another community.
        for (int k = 2; k <= count_ - 1; ++k)
            expected_.push_back("192.0.2." + std::to_string(k));
    }

    // Checks order as well as content, since expected_ is built in rising address order.
    void ExpectEveryDevice(const Discovery& d) const {
        // Guards the indexing below. A failure leaves only this helper, not the test that called
        // it.
        ASSERT_EQ(d.found, static_cast<int>(expected_.size()));
        for (std::size_t k = 0; k < expected_.size(); ++k) {
            SCOPED_TRACE(expected_[k]);
            EXPECT_EQ(std::string(d.devices[k].address), expected_[k]) << "not in address order";
            EXPECT_EQ(d.devices[k].reason, ZEPHRAN_QUERY_OK);
            EXPECT_EQ(d.Description(k), "Velloc LAN printer " + expected_[k]);
        }
    }

    ScopedEnvironmentVariable no_community_{"ZEPHRAN_SNMP_COMMUNITY", std::nullopt};
    int count_ = 0;
    std::vector<std::string> expected_;
};

TEST_F(LanDiscovery, OneRequestToTheBroadcastAddressFindsEveryDeviceOfTheCommunity) {
    const Discovery d = Discover({kBroadcast});
    EXPECT_EQ(d.reason, ZEPHRAN_QUERY_OK);
    ExpectEveryDevice(d);
}

TEST_F(LanDiscovery, TheInterfacesBroadcastAddressFindsThemToo) {
    const Discovery d = Discover({kBridge});
    EXPECT_EQ(d.reason, ZEPHRAN_QUERY_OK);
    ExpectEveryDevice(d);
}

TEST_F(LanDiscovery, AddressAndInterfaceTogetherListEachDeviceOnce) {
    // Both names lead to the same LAN, so a device reached twice must still be listed once.
    const Discovery d = Discover({kBroadcast, kBridge});
    ExpectEveryDevice(d);
}

TEST_F(LanDiscovery, MoreDevicesThanRoomKeepsTheRoomAndSaysSo) {
    // Needs more than three devices that answer, so a LAN count of at least 6 (6 - 2 = 4
    // expected).
    const Discovery d = Discover({kBroadcast}, 3);
    EXPECT_EQ(d.found, 3);
    EXPECT_EQ(d.reason, ZEPHRAN_QUERY_BUFFER_TOO_SMALL);
    // Which three are kept is left open, so only the network part of the address is checked.
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(std::string(d.devices[k].address).rfind("192.0.2.", 0), 0u);
}

TEST_F(LanDiscovery, NothingIsSentUnlessSomethingIsNamed) {
    struct Case {
        const char* what;
        std::vector<const char*> named;
        int reason;
    };
    // An empty list is an argument error. A list whose entry is neither an IPv4 address nor a
    // present interface, null included, is an address form error.
    const Case cases[] = {
        {"nothing", {}, ZEPHRAN_QUERY_ARGUMENT},
        {"no such interface", {"zlan-none"}, ZEPHRAN_QUERY_ADDRESS_FORM},
        {"a host name", {"printer.invalid"}, ZEPHRAN_QUERY_ADDRESS_FORM},
        {"an IPv6 literal", {"[::1]"}, ZEPHRAN_QUERY_ADDRESS_FORM},
        {"a null text", {nullptr}, ZEPHRAN_QUERY_ADDRESS_FORM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZephranFoundDevice found[4];
        // data() of an empty vector may or may not be null; this makes it null for certain.
        const char* const* named = c.named.empty() ? nullptr : c.named.data();
        EXPECT_EQ(DiscoverDevices(named, static_cast<std::uint32_t>(c.named.size()), 500, found, 4,
                                  nullptr, 0),
                  0);
        EXPECT_EQ(GetLastQueryError(nullptr), c.reason);
    }
}

TEST_F(LanDiscovery, ASweepDoesNotBroadcast) {
    const char* texts[] = {kBroadcast};
    ZephranSweepResult result{};
    EXPECT_EQ(SweepSysDescr(texts, 1, 1000, 500, 0, &result, nullptr, 0), 0);
    // The broadcast address is well formed, so the failure comes at the send, and a send that
    // failed is not counted as a request.
    EXPECT_EQ(result.reason, ZEPHRAN_QUERY_SEND);
    EXPECT_EQ(result.requests_sent, 0);
}

TEST_F(LanDiscovery, ASweepOfTheBlockFindsWhatDiscoveryFinds) {
    std::vector<std::string> block;
    // Index i holds 192.0.2.(i+1), an offset the last check of this test relies on.
    for (int k = 1; k <= 254; ++k)
        block.push_back("192.0.2." + std::to_string(k));
    std::vector<const char*> texts;
    for (const std::string& t : block)
        texts.push_back(t.c_str());
    std::vector<ZephranSweepResult> results(block.size());
    std::vector<char> slots(block.size() * kStride);
    const int answered = SweepSysDescr(texts.data(), static_cast<std::uint32_t>(texts.size()),
                                       20000, 1000, 0, results.data(), slots.data(), kStride);
    // The SNMPv3-only devices lie in the block too, but they don't answer SNMPv1 and so don't
    // count.
    EXPECT_EQ(answered, static_cast<int>(expected_.size()));
    std::vector<std::string> found;
    for (std::size_t i = 0; i < block.size(); ++i) {
        if (results[i].answered == 1)
            found.push_back(block[i]);
    }
    // Results stay in input order, which here is address order, so the lists can be compared
    // directly.
    EXPECT_EQ(found, expected_);
    // The device of another community is there, but no answer of ours.
    EXPECT_EQ(results[static_cast<std::size_t>(count_)].reason, ZEPHRAN_QUERY_COMMUNITY);
}

// ---- Over SNMPv3 ----

using Clock = std::chrono::steady_clock;

// Discovery ends t after its broadcast, and each device it asked has
// answered or had t: about 2 t. Generous, for a Wine process.
constexpr auto kDiscoveryBound = std::chrono::milliseconds(2 * kTimeoutMs + 1500);
// It never ends before t has passed since its broadcast (timer granularity aside).
constexpr auto kDiscoveryLeast = std::chrono::milliseconds(kTimeoutMs - 100);

// What an SNMPv3 device of the LAN knows, in the fixture's address order
// after the SNMPv1 devices.
enum class Knows { kUsers, kUsersByOtherPassphrases, kNoUsers };
// Tests name devices by their index here: 0, 2 and 4 hold the users, 1 holds them with other
// passphrases, 3 holds none. The order must match the fixture's, because V3Host() turns an index
// into an address.
constexpr Knows kV3Devices[] = {Knows::kUsers, Knows::kUsersByOtherPassphrases, Knows::kUsers,
                                Knows::kNoUsers, Knows::kUsers};
constexpr std::size_t kV3DeviceCount = sizeof kV3Devices / sizeof kV3Devices[0];

// Whether a request is an engine discovery (RFC 3414 section 4) rather than
// a request to a known engine.
bool IsEngineDiscovery(const std::vector<std::uint8_t>& octets) {
    const V3Fields m = ReadV3Fields(octets);
    // noAuthNoPriv and reportable, no engine, no user, nothing asked.
    return m.read && m.flags == 0x04 && m.engine_id.empty() && m.user.empty() && m.no_variables;
}

// Tests of discovery with an SNMPv3 user set. Each test creates a V3User, which must live as long
// as the calls it applies to, and then checks the devices found, the time taken or the datagrams
// in the device logs. Found devices are compared through indices into kV3Devices.
class LanDiscoveryOverV3 : public ::testing::Test {
protected:
    void SetUp() override {
        count_ = LanDevices();
        ASSERT_GE(count_, 3) << "ZEPHRAN_LAN_DEVICES is not set: the LAN fixture did not run";
    }

    // The SNMPv1 devices take .2 to .(count_+1), so the SNMPv3 ones begin right after: with a
    // count of 5, index 0 is .7 and index 4 is .11.
    int V3Host(std::size_t i) const { return count_ + 2 + static_cast<int>(i); }
    std::string V3Address(std::size_t i) const { return "192.0.2." + std::to_string(V3Host(i)); }
    // Every device of the LAN, SNMPv1 and SNMPv3, by its last octet.
    std::vector<int> Hosts() const {
        std::vector<int> hosts;
        for (int k = 2; k <= V3Host(kV3DeviceCount - 1); ++k)
            hosts.push_back(k);
        return hosts;
    }
    // In the order of Hosts(), so entry h belongs to hosts[h]. Logs also hold what earlier tests
    // sent, which is why tests take these sizes first and look only at what came later.
    std::vector<std::size_t> LogSizes() const {
        std::vector<std::size_t> sizes;
        for (int k : Hosts())
            sizes.push_back(ReceivedBy(k).size());
        return sizes;
    }

    struct Timed {
        Discovery d;
        Clock::duration took;
    };
    static Timed TimedDiscover(const std::vector<const char*>& named, std::uint32_t capacity = 64) {
        const Clock::time_point start = Clock::now();
        Discovery d = Discover(named, capacity);
        return {std::move(d), Clock::now() - start};
    }

    // Exactly the SNMPv3 devices `which`, in address order, each with its
    // snmpd's description.
    void ExpectFound(const Discovery& d, const std::vector<std::size_t>& which) const {
        // Guards the indexing below; with an empty `which` it is the whole check.
        ASSERT_EQ(d.found, static_cast<int>(which.size()));
        for (std::size_t k = 0; k < which.size(); ++k) {
            const std::string address = V3Address(which[k]);
            SCOPED_TRACE(address);
            EXPECT_EQ(std::string(d.devices[k].address), address) << "not in address order";
            EXPECT_EQ(d.devices[k].reason, ZEPHRAN_QUERY_OK);
            EXPECT_EQ(d.Description(k), "Velloc LAN SNMPv3 printer " + address);
        }
    }

    ScopedEnvironmentVariable no_community_{"ZEPHRAN_SNMP_COMMUNITY", std::nullopt};
    int count_ = 0;
};

// The devices that serve the user, exactly: a Report (unknown user, wrong
// digest) or SNMPv1 alone is no device found.
TEST_F(LanDiscoveryOverV3, EachUserFindsTheDevicesThatServeItAndNoOther) {
    struct Case {
        const char* what;
        std::optional<std::string> user, auth, priv;
        std::vector<std::size_t> found; // of kV3Devices
    };
    // Device 3 has no users and appears in no list. Device 1 knows the same user names, so without
    // authentication it is found as well, while a passphrase separates it from 0, 2 and 4.
    const Case cases[] = {
        {"authPriv, SHA-256 and AES",
         "zephran-SHA-256-priv",
         "SHA-256:zephran auth SHA-256",
         "AES:zephran priv SHA-256",
         {0, 2, 4}},
        {"authNoPriv by the passphrase one device has",
         "zephran-MD5-auth",
         "MD5:velloc auth MD5",
         std::nullopt,
         {1}},
        {"noAuthNoPriv: no passphrase to tell",
         "zephran-none",
         std::nullopt,
         std::nullopt,
         {0, 1, 2, 4}},
        {"a user no device knows", "zephran-nobody", "SHA:zephran auth SHA", std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        V3User user(c.user, c.auth, c.priv);
        const Timed t = TimedDiscover({kBroadcast});
        // Finding nobody is no error: the unknown user gives 0 devices with this same reason.
        EXPECT_EQ(t.d.reason, ZEPHRAN_QUERY_OK);
        ExpectFound(t.d, c.found);
        // The number of devices isn't known beforehand, so discovery must listen for its full time
        // even when all have answered. With a time-out of 1000 ms the limits are 900 and 3500 ms.
        EXPECT_GE(t.took, kDiscoveryLeast);
        EXPECT_LT(t.took, kDiscoveryBound);
    }
}

TEST_F(LanDiscoveryOverV3, TheInterfaceFindsThemTooAndWithTheAddressEachOnce) {
    V3User user("zephran-SHA-priv", "SHA:zephran auth SHA", "AES:zephran priv SHA");
    for (const std::vector<const char*>& named :
         {std::vector<const char*>{kBridge}, std::vector<const char*>{kBroadcast, kBridge}}) {
        SCOPED_TRACE(named.size());
        const Timed t = TimedDiscover(named);
        EXPECT_EQ(t.d.reason, ZEPHRAN_QUERY_OK);
        ExpectFound(t.d, {0, 2, 4});
        // The same limit holds for both rounds, so naming two targets must not double the wait.
        EXPECT_LT(t.took, kDiscoveryBound);
    }
}

// One engine discovery to the broadcast address reaches every device; only
// those whose Report named an engine are asked again, by unicast, from the
// same socket.
TEST_F(LanDiscoveryOverV3, OneDiscoveryToTheBroadcastThenOneQueryToEachEngineFromOneSocket) {
    V3User user("zephran-SHA-256-priv", "SHA-256:zephran auth SHA-256", "AES:zephran priv SHA-256");
    const std::vector<std::size_t> before = LogSizes();
    const Discovery d = Discover({kBroadcast});
    EXPECT_EQ(d.found, 3);
    const std::vector<int> hosts = Hosts();
    std::string socket; // the one source of every datagram
    std::vector<std::uint8_t> discovery;
    for (std::size_t h = 0; h < hosts.size(); ++h) {
        const bool v3 = hosts[h] >= V3Host(0);
        SCOPED_TRACE("192.0.2." + std::to_string(hosts[h]));
        std::vector<Received> got = ReceivedBy(hosts[h]);
        ASSERT_GE(got.size(), before[h]);
        got.erase(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(before[h]));
        ASSERT_FALSE(got.empty()) << "the broadcast did not arrive";
        EXPECT_TRUE(IsEngineDiscovery(got[0].octets)) << "not an engine discovery";
        if (discovery.empty())
            discovery = got[0].octets;
        EXPECT_EQ(got[0].octets, discovery) << "not the one broadcast";
        if (v3) {
            // The query, and at most one resynchronisation.
            EXPECT_GE(got.size(), 2u);
            EXPECT_LE(got.size(), 3u);
            for (std::size_t i = 1; i < got.size(); ++i) {
                EXPECT_FALSE(IsEngineDiscovery(got[i].octets)) << "asked for its engine again";
                EXPECT_FALSE(ReadV3Fields(got[i].octets).engine_id.empty());
            }
        } else {
            EXPECT_EQ(got.size(), 1u) << "an SNMPv1 device sent no Report, yet was asked";
        }
        for (const Received& r : got) {
            if (socket.empty())
                socket = r.source;
            EXPECT_EQ(r.source, socket) << "not from one socket";
        }
    }
}

// The engines learnt are kept: right after, a found device is asked at once.
TEST_F(LanDiscoveryOverV3, AFoundDeviceIsAskedRightAfterWithoutANewDiscovery) {
    V3User user("zephran-SHA-256-priv", "SHA-256:zephran auth SHA-256", "AES:zephran priv SHA-256");
    const Discovery d = Discover({kBroadcast});
    ASSERT_EQ(d.found, 3);
    for (int k = 0; k < d.found; ++k) {
        const std::string address = d.devices[k].address;
        SCOPED_TRACE(address);
        const int host = std::atoi(address.c_str() + address.rfind('.') + 1);
        const std::size_t before = ReceivedBy(host).size();
        char text[256];
        short length = 0;
        ASSERT_EQ(GetSysDescr(address.c_str(), sizeof text, text, &length), 1);
        // The text comes without a terminator, so the string is built from the length.
        EXPECT_EQ(std::string(text, static_cast<std::size_t>(length)), d.Description(k));
        // A new engine discovery would have added at least one more datagram to the log.
        EXPECT_EQ(ReceivedBy(host).size(), before + 1) << "one request, no engine discovery";
    }
}

TEST_F(LanDiscoveryOverV3, MoreDevicesThanRoomKeepsTheRoomAndSaysSo) {
    V3User user("zephran-SHA-256-priv", "SHA-256:zephran auth SHA-256", "AES:zephran priv SHA-256");
    const Discovery d = Discover({kBroadcast}, 2);
    EXPECT_EQ(d.reason, ZEPHRAN_QUERY_BUFFER_TOO_SMALL);
    ASSERT_EQ(d.found, 2);
    // Which two of the three are kept is left open, so each is only looked up among those that
    // serve the user.
    const std::vector<std::string> serving = {V3Address(0), V3Address(2), V3Address(4)};
    for (int k = 0; k < 2; ++k) {
        const std::string address = d.devices[k].address;
        EXPECT_TRUE(std::find(serving.begin(), serving.end(), address) != serving.end())
            << address << " does not serve the user";
        EXPECT_EQ(d.devices[k].reason, ZEPHRAN_QUERY_OK);
    }
    EXPECT_LT(std::string(d.devices[0].address), std::string(d.devices[1].address));
}

TEST_F(LanDiscoveryOverV3, AnUnusableSettingSendsNothing) {
    struct Case {
        const char* what;
        std::optional<std::string> user, auth, priv;
    };
    // SNMPv3 allows passphrases from 8 octets up and user names of at most 32, so 7 and 33 lie
    // just outside. The DES case has a proper user and passphrases; only its privacy protocol is
    // refused.
    const Case cases[] = {
        {"a short passphrase", "zephran-SHA-256-auth", "SHA-256:7octets", std::nullopt},
        {"DES privacy", "zephran-SHA-256-priv", "SHA-256:zephran auth SHA-256",
         "DES:zephran priv SHA-256"},
        {"a user of 33 octets", std::string(33, 'u'), std::nullopt, std::nullopt},
    };
    const std::vector<std::size_t> before = LogSizes();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        V3User user(c.user, c.auth, c.priv);
        for (const char* named : {kBroadcast, kBridge}) {
            const Timed t = TimedDiscover({named});
            EXPECT_EQ(t.d.found, 0) << named;
            EXPECT_EQ(t.d.reason, ZEPHRAN_QUERY_V3_SETTING) << named;
            // Back in less than one time-out, so the setting was refused before the wait for
            // Reports.
            EXPECT_LT(t.took, std::chrono::milliseconds(kTimeoutMs)) << "nothing to wait for";
        }
    }
    // One comparison covers all six calls, three settings by two targets, on the SNMPv1 and SNMPv3
    // devices alike.
    EXPECT_EQ(LogSizes(), before) << "a device received something";
}

// A device of the test's own on loopback, asked by its address: the crafted
// datagram that reads past its own end, behind the planter, goes ahead of its
// Report and of its answer, each with the message ID it answers. Both are
// passed over, and the device is found.
TEST(DiscoveryOverV3, ADatagramThatRunsPastItsEndIsPassedOverAndTheAnswerTaken) {
    ScopedEnvironmentVariable no_community("ZEPHRAN_SNMP_COMMUNITY", std::nullopt);
    V3User user("zephran-discovery-none", std::nullopt, std::nullopt);
    const Octets engine = Bytes({0x80, 0x00, 0x1F, 0x88, 0x80, 0x5A, 0x45, 0x50, 0x01, 0x01});
    AnswerScript script;
    script.respond = [&engine](const Octets& d) {
        return std::vector<Octets>{Planter(), PastItsEnd(ReadV3Fields(d).msg_id),
                                   V3DeviceAnswer(d, engine, "Velloc past the end")};
    };
    FakeAgent agent;
    ASSERT_TRUE(agent.Start(AgentEndpoint{false, 0}));
    agent.SetScript(script);
    const std::string address = agent.Address() + ":" + std::to_string(agent.Port());
    const Discovery d = Discover({address.c_str()});
    EXPECT_EQ(d.reason, ZEPHRAN_QUERY_OK);
    ASSERT_EQ(d.found, 1);
    EXPECT_EQ(std::string(d.devices[0].address), address);
    EXPECT_EQ(d.devices[0].reason, ZEPHRAN_QUERY_OK);
    EXPECT_EQ(d.Description(0), "Velloc past the end");
    const std::vector<ReceivedRequest> got = agent.Requests();
    ASSERT_EQ(got.size(), 2u) << "the discovery and the query";
    EXPECT_EQ(ReadV3Fields(got[1].bytes).engine_id, engine);
}

} // namespace
} // namespace zephran_test
