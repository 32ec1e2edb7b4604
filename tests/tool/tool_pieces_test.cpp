// The tool's own pieces that the golden tests reach only in part: how device
// octets are shown, and how targets expand.
#include "tools/zephran/json.h"
#include "tools/zephran/targets.h"
#include "tools/zephran/text.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace zephran_tool;

namespace {

// Checks how raw device octets become terminal text and JSON strings, and how target texts expand
// into a list of addresses. Each row of the first table pairs some octets with both renderings.
// The target tests pass text to AddTarget or AddTargetList and then look at the resulting
// addresses in order and at the group each belongs to, one group for each target given. Removing
// duplicates is a separate step, run once all targets have been added.
struct Shown {
    std::string octets;
    std::string terminal;
    std::string json;
};

const Shown kShown[] = {
    {"plain", "plain", "\"plain\""},
    {"caf\xc3\xa9", "caf\xc3\xa9", "\"caf\xc3\xa9\""},
    {"caf\xe9", "caf\\xe9", "\"caf\\u00e9\""},
    {"\x1b[2J", "\\x1b[2J", "\"\\u001b[2J\""},
    {"a\x7f", "a\\x7f", "\"a\\u007f\""},
    {"PRN\\queue", "PRN\\queue", "\"PRN\\\\queue\""},
    {"say \"hi\"\n", "say \"hi\"\\x0a", "\"say \\\"hi\\\"\\n\""},
    // C1 controls, raw or as UTF-8, never reach a terminal.
    {"\x9b"
     "31m",
     "\\x9b31m", "\"\\u009b31m\""},
    {"\xc2\x9b"
     "31m",
     "\\xc2\\x9b31m", "\"\\u009b31m\""},
    // Overlong forms, surrogates, truncated sequences are not UTF-8.
    {"\xc0\xaf", "\\xc0\\xaf", "\"\\u00c0\\u00af\""},
    {"\xed\xa0\x80", "\\xed\\xa0\\x80", "\"\\u00ed\\u00a0\\u0080\""},
    {"\xe2\x80", "\\xe2\\x80", "\"\\u00e2\\u0080\""},
    {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80", "\"\\u00f4\\u0090\\u0080\\u0080\""},
    {"\xf0\x9f\x96\xa8", "\xf0\x9f\x96\xa8", "\"\xf0\x9f\x96\xa8\""},
    {std::string("a\0b", 3), "a\\x00b", "\"a\\u0000b\""},
    // Line and paragraph separators: harmless on a terminal, but many JSON
    // line readers split on them.
    {"a\xe2\x80\xa8"
     "b\xe2\x80\xa9",
     "a\xe2\x80\xa8"
     "b\xe2\x80\xa9",
     "\"a\\u2028b\\u2029\""},
    // Bidirectional controls would show "Tray 1" as "1 yarT" or worse.
    {"Tray \xe2\x80\xae"
     "1",
     "Tray \\u202E1", "\"Tray \\u202e1\""},
    {"\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad", "\\u202A\\u202B\\u202C\\u202D",
     "\"\\u202a\\u202b\\u202c\\u202d\""},
    {"\xe2\x81\xa6x\xe2\x81\xa7y\xe2\x81\xa8z\xe2\x81\xa9", "\\u2066x\\u2067y\\u2068z\\u2069",
     "\"\\u2066x\\u2067y\\u2068z\\u2069\""},
    // Their neighbours are ordinary characters.
    {"\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa",
     "\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa",
     "\"\\u2029\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa\""},
};

TEST(ToolText, DeviceOctetsAreShownSafely) {
    for (const Shown& c : kShown) {
        // The failure message shows the octets in hex, which keeps raw control characters out of
        // the test's own output.
        EXPECT_EQ(TerminalText(c.octets), c.terminal) << HexOctets(c.octets);
        EXPECT_EQ(JsonQuote(c.octets), c.json) << HexOctets(c.octets);
    }
    // The length is given because the first octet is zero, and a plain C string would end there.
    EXPECT_EQ(HexOctets(std::string("\x00\x9b\xff", 3)), "009bff");
}

struct Block {
    const char* text;
    std::size_t count;
    const char* first;
    const char* last;
};

TEST(ToolTargets, BlocksLeaveOutNetworkAndBroadcast) {
    const Block kBlocks[] = {
        {"192.0.2.0/24", 254, "192.0.2.1", "192.0.2.254"},
        {"192.0.2.77/24", 254, "192.0.2.1", "192.0.2.254"}, // host bits set
        {"192.0.2.64/26", 62, "192.0.2.65", "192.0.2.126"},
        {"192.0.2.8/30", 2, "192.0.2.9", "192.0.2.10"},
        {"192.0.2.8/31", 2, "192.0.2.8", "192.0.2.9"},
        {"192.0.2.8/32", 1, "192.0.2.8", "192.0.2.8"},
        {"10.1.0.0/16", 65534, "10.1.0.1", "10.1.255.254"},
        {"255.255.255.252/30", 2, "255.255.255.253", "255.255.255.254"},
    };
    for (const Block& b : kBlocks) {
        TargetList list;
        std::string error;
        // These two checks stop the test on failure, because front() and back() below must not be
        // called on an empty list.
        ASSERT_TRUE(AddTarget(b.text, list, error)) << b.text << ": " << error;
        ASSERT_EQ(list.targets.size(), b.count) << b.text;
        EXPECT_EQ(list.targets.front().address, b.first) << b.text;
        EXPECT_EQ(list.targets.back().address, b.last) << b.text;
        ASSERT_EQ(list.groups.size(), 1u);
        EXPECT_TRUE(list.groups[0].range);
    }
}

TEST(ToolTargets, WrongBlocksAreRefused) {
    for (const char* text :
         {"10.0.0.0/15", "10.0.0.0/0", "10.0.0.0/33", "10.0.0/24", "10.0.0.256/24", "10.0.0.0/",
          "10.0.0.0/x", "/24", "::1/128", "10.0.0.0/24/1", "10.0.0.0/+24", "1.2.3.4.5/24"}) {
        TargetList list;
        std::string error;
        EXPECT_FALSE(AddTarget(text, list, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
        EXPECT_TRUE(list.targets.empty()) << text;
    }
}

TEST(ToolTargets, AddressCountIsWhatAddTargetAdds) {
    for (const char* text : {"192.0.2.5", "printer-a:1161", "10.0.0.0/16", "10.1.2.3/24",
                             "10.0.0.0/30", "10.0.0.0/31", "10.0.0.7/32", "10.0.0.0/15", "x/y"}) {
        TargetList list;
        std::string error;
        AddTarget(text, list, error);
        EXPECT_EQ(AddressCount(text), list.targets.size()) << text;
    }
    EXPECT_EQ(AddressCount("10.0.0.0/16"), 65534u);
}

// A list is cut at the line that would pass the most a sweep takes: that
// line is the error, and nothing of it is added.
TEST(ToolTargets, AListPastTheMostTargetsIsRefusedAtItsLine) {
    std::string text;
    for (int i = 0; i < 16; ++i)
        text += "10." + std::to_string(i) + ".0.0/16\n";
    const std::size_t room = kMostTargets - 16 * 65534;
    for (std::size_t i = 0; i < room; ++i)
        text += "192.0.2." + std::to_string(i + 1) + "\n";
    text += "192.0.2.200\n";
    std::istringstream in(text);
    TargetList list;
    std::string error;
    EXPECT_FALSE(AddTargetList(in, "list", list, error));
    EXPECT_EQ(error, "list:" + std::to_string(16 + room + 1) +
                         ": \"192.0.2.200\" makes more than 1048576 addresses, the most one run "
                         "takes");
    EXPECT_EQ(list.targets.size(), kMostTargets);
    EXPECT_FALSE(AddTarget("10.20.0.0/16", list, error));
    EXPECT_EQ(list.targets.size(), kMostTargets);
}

TEST(ToolTargets, ListsKeepOrderAndSkipComments) {
    // Packs the awkward lines together: a comment, blank lines, an indented name with a trailing
    // comment and a carriage return, a line holding only a tab, and a comment that follows a name
    // without a space.
    std::istringstream in("# floor 2\n\n  printer-a   # by the door\r\n192.0.2.8/31\n\t\n"
                          "printer-b#no space\n");
    TargetList list;
    std::string error;
    ASSERT_TRUE(AddTargetList(in, "list", list, error)) << error;
    ASSERT_EQ(list.targets.size(), 4u);
    EXPECT_EQ(list.targets[0].address, "printer-a");
    EXPECT_EQ(list.targets[1].address, "192.0.2.8");
    EXPECT_EQ(list.targets[2].address, "192.0.2.9");
    EXPECT_EQ(list.targets[3].address, "printer-b");
    // Groups count the entries, not the addresses: the /31 yields two targets but one group, so
    // targets[2], its second address, is still in group 1.
    ASSERT_EQ(list.groups.size(), 3u);
    EXPECT_FALSE(list.groups[0].range);
    EXPECT_TRUE(list.groups[1].range);
    EXPECT_EQ(list.targets[2].group, 1u);

    std::istringstream bad("printer-a\n\n10.0.0.0/8\n");
    EXPECT_FALSE(AddTargetList(bad, "list", list, error));
    EXPECT_EQ(error, "list:3: \"10.0.0.0/8\" is larger than /16");
}

// Each row: the targets as given, then what is asked, in order, with the
// group each kept one reports under and the other groups it stands for.
struct DuplicateCase {
    const char* what;
    std::vector<std::string> given;
    std::vector<std::string> kept;
    std::vector<std::size_t> kept_groups;
    std::vector<std::vector<std::size_t>> also_in;
};

TEST(ToolTargets, ATargetGivenTwiceIsAskedOnceWhereItIsFirstNamed) {
    const DuplicateCase cases[] = {
        {"named twice",
         {"192.0.2.5", "printer", "192.0.2.5"},
         {"192.0.2.5", "printer"},
         {0, 1},
         {{2}, {}}},
        {"a named address inside a block given before it",
         {"192.0.2.8/30", "192.0.2.10"},
         {"192.0.2.9", "192.0.2.10"},
         {0, 1},
         {{}, {0}}},
        {"a named address before a block that covers it",
         {"192.0.2.10", "192.0.2.8/30"},
         {"192.0.2.10", "192.0.2.9"},
         {0, 1},
         {{1}, {}}},
        {"two blocks that overlap",
         {"192.0.2.8/31", "192.0.2.9/32"},
         {"192.0.2.8", "192.0.2.9"},
         {0, 0},
         {{}, {1}}},
        {"a named address between two copies of the block that covers it",
         {"192.0.2.8/30", "192.0.2.10", "192.0.2.8/30"},
         {"192.0.2.9", "192.0.2.10"},
         {0, 1},
         {{2}, {0, 2}}},
        {"a block named twice, then its address",
         {"192.0.2.9/32", "192.0.2.9/32", "192.0.2.9"},
         {"192.0.2.9"},
         {2},
         {{1, 0}}},
    };
    for (const DuplicateCase& c : cases) {
        SCOPED_TRACE(c.what);
        TargetList list;
        std::string error;
        for (const std::string& t : c.given)
            ASSERT_TRUE(AddTarget(t, list, error)) << error;
        RemoveDuplicateTargets(list);
        ASSERT_EQ(list.targets.size(), c.kept.size());
        for (std::size_t i = 0; i < c.kept.size(); ++i) {
            EXPECT_EQ(list.targets[i].address, c.kept[i]);
            EXPECT_EQ(list.targets[i].group, c.kept_groups[i]);
            EXPECT_EQ(list.targets[i].also_in, c.also_in[i]);
        }
    }
}

} // namespace
