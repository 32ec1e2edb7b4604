// How answer octets become numbers.
#include "snmp/integer_value.h"

#include <gtest/gtest.h>

#include <vector>

using zephran::ReadIntegerValue;

// The first octet's top bit gives the sign, however few octets there are: FF 7F is 65407 - 65536 =
// -129, while 00 80 is 128. A fifth octet is accepted only if the value still fits 32 bits. Empty
// input and values out of range give 0, so a caller cannot tell them from a real zero.
TEST(ReadIntegerValue, ReadsBigEndianTwosComplementSignExtended) {
    struct Case {
        std::vector<std::uint8_t> octets;
        std::int32_t expected;
    };
    const Case cases[] = {
        {{0x03}, 3},
        {{0x00, 0x00, 0x00, 0x03}, 3},
        {{0x0B, 0xB8}, 3000},
        {{0x00, 0x02, 0x00, 0x00}, 131072},
        {{0xFF, 0xFF, 0xFF, 0xFE}, -2},
        {{0xFF, 0xFF, 0xFF, 0xFF}, -1},
        {{0xFF}, -1},
        {{0x80}, -128},
        {{0x00, 0x80}, 128},
        {{0xFF, 0x7F}, -129},
        {{0x7F, 0xFF, 0xFF, 0xFF}, 2147483647},
        {{0x80, 0x00, 0x00, 0x00}, -2147483647 - 1},
        // Redundant sign octets in front of a 32-bit value.
        {{0x00, 0x00, 0x00, 0x00, 0x03}, 3},
        {{0x00, 0x7F, 0xFF, 0xFF, 0xFF}, 2147483647},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFE}, -2},
        // Values that do not fit 32 bits are no usable number.
        {{0x00, 0x80, 0x00, 0x00, 0x00}, 0},
        {{0x01, 0x00, 0x00, 0x00, 0x00}, 0},
        {{0xFF, 0x7F, 0xFF, 0xFF, 0xFF}, 0},
        {{}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.octets));
        // The length parameter is signed and 16 bits wide, hence the cast; for the empty case the
        // pointer may be null.
        EXPECT_EQ(ReadIntegerValue(c.octets.data(), static_cast<std::int16_t>(c.octets.size())),
                  c.expected);
    }
}
