// Get_PrinterIP on names that no port key answers for: the port-name road,
// and on Windows the whole-name look-up that follows a missing key.
// ZEPHRAN_WHOLE_NAME_LOOKUP is 1 where a name without a colon is looked up
// whole (Windows from NT 5.0 on), 0 where it is refused (the port-name road).
#include "zephran/zephran.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr bool kWholeNameLookup = ZEPHRAN_WHOLE_NAME_LOOKUP != 0;
constexpr std::size_t kAddressBuffer = 256;
constexpr char kUntouched = 0x5A;

// Names that are not on this machine go to the resolver; only inside the
// private network namespace can it not ask anyone else.
void RequireIsolatedNetwork() {
    const char* netns = std::getenv("ZEPHRAN_IN_NETNS");
    ASSERT_TRUE(netns != nullptr && std::strcmp(netns, "1") == 0)
        << "run inside scripts/in-netns: these look-ups must not leave the machine";
}

struct Case {
    std::string port_name;
    const char* port_road;  // answer on the port-name road, nullptr: 0
    const char* whole_road; // answer where a missing key leads to the whole-name look-up
};

void ExpectAnswer(const std::string& port_name, const char* expected) {
    char address[kAddressBuffer + 16];
    std::memset(address, kUntouched, sizeof address);
    const int result = Get_PrinterIP(port_name.c_str(), address);
    if (expected == nullptr) {
        EXPECT_EQ(result, 0);
        for (std::size_t i = 0; i < sizeof address; ++i)
            ASSERT_EQ(address[i], kUntouched) << "buffer written at " << i << " on failure";
        return;
    }
    ASSERT_EQ(result, 1);
    EXPECT_STREQ(address, expected);
    for (std::size_t i = std::strlen(expected) + 1; i < sizeof address; ++i)
        ASSERT_EQ(address[i], kUntouched) << "written past the answer at " << i;
}

TEST(GetPrinterIP, PortNamesWithoutAKey) {
    ASSERT_NO_FATAL_FAILURE(RequireIsolatedNetwork());
    // 255 characters: a dotted host and a queue name filling the rest.
    const std::string k255 = "127.0.0.3:" + std::string(255 - 10, 'q');
    const std::string k256 = "127.0.0.3:" + std::string(256 - 10, 'q');
    const Case cases[] = {
        {"192.168.10.5:queue", "192.168.10.5", "192.168.10.5"},
        {"010.000.000.001:x", "010.000.000.001", "010.000.000.001"},
        {"localhost:q", "127.0.0.1", "127.0.0.1"},
        {"127.0.0.1:", "127.0.0.1", "127.0.0.1"},
        {"1.2.3.4:a:b", "1.2.3.4", "1.2.3.4"}, // only the first colon counts
        {"1.2.3.256:x", nullptr, nullptr},     // not dotted, and no host of that name
        {":localhost", nullptr, nullptr},      // an empty host part
        {"a:b", nullptr, nullptr},             // shortest accepted; no host "a"
        {"a:", nullptr, nullptr},              // too short
        {"7:x", "0.0.0.7", "0.0.0.7"},         // shortest accepted: "7" resolves as a number
        {"7:", nullptr, nullptr},              // too short, although "7" would resolve
        {"", nullptr, nullptr},
        {"192.168.10.5", nullptr, "192.168.10.5"},
        {"localhost", nullptr, "127.0.0.1"},
        {"IP_127.0.0.1", nullptr, nullptr},
        {k255, "127.0.0.3", "127.0.0.3"},
        {k256, nullptr, nullptr},
        {std::string(1000, 'x') + ":", nullptr, nullptr},
        {std::string(1000, 'x'), nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("\"" + c.port_name.substr(0, 40) + "\" (" +
                     std::to_string(c.port_name.size()) + " characters)");
        ExpectAnswer(c.port_name, kWholeNameLookup ? c.whole_road : c.port_road);
    }
}

TEST(GetPrinterIP, NullArgumentsGiveZero) {
    char address[kAddressBuffer];
    std::memset(address, kUntouched, sizeof address);
    EXPECT_EQ(Get_PrinterIP(nullptr, address), 0);
    for (char c : address)
        ASSERT_EQ(c, kUntouched);
    EXPECT_EQ(Get_PrinterIP("192.168.10.5:queue", nullptr), 0);
}

} // namespace
