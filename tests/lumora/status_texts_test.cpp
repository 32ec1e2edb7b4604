// The device text, the window titles and the status monitor's command line.
#include "status_texts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(CopyDeviceText, KeepsAtMostFifteenBytes) {
    const struct {
        std::string input;
        std::string expected;
    } cases[] = {
        {"192.0.2.7", "192.0.2.7"},
        {"", ""},
        {"255.255.255.255", "255.255.255.255"},
        {"192.0.2.7-ABCDEFGHIJ", "192.0.2.7-ABCDE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        char device[kDeviceTextCapacity + 8];
        std::memset(device, 0x5A, sizeof device);
        CopyDeviceText(c.input.c_str(), *reinterpret_cast<char(*)[kDeviceTextCapacity]>(device));
        EXPECT_EQ(std::string(device), c.expected);
        for (std::size_t i = kDeviceTextCapacity; i < sizeof device; ++i)
            EXPECT_EQ(device[i], 0x5A);
    }
}

TEST(ComposeStatusTitle, PrefixBytesInSearchOrder) {
    const std::string expected[kStatusTitleCount] = {
        "Status Monitor - Office",
        "\x83\x58\x83\x65\x81\x5B\x83\x5E\x83\x58\x83\x82\x83\x6A\x83\x5E\x81\x5B\x20\x2D\x20"
        "Office",
        "\x4D\x6F\x6E\x69\x74\x65\x75\x72\x20\x64\x27\xE9\x74\x61\x74\x20\x2D\x20"
        "Office",
    };
    for (std::size_t i = 0; i < kStatusTitleCount; ++i) {
        SCOPED_TRACE(i);
        char title[kStatusTitleCapacity];
        ASSERT_TRUE(ComposeStatusTitle(kStatusTitlePrefixes[i], "Office", title));
        EXPECT_EQ(std::string(title), expected[i]);
    }
}

TEST(ComposeStatusTitle, TitleThatWouldPass259BytesIsRefused) {
    // Prefixes of 17, 21 and 18 bytes: the longest name that fits each.
    const std::size_t longest[kStatusTitleCount] = {242, 238, 241};
    for (std::size_t i = 0; i < kStatusTitleCount; ++i) {
        SCOPED_TRACE(i);
        char title[kStatusTitleCapacity + 8];
        auto& bounded = *reinterpret_cast<char(*)[kStatusTitleCapacity]>(title);

        std::memset(title, 0x5A, sizeof title);
        const std::string fits(longest[i], 'n');
        EXPECT_TRUE(ComposeStatusTitle(kStatusTitlePrefixes[i], fits.c_str(), bounded));
        EXPECT_EQ(std::strlen(title), kStatusTitleCapacity - 1);

        std::memset(title, 0x5A, sizeof title);
        const std::string too_long(longest[i] + 1, 'n');
        EXPECT_FALSE(ComposeStatusTitle(kStatusTitlePrefixes[i], too_long.c_str(), bounded));
        EXPECT_EQ(title[0], '\0');
        for (std::size_t k = kStatusTitleCapacity; k < sizeof title; ++k)
            EXPECT_EQ(title[k], 0x5A);
    }
}

struct CommandLineCase {
    const char* label;
    std::string path;
    std::string device;
    bool composed;
    std::string expected;
};

TEST(ComposeCommandLine, QuotesPathAndDeviceText) {
    const std::string exe = "C:\\Program Files\\Brivane\\MfpStats.exe";
    const CommandLineCase cases[] = {
        {"plain address unchanged", exe, "192.0.2.7", true, "\"" + exe + "\" 192.0.2.7"},
        {"path without blanks quoted too", "C:\\m\\s.exe", "192.0.2.7", true,
         "\"C:\\m\\s.exe\" 192.0.2.7"},
        {"quoted path kept as stored", "\"" + exe + "\"", "192.0.2.7", true,
         "\"" + exe + "\" 192.0.2.7"},
        {"blank", exe, "Office 2", true, "\"" + exe + "\" \"Office 2\""},
        {"tab", exe, "a\tb", true, "\"" + exe + "\" \"a\tb\""},
        {"quote", exe, "a\"b", true, "\"" + exe + "\" \"a\\\"b\""},
        {"backslashes before a quote are doubled", exe, "a\\\\\"b", true,
         "\"" + exe + "\" \"a\\\\\\\\\\\"b\""},
        {"backslashes elsewhere are literal", exe, "a\\b c", true, "\"" + exe + "\" \"a\\b c\""},
        {"trailing backslash before the closing quote", exe, "a b\\", true,
         "\"" + exe + "\" \"a b\\\\\""},
        {"backslash without blanks unchanged", exe, "a\\b", true, "\"" + exe + "\" a\\b"},
        {"empty device text is one empty argument", exe, "", true, "\"" + exe + "\" \"\""},
        {"empty path", "", "192.0.2.7", false, ""},
        {"quote inside the path", "C:\\a\"b.exe", "192.0.2.7", false, ""},
        {"path quoted only at its start", "\"C:\\a b.exe", "192.0.2.7", false, ""},
        {"path of two quoted parts", "\"C:\\a\" \"b.exe\"", "192.0.2.7", false, ""},
        {"path of a lone quote pair", "\"\"", "192.0.2.7", false, ""},
    };
    for (const CommandLineCase& c : cases) {
        SCOPED_TRACE(c.label);
        char line[kCommandLineCapacity];
        std::memset(line, 0x5A, sizeof line);
        EXPECT_EQ(ComposeCommandLine(c.path.c_str(), c.device.c_str(), line), c.composed);
        EXPECT_EQ(std::string(line), c.expected);
    }
}

TEST(ComposeCommandLine, LineThatWouldPass259CharactersIsRefused) {
    // Two quotes, a blank and a 15-character text leave 241 for the path.
    const std::string device = "192.0.2.100-ABC";
    // a "b" goes on as "a \"b\"": nine characters for five.
    const std::string quoted_device = "\"a \\\"b\\\"\"";
    const struct {
        std::string device;
        std::size_t longest_path;
    } cases[] = {
        {device, kCommandLineCapacity - 1 - 3 - device.size()},
        {"a \"b\"", kCommandLineCapacity - 1 - 3 - quoted_device.size()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        char line[kCommandLineCapacity + 8];
        auto& bounded = *reinterpret_cast<char(*)[kCommandLineCapacity]>(line);

        std::memset(line, 0x5A, sizeof line);
        const std::string fits(c.longest_path, 'p');
        EXPECT_TRUE(ComposeCommandLine(fits.c_str(), c.device.c_str(), bounded));
        EXPECT_EQ(std::strlen(line), kCommandLineCapacity - 1);

        std::memset(line, 0x5A, sizeof line);
        const std::string too_long(c.longest_path + 1, 'p');
        EXPECT_FALSE(ComposeCommandLine(too_long.c_str(), c.device.c_str(), bounded));
        EXPECT_EQ(line[0], '\0');
        for (std::size_t k = kCommandLineCapacity; k < sizeof line; ++k)
            EXPECT_EQ(line[k], 0x5A);
    }
}

} // namespace
