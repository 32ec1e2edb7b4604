// DiscoverDevices on the LAN that tests/e2e/lan-fixture builds inside the
// test's namespace: devices 192.0.2.2 .. 192.0.2.(N+1) behind a bridge, the
// last one answering with another community, the one before it silent.
#include "support/fake_agent.h"
#include "zephran/zephran.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace zephran_test {
namespace {

constexpr std::uint32_t kStride = ZEPHRAN_MAX_ANSWER_SIZE;
constexpr char kBroadcast[] = "192.0.2.255";
constexpr char kBridge[] = "zlan0";

struct Discovery {
    int found = -1;
    int reason = -1;
    std::vector<ZephranFoundDevice> devices;
    std::vector<char> descriptions;

    std::string Description(std::size_t k) const {
        return std::string(descriptions.data() + k * kStride, devices[k].description_length);
    }
};

Discovery Discover(const std::vector<const char*>& named, std::uint32_t capacity = 64) {
    Discovery d;
    d.devices.resize(capacity);
    d.descriptions.assign(std::size_t{capacity} * kStride, '\0');
    d.found = DiscoverDevices(named.data(), static_cast<std::uint32_t>(named.size()), 1000,
                              d.devices.data(), capacity, d.descriptions.data(), kStride);
    d.reason = GetLastQueryError(nullptr);
    return d;
}

class LanDiscovery : public ::testing::Test {
protected:
    void SetUp() override {
        const std::optional<std::string> n = ReadEnvironmentVariable("ZEPHRAN_LAN_DEVICES");
        ASSERT_TRUE(n.has_value()) << "ZEPHRAN_LAN_DEVICES is not set: the LAN fixture did not run";
        count_ = std::atoi(n->c_str());
        ASSERT_GE(count_, 3);
        // Every device but the silent one and the one of another community.
        for (int k = 2; k <= count_ - 1; ++k)
            expected_.push_back("192.0.2." + std::to_string(k));
    }

    void ExpectEveryDevice(const Discovery& d) const {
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
    const Discovery d = Discover({kBroadcast, kBridge});
    ExpectEveryDevice(d);
}

TEST_F(LanDiscovery, MoreDevicesThanRoomKeepsTheRoomAndSaysSo) {
    const Discovery d = Discover({kBroadcast}, 3);
    EXPECT_EQ(d.found, 3);
    EXPECT_EQ(d.reason, ZEPHRAN_QUERY_BUFFER_TOO_SMALL);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(std::string(d.devices[k].address).rfind("192.0.2.", 0), 0u);
}

TEST_F(LanDiscovery, NothingIsSentUnlessSomethingIsNamed) {
    struct Case {
        const char* what;
        std::vector<const char*> named;
        int reason;
    };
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
    EXPECT_EQ(result.reason, ZEPHRAN_QUERY_SEND);
    EXPECT_EQ(result.requests_sent, 0);
}

TEST_F(LanDiscovery, ASweepOfTheBlockFindsWhatDiscoveryFinds) {
    std::vector<std::string> block;
    for (int k = 1; k <= 254; ++k)
        block.push_back("192.0.2." + std::to_string(k));
    std::vector<const char*> texts;
    for (const std::string& t : block)
        texts.push_back(t.c_str());
    std::vector<ZephranSweepResult> results(block.size());
    std::vector<char> slots(block.size() * kStride);
    const int answered = SweepSysDescr(texts.data(), static_cast<std::uint32_t>(texts.size()),
                                       20000, 1000, 0, results.data(), slots.data(), kStride);
    EXPECT_EQ(answered, static_cast<int>(expected_.size()));
    std::vector<std::string> found;
    for (std::size_t i = 0; i < block.size(); ++i) {
        if (results[i].answered == 1)
            found.push_back(block[i]);
    }
    EXPECT_EQ(found, expected_);
    // The device of another community is there, but no answer of ours.
    EXPECT_EQ(results[static_cast<std::size_t>(count_)].reason, ZEPHRAN_QUERY_COMMUNITY);
}

} // namespace
} // namespace zephran_test
