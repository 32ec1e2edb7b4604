// Splitting MFP list entries and walking the "Devices" section.
#include "mfp_entry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The section as the platform's reader delivers it: entries each ended by a
// NUL, one more NUL after the last, and a count without that last NUL.
struct Section {
    std::string bytes;
    explicit Section(const std::vector<std::string>& entries) {
        for (const std::string& e : entries) {
            bytes += e;
            bytes += '\0';
        }
    }
    std::size_t count() const { return bytes.size(); }
};

int ByteCompare(const char* a, const char* b) {
    return std::strcmp(a, b);
}

// Runs the walk with buffers of exactly their stated sizes, each followed by
// guard bytes that must survive.
struct WalkResult {
    int found;
    std::string name;
    bool guards_intact;
};

WalkResult Walk(const Section& section, const std::string& device, std::size_t count) {
    constexpr char kGuard = 0x5A;
    constexpr std::size_t kGuardSize = 64;
    std::vector<char> entry(kMfpEntryCapacity + kGuardSize, kGuard);
    std::vector<char> name(kMfpNameCapacity + kGuardSize, kGuard);
    std::string bytes = section.bytes + '\0';
    const int found =
        FindMfpName(bytes.data(), count, device.c_str(), ByteCompare, entry.data(), name.data());
    bool intact = true;
    for (std::size_t i = 0; i < kGuardSize; ++i)
        intact = intact && entry[kMfpEntryCapacity + i] == kGuard &&
                 name[kMfpNameCapacity + i] == kGuard;
    return {found, std::string(name.data()), intact};
}

struct LookupCase {
    const char* label;
    std::vector<std::string> entries;
    std::string device;
    int expected;
    std::string expected_name;
};

TEST(FindMfpName, EntriesOfTheList) {
    const std::string long_name_255(255, 'N');
    const std::string long_name_256(256, 'N');
    const std::string field_255(255, 'f');
    const std::string field_256(256, 'f');
    // Entries of 1,023 and 1,024 characters whose third field is their last.
    const std::string tail = ",b,192.0.2.7";
    const std::string entry_1023 = "Edge=" + std::string(1023 - 5 - tail.size(), 'a') + tail;
    const std::string entry_1024 = "Edge=" + std::string(1024 - 5 - tail.size(), 'a') + tail;
    const LookupCase cases[] = {
        {"usual entry", {"Office=a,b,192.0.2.7,d"}, "192.0.2.7", 1, "Office"},
        {"comparison is case-sensitive", {"Office=a,b,ABC,d"}, "abc", 0, ""},
        {"third field is the last field", {"Office=a,b,192.0.2.7"}, "192.0.2.7", 1, "Office"},
        {"empty third field matches the empty text", {"Office=a,b,,d"}, "", 1, "Office"},
        {"empty third field matches nothing else", {"Office=a,b,,d"}, "d", 0, ""},
        {"one comma: third field empty", {"Office=a,b"}, "", 1, "Office"},
        {"one comma: second value is not the third", {"Office=a,b"}, "b", 0, ""},
        {"no comma: third field empty", {"Office=a"}, "", 1, "Office"},
        {"commas in the name count", {"A,B=one,two,three"}, "two", 1, "A,B"},
        {"commas in the name shift the fields", {"A,B=one,two,three"}, "three", 0, ""},
        {"later = signs are ordinary", {"Office=a=b,c,x=y,z"}, "x=y", 1, "Office"},
        {"blanks are not trimmed", {"Office = a, b, 192.0.2.7"}, "192.0.2.7", 0, ""},
        {"blanks belong to the parts", {"Office = a, b, 192.0.2.7"}, " 192.0.2.7", 1, "Office "},
        {"first of two matches wins",
         {"First=a,b,192.0.2.7", "Second=c,d,192.0.2.7"},
         "192.0.2.7",
         1,
         "First"},
        {"later entry found", {"One=a,b,192.0.2.1", "Two=a,b,192.0.2.2"}, "192.0.2.2", 1, "Two"},
        {"no = at all names nothing", {"a,b,192.0.2.7,d"}, "192.0.2.7", 0, ""},
        {"= after the third comma names nothing", {"A,B,C=x,192.0.2.7"}, "x", 0, ""},
        {"an entry that names nothing is passed over",
         {"a,b,192.0.2.7", "Good=a,b,192.0.2.7"},
         "192.0.2.7",
         1,
         "Good"},
        {"name of 255 characters",
         {long_name_255 + "=a,b,192.0.2.7"},
         "192.0.2.7",
         1,
         long_name_255},
        {"name of 256 characters is passed over",
         {long_name_256 + "=a,b,192.0.2.7", "Next=a,b,192.0.2.7"},
         "192.0.2.7",
         1,
         "Next"},
        {"third field of 255 characters", {"Wide=a,b," + field_255 + ",d"}, field_255, 1, "Wide"},
        {"third field of 256 characters never matches",
         {"Wide=a,b," + field_256},
         field_256,
         0,
         ""},
        {"cut third field never matches its kept part",
         {"Wide=a,b," + field_256},
         field_256.substr(0, 255),
         0,
         ""},
        {"entry of 1,023 characters", {entry_1023}, "192.0.2.7", 1, "Edge"},
        {"entry cut inside its third field is passed over",
         {entry_1024, "Next=a,b,192.0.2.7"},
         "192.0.2.7",
         1,
         "Next"},
        {"entry cut inside its third field: kept part", {entry_1024}, "192.0.2.", 0, ""},
        {"long entry whose third field is early",
         {"Far=a,b,192.0.2.7," + std::string(3000, 'r')},
         "192.0.2.7",
         1,
         "Far"},
        {"empty section", {}, "192.0.2.7", 0, ""},
    };
    for (const LookupCase& c : cases) {
        SCOPED_TRACE(c.label);
        const Section section(c.entries);
        const WalkResult r = Walk(section, c.device, section.count());
        EXPECT_EQ(r.found, c.expected);
        EXPECT_EQ(r.name, c.expected_name);
        EXPECT_TRUE(r.guards_intact);
    }
}

