// The dotted-address check, the address formatting and the version table.
#include "address/printer_address.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using namespace zephran;

TEST(CheckDottedQuad, EveryRule) {
    const struct {
        const char* text;
        bool passes;
    } cases[] = {
        {"0.0.0.0", true},
        {"192.168.10.5", true},
        {"255.255.255.255", true},
        {"010.000.000.001", true},  // leading zeros are digits like any other
        {"000000000000001", false}, // 15 characters but no dot
        {"1.2.3.4", true},          // shortest
        {"1.2.3.", false},          // 6 characters
        {"1.2.3", false},           // two dots, too short
        {"1.2.3.4.5", false},       // four dots
        {"1.2.3.4.", false},        // dot at the end
        {"1..2.3.4", false},        // two dots in a row
        {".1.2.3.4", false},        // begins with a dot
        {"1.2.3.256", false},       // group above 255
        {"256.1.2.3", false},       // first group above 255
        {"1.2.3.0255", true},       // leading zero, value 255
        {"1.2.3.0256", false},      // leading zero, value 256
        {"99999999.1.2.3", false},  // a group far above 255
        {"1.2.3.4 ", false},        // a blank
        {" 1.2.3.4", false},
        {"+1.2.3.4", false}, // a sign
        {"1.2.3.-4", false},
        {"1.2.3.4a", false},
        {"1.2.3.4:x", false}, // a colon
        {"a.b.c.d.e", false},
        {"1.2.\xB3.4", false},       // a byte above 127
        {"0010.0020.0030.0", false}, // 16 characters
        {"001.002.003.004", true},   // 15 characters
        {"", false},
        {nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text == nullptr ? "(null)" : c.text);
        EXPECT_EQ(CheckDottedQuad(c.text), c.passes);
    }
}

TEST(CheckDottedQuad, ReadsNoFurtherThanTheLongestAddress) {
    // Sixteen digits and no terminator: refused without reading the 17th byte.
    char text[16];
    std::memset(text, '1', sizeof text);
    EXPECT_FALSE(CheckDottedQuad(text));
}

TEST(FormatDottedQuad, StoredOrderWithoutPaddingAndNoMoreThanSixteenBytes) {
    const struct {
        unsigned char bytes[4];
        const char* text;
    } cases[] = {
        {{127, 0, 0, 1}, "127.0.0.1"},
        {{192, 0, 2, 5}, "192.0.2.5"},
        {{255, 255, 255, 255}, "255.255.255.255"},
        {{0, 0, 0, 0}, "0.0.0.0"},
    };
    for (const auto& c : cases) {
        char output[kDottedQuadCapacity + 8];
        std::memset(output, 0x5A, sizeof output);
        FormatDottedQuad(c.bytes, output);
        EXPECT_STREQ(output, c.text);
        for (std::size_t i = kDottedQuadCapacity; i < sizeof output; ++i)
            ASSERT_EQ(output[i], 0x5A) << "written past the buffer at " << i;
    }
}

TEST(PlatformVersionCode, TheTable) {
    const struct {
        unsigned long platform_id, major, minor;
        int code;
        bool keeps_ports;
        const char* release;
    } cases[] = {
        {1, 4, 0, 1, false, "Windows 95"},
        {1, 4, 10, 2, false, "Windows 98"},
        {1, 4, 90, 3, false, "Windows Me"},
        {1, 4, 1, 0, false, "9x, other minor"},
        {1, 5, 0, 0, false, "9x, major 5"},
        {1, 3, 10, 0, false, "9x, major 3"},
        {2, 3, 51, 4, false, "NT 3.51"},
        {2, 4, 0, 4, false, "NT 4.0"},
        {2, 0, 0, 4, false, "NT major 0"},
        {2, 5, 0, 5, true, "Windows 2000"},
        {2, 5, 1, 6, true, "Windows XP"},
        {2, 5, 2, 7, true, "XP x64, Server 2003"},
        {2, 5, 3, 0, true, "NT 5.3"},
        {2, 6, 0, 0, true, "Vista"},
        {2, 6, 1, 0, true, "Windows 7"},
        {2, 6, 2, 0, true, "Windows 8 and later, without a manifest"},
        {2, 10, 0, 0, true, "Windows 10"},
        {0, 4, 0, 0, false, "Win32s"},
        {3, 5, 1, 0, false, "Windows CE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.release);
        const PlatformVersion version{c.platform_id, c.major, c.minor};
        EXPECT_EQ(PlatformVersionCode(version), c.code);
        EXPECT_EQ(KeepsStandardTcpIpPorts(version), c.keeps_ports);
    }
}

} // namespace
