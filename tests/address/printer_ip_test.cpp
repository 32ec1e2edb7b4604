// Get_PrinterIP on names that no port key answers for: the port-name road,
// and on Windows the whole-name look-up that follows a missing key.
// ZEPHRAN_WHOLE_NAME_LOOKUP is 1 where a name without a colon is looked up
// whole (Windows from NT 5.0 on), 0 where it is refused (the port-name road).
#include "zephran/zephran.h"
#include "tests/address/expect_address.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using namespace zephran_test;

constexpr bool kWholeNameLookup = ZEPHRAN_WHOLE_NAME_LOOKUP != 0;

struct Case {
    std::string port_name;
    const char* port_road;  // answer on the port-name road, nullptr: 0
    const char* whole_road; // answer where a missing key leads to the whole-name look-up
};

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