TEST(FindMfpName, EntriesBeyondTheCountAreNotSeen) {
    const Section section({"First=a,b,192.0.2.1", "Second=a,b,192.0.2.2"});
    const std::size_t first_only = std::strlen("First=a,b,192.0.2.1") + 1;
    EXPECT_EQ(Walk(section, "192.0.2.2", first_only).found, 0);
    EXPECT_EQ(Walk(section, "192.0.2.1", first_only).found, 1);
    // A count that ends inside an entry: only the part before it is read.
    EXPECT_EQ(Walk(section, "192.0.2", first_only - 3).found, 1);
}

// A section as the reader leaves it when it cuts: `entries`, then as many
// filler entries as fit before `last`, which is cut so that the count comes
// to kMfpCutSectionCount. With `keep_nul`, the cut entry's own NUL falls
// inside the count; without, the count ends on its last kept character.
Section CutSection(const std::vector<std::string>& entries, const std::string& last,
                   std::size_t kept, bool keep_nul) {
    Section section(entries);
    const std::size_t start = kMfpCutSectionCount - kept - (keep_nul ? 1 : 0);
    for (int i = 0; section.bytes.size() + 64 < start; ++i)
        section.bytes += "Filler" + std::to_string(i) + "=a,b,10.0.0." + std::to_string(i) + '\0';
    const std::string pad = "Pad=a,b,x,";
    section.bytes += pad + std::string(start - section.bytes.size() - pad.size() - 1, 'p') + '\0';
    section.bytes += last.substr(0, kept);
    if (keep_nul)
        section.bytes += '\0';
    EXPECT_EQ(section.count(), kMfpCutSectionCount);
    return section;
}

TEST(FindMfpName, CutSectionPassesOverItsLastEntry) {
    const std::string trunc = "Trunc=a,b,10.1.1.123";
    const std::size_t kept = std::strlen("Trunc=a,b,10.1.1.1");
    for (const bool keep_nul : {false, true}) {
        SCOPED_TRACE(keep_nul);
        const Section section = CutSection({"First=a,b,10.1.1.7"}, trunc, kept, keep_nul);
        EXPECT_EQ(Walk(section, "10.1.1.1", section.count()).found, 0);
        EXPECT_EQ(Walk(section, "10.1.1.123", section.count()).found, 0);
        // Everything before the cut entry is still searched.
        EXPECT_EQ(Walk(section, "10.1.1.7", section.count()).name, "First");
        EXPECT_EQ(Walk(section, "10.0.0.3", section.count()).name, "Filler3");
        EXPECT_EQ(Walk(section, "x", section.count()).name, "Pad");
        // Counted as a section that fitted, the same bytes end in a whole entry.
        if (keep_nul) {
            EXPECT_EQ(Walk(section, "10.1.1.1", section.count() - 1).found, 1);
        }
    }
}

TEST(FindMfpName, CountIsHeldToTheSectionBuffer) {
    // Past the section buffer's size nothing may be read, whatever the count.
    std::string bytes(kMfpSectionCapacity, 'x');
    bytes[kMfpSectionCapacity - 1] = '\0';
    bytes += std::string("Beyond=a,b,192.0.2.7") + '\0';
    Section section({});
    section.bytes = bytes;
    EXPECT_EQ(Walk(section, "192.0.2.7", bytes.size()).found, 0);
}

TEST(SplitMfpEntry, TellsWhyAnEntryCannotBeUsed) {
    const struct {
        const char* label;
        std::string entry;
        bool cut;
        MfpEntrySplit expected;
    } cases[] = {
        {"usable", "Office=a,b,c,d", false, MfpEntrySplit::kUsable},
        {"no =", "a,b,c", false, MfpEntrySplit::kNoName},
        {"name too long", std::string(256, 'n') + "=a,b,c", false, MfpEntrySplit::kNameTooLong},
        {"field too long", "N=a,b," + std::string(256, 'f'), false, MfpEntrySplit::kFieldTooLong},
        {"cut before the third comma", "N=a,b,ccc", true, MfpEntrySplit::kFieldCut},
        {"cut before any comma", "N=aaaa", true, MfpEntrySplit::kFieldCut},
        {"cut after the third comma", "N=a,b,c,ddd", true, MfpEntrySplit::kUsable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        MfpEntryParts parts;
        std::memset(&parts, 0x5A, sizeof parts);
        EXPECT_EQ(SplitMfpEntry(c.entry.c_str(), c.cut, parts), c.expected);
        // Whatever the verdict, both parts are ended within their buffers.
        EXPECT_NE(std::memchr(parts.name, '\0', kMfpNameCapacity), nullptr);
        EXPECT_NE(std::memchr(parts.third_field, '\0', kMfpFieldCapacity), nullptr);
    }
}

} // namespace
