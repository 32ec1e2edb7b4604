// The tool's merge of targets on their resolved form: texts of one device
// keep their rows but share one request; a block's address goes to the
// named text that stands for it.
#include "tools/zephran/targets.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace zephran_tool;

namespace {

struct MergeCase {
    const char* what;
    std::vector<std::string> given;
    std::vector<std::string> kept;
    std::vector<std::size_t> kept_groups;
    std::vector<std::vector<std::size_t>> also_in;
    std::vector<std::pair<std::size_t, std::size_t>> shared; // (row, row asked for it)
};

TEST(ToolTargets, TextsOfOneResolvedFormKeepTheirRowsAndShareOneRequest) {
    const MergeCase cases[] = {
        {"an IPv4 address with its port and mapped",
         {"192.0.2.5", "192.0.2.5:161", "::ffff:192.0.2.5"},
         {"192.0.2.5", "192.0.2.5:161", "::ffff:192.0.2.5"},
         {0, 1, 2},
         {{}, {}, {}},
         {{1, 0}, {2, 0}}},
        {"IPv6 loopback three ways, and on another port",
         {"::1", "[::1]:1161", "[::1]", "[::1]:161"},
         {"::1", "[::1]:1161", "[::1]", "[::1]:161"},
         {0, 1, 2, 3},
         {{}, {}, {}, {}},
         {{2, 0}, {3, 0}}},
        {"a text given twice beside another of its form",
         {"192.0.2.5", "192.0.2.5:161", "192.0.2.5"},
         {"192.0.2.5", "192.0.2.5:161"},
         {0, 1},
         {{2}, {}},
         {{1, 0}}},
        {"a block's address named mapped after it",
         {"192.0.2.8/30", "::ffff:192.0.2.10"},
         {"192.0.2.9", "::ffff:192.0.2.10"},
         {0, 1},
         {{}, {0}},
         {}},
        {"a block's address named with its port before it",
         {"192.0.2.10:161", "192.0.2.8/30"},
         {"192.0.2.10:161", "192.0.2.9"},
         {0, 1},
         {{1}, {}},
         {}},
        {"a block's address named two ways after it",
         {"192.0.2.8/30", "192.0.2.9:161", "[::ffff:192.0.2.9]"},
         {"192.0.2.10", "192.0.2.9:161", "[::ffff:192.0.2.9]"},
         {0, 1, 2},
         {{}, {0}, {}},
         {{2, 1}}},
        {"another port is another device",
         {"192.0.2.5:1161", "::ffff:192.0.2.5", "[::ffff:192.0.2.5]:1161"},
         {"192.0.2.5:1161", "::ffff:192.0.2.5", "[::ffff:192.0.2.5]:1161"},
         {0, 1, 2},
         {{}, {}, {}},
         {{2, 0}}},
        {"texts that do not resolve merge with nothing",
         {"no-such-printer.invalid", "no-such-printer.invalid:161", "[::1"},
         {"no-such-printer.invalid", "no-such-printer.invalid:161", "[::1"},
         {0, 1, 2},
         {{}, {}, {}},
         {}},
    };
    for (const MergeCase& c : cases) {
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
        std::vector<std::pair<std::size_t, std::size_t>> shared;
        for (const SharedTarget& s : list.shared)
            shared.emplace_back(s.row, s.asked);
        EXPECT_EQ(shared, c.shared);
    }
}

} // namespace
