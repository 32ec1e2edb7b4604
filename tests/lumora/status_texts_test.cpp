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
        // The cast shows CopyDeviceText an array of exactly its own capacity, while the real
        // buffer goes on for eight more bytes. A write past the end therefore lands in the 0x5A
        // filling, which the loop below checks, and not in unrelated stack memory.
        CopyDeviceText(c.input.c_str(), *reinterpret_cast<char(*)[kDeviceTextCapacity]>(device));
        EXPECT_EQ(std::string(device), c.expected);
        for (std::size_t i = kDeviceTextCapacity; i < sizeof device; ++i)
            EXPECT_EQ(device[i], 0x5A);
    }
}

// Entry i of the expected titles is compared with prefix i, so reordering kStatusTitlePrefixes
// fails here even when the bytes are right. The non-English prefixes are spelled as byte escapes,
// which keeps the comparison independent of the encoding this source is read in.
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

// The limit counts prefix and name together: 17 + 242, 21 + 238 and 18 + 241 all come to 259
// bytes, which leaves one byte for the NUL. One more byte of name must give false and an empty
// title, not a shortened one.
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

        // Filling again wipes the title the first call composed, so the NUL found at title[0]
        // below can only come from the refused call.
        std::memset(title, 0x5A, sizeof title);
        const std::string too_long(longest[i] + 1, 'n');
        EXPECT_FALSE(ComposeStatusTitle(kStatusTitlePrefixes[i], too_long.c_str(), bounded));
        EXPECT_EQ(title[0], '\0');
        for (std::size_t k = kStatusTitleCapacity; k < sizeof title; ++k)
            EXPECT_EQ(title[k], 0x5A);
    }
}

// Stands for a single-byte code page: with it, each 5C byte counts as a real backslash.
bool NoLeadBytes(unsigned char) {
    return false;
}

// The lead bytes of code page 932 (Shift_JIS).
bool Cp932LeadByte(unsigned char byte) {
    // Bytes from A0 to DF are left out because they are no lead bytes on this code page. The 83
    // and 95 used in the cases below fall in the first range.
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

// A case with `composed` false carries an empty `expected`, since a refused line must still be
// left as an empty string.
struct CommandLineCase {
    const char* label;
    std::string path;
    std::string device;
    bool composed;
    std::string expected;
};

// Backslashes are doubled only where a quote follows them, be it one from the text or the closing
// one. In a\\"b the two become four and a fifth escapes the quote, while the one in "a\b c" stays
// single. The path is always quoted, the device text only when it is empty or holds a blank, tab
// or quote.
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
        // Without a NUL written by the call, the string built from `line` would start with this
        // filling, so the refused cases also prove that the buffer is ended.
        std::memset(line, 0x5A, sizeof line);
        EXPECT_EQ(ComposeCommandLine(c.path.c_str(), c.device.c_str(), NoLeadBytes, line),
                  c.composed);
        EXPECT_EQ(std::string(line), c.expected);
    }
}

// A lead byte takes the byte after it along, so that byte never counts as a backslash to double.
// For "a " followed by 95 5C, the closing quote comes directly after 5C under Cp932LeadByte; under
// NoLeadBytes the same 5C is doubled first. A lead byte at the very end has no partner, and the
// terminating NUL must not be taken for one.
TEST(ComposeCommandLine, DoubleByteCharactersAreNotTakenApart) {
    // 表 is 95 5C and ソ 83 5C on code page 932: their second byte is no
    // backslash there, and one on code page 1252.
    const std::string exe = "C:\\m\\s.exe";
    const std::string start = "\"" + exe + "\" ";
    const struct {
        const char* label;
        LeadByteTest lead;
        std::string device;
        std::string expected;
    } cases[] = {
        {"before the closing quote", Cp932LeadByte, "a \x95\x5C", start + "\"a \x95\x5C\""},
        {"before a quote", Cp932LeadByte, "\x95\x5C\"b", start + "\"\x95\x5C\\\"b\""},
        {"then a real backslash", Cp932LeadByte, "\x83\x5C x\\", start + "\"\x83\x5C x\\\\\""},
        {"after real backslashes", Cp932LeadByte, "\\\\\x95\x5C \"",
         start + "\"\\\\\x95\x5C \\\"\""},
        {"unquoted", Cp932LeadByte, "\x95\x5C\x95\x5C", start + "\x95\x5C\x95\x5C"},
        {"a lead byte that ends the text", Cp932LeadByte, "a \x95", start + "\"a \x95\""},
        {"single bytes elsewhere", NoLeadBytes, "a \x95\x5C", start + "\"a \x95\x5C\\\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        char line[kCommandLineCapacity];
        ASSERT_TRUE(ComposeCommandLine(exe.c_str(), c.device.c_str(), c.lead, line));
        EXPECT_EQ(std::string(line), c.expected);
    }
}

TEST(ComposeCommandLine, EveryStoredPathFitsWithAnyDeviceText) {
    // The longest path the registry value holds, with the device texts that
    // quote longest: all quotes, and all backslashes after a blank.
    const std::string path(kProgramPathMaxLength, 'p');
    // Fifteen quotes each gain a backslash, giving 30 bytes, and the enclosing pair makes 32.
    const std::string quotes(kDeviceTextCapacity - 1, '"');
    // The leading blank is what forces quoting; backslashes alone would pass unchanged. Fourteen
    // of them double to 28 before the closing quote, so with the blank and the pair this comes to
    // 31 bytes.
    const std::string backslashes = " " + std::string(kDeviceTextCapacity - 2, '\\');
    for (const std::string& device : {quotes, backslashes, std::string("192.0.2.100-ABC")}) {
        SCOPED_TRACE(device);
        char line[kCommandLineCapacity];
        EXPECT_TRUE(ComposeCommandLine(path.c_str(), device.c_str(), Cp932LeadByte, line));
        // The three extra bytes are the path's two quotes and the separating blank.
        EXPECT_EQ(std::string(line).substr(0, path.size() + 3), "\"" + path + "\" ");
    }
    char line[kCommandLineCapacity];
    ASSERT_TRUE(ComposeCommandLine(path.c_str(), quotes.c_str(), NoLeadBytes, line));
    // The worst case fills the buffer exactly: path, 3 bytes around it, 32 of device text and the
    // NUL. Raising either length limit without raising kCommandLineCapacity breaks this.
    EXPECT_EQ(std::strlen(line), kCommandLineCapacity - 1);
}

TEST(ComposeCommandLine, LineThatWouldNotFitIsRefused) {
    const std::string device = "192.0.2.100-ABC";
    // Two quotes, a blank and the device text, and the longest path that
    // fits with them.
    const std::size_t longest = kCommandLineCapacity - 1 - 3 - device.size();
    char line[kCommandLineCapacity + 8];
    auto& bounded = *reinterpret_cast<char(*)[kCommandLineCapacity]>(line);

    std::memset(line, 0x5A, sizeof line);
    const std::string fits(longest, 'p');
    EXPECT_TRUE(ComposeCommandLine(fits.c_str(), device.c_str(), NoLeadBytes, bounded));
    EXPECT_EQ(std::strlen(line), kCommandLineCapacity - 1);

    std::memset(line, 0x5A, sizeof line);
    const std::string too_long(longest + 1, 'p');
    EXPECT_FALSE(ComposeCommandLine(too_long.c_str(), device.c_str(), NoLeadBytes, bounded));
    EXPECT_EQ(line[0], '\0');
    for (std::size_t k = kCommandLineCapacity; k < sizeof line; ++k)
        EXPECT_EQ(line[k], 0x5A);
}

} // namespace
