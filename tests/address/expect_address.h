// What the Get_PrinterIP tests share: the caller's buffer, poisoned, and the
// check that it is written exactly on success and not at all on failure.
#ifndef ZEPHRAN_TESTS_EXPECT_ADDRESS_H
#define ZEPHRAN_TESTS_EXPECT_ADDRESS_H

#include "zephran/zephran.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace zephran_test {

inline constexpr std::size_t kAddressBuffer = 256;
inline constexpr char kUntouched = 0x5A;

// Names that are not on this machine go to the resolver; only inside the
// private network namespace can it not ask anyone else.
inline void RequireIsolatedNetwork() {
    const char* netns = std::getenv("ZEPHRAN_IN_NETNS");
    ASSERT_TRUE(netns != nullptr && std::strcmp(netns, "1") == 0)
        << "run inside scripts/in-netns: these look-ups must not leave the machine";
}

// `expected` nullptr: result 0 and the buffer untouched.
inline void ExpectAnswer(const std::string& port_name, const char* expected) {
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

} // namespace zephran_test

#endif
