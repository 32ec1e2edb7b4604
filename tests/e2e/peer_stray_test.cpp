// A stray GetResponse from another address, sent by a separate process just
// before the device's own answer (see stray-agent), must not be taken.
#include "support/fake_agent.h"
#include "zephran/zephran.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace zephran_test {
namespace {

TEST(StrayPeer, TheDevicesAnswerIsTakenAndTheStrayIgnored) {
    const std::optional<std::string> device = ReadEnvironmentVariable("ZEPHRAN_STRAY_PEER");
    ASSERT_TRUE(device.has_value() && !device->empty())
        << "ZEPHRAN_STRAY_PEER is not set: run through ctest, which starts the agent first";
    ScopedEnvironmentVariable no_community{"ZEPHRAN_SNMP_COMMUNITY", std::nullopt};

    std::array<char, 64> text{};
    short length = -1;
    ASSERT_EQ(GetSysDescr(device->c_str(), text.size(), text.data(), &length), 1);
    EXPECT_EQ(std::string(text.data(), static_cast<std::size_t>(length)), "answer from the device");
}

} // namespace
} // namespace zephran_test
