// The table exports: the GetNext walk that counts rows, and the entries read
// row by row, last row first.
#include "e2e/agent_fixture.h"
#include "e2e/table_columns.h"

#include <cstring>
#include <string>
#include <vector>

namespace zephran_test {
namespace {

// The bound of 256 matters for a field that was filled without a terminator: strnlen then stops at
// the field's end, and the test sees 256 characters instead of reading into the next member.
std::string Text(const char* field) {
    return std::string(field, strnlen(field, 256));
}

// Used on what follows a text as well as on whole fields. After "Tray 1", six characters, `name +
// 6` over 250 octets covers the terminator and the rest of the 256.
bool AllZero(const char* field, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        if (field[i] != 0)
            return false;
    }
    return true;
}

// Tests fill `agent_` cell by cell, call an export against it, then compare the returned entries
// and the requests the agent logged. Get and Next build the expected requests in the same text
// form as Wire, so a plain vector comparison checks kind, object name and order at once.
class TableTest : public AgentTest {
protected:
    // An input table with the given row numbers: type, capacity 100 x row,
    // and a name per row.
    void ServeInputRows(const std::vector<int>& rows) {
        for (int r : rows) {
            // The input walk counts this column, so a row exists for the export when its type
            // does. The value 4 plays no part in the expected results.
            agent_.Set(Row(kInputType, r), AgentValue::Integer(4));
            agent_.Set(Row(kInputMaxCapacity, r), AgentValue::Integer(100 * r));
            agent_.Set(Row(kInputName, r), AgentValue::OctetString("Tray " + std::to_string(r)));
        }
    }
    // Rows 1 to n without a gap. Tests that need a gap or a missing first row pass the list
    // themselves.
    void ServeInputRows(int n) {
        std::vector<int> rows;
        for (int r = 1; r <= n; ++r)
            rows.push_back(r);
        ServeInputRows(rows);
    }

    // What went out: "G name" or "N name" per request.
    std::vector<std::string> Wire(std::size_t from = 0) const {
        // `from` drops the requests already accounted for, normally the walk: n rows cost 1 + n
        // requests, so Wire(4) after three rows begins with the first cell read.
        std::vector<std::string> out;
        for (const ReceivedRequest& r : RequestsFrom(from))
            out.push_back(std::string(r.pdu_tag == 0xA0 ? "G " : "N ") + Hex(r.oid));
        return out;
    }
    // For tests that need a fresh agent per case: under Wine only one agent
    // at a time can hold port 161.
    void ReleaseFixtureAgent() { agent_.Stop(); }

    // Both helpers go through EncodeOid and Hex as Wire's side goes through Hex, including the
    // blank after the letter; the two spellings must change together.
    static std::string Get(const std::string& dotted) { return "G " + Hex(EncodeOid(dotted)); }
    static std::string Next(const std::string& dotted) { return "N " + Hex(EncodeOid(dotted)); }
};

// A GetRequest proves that row 1 is there, then each GetNext starts from the row found last. The
// fifth request, from row 4, leaves the type column for the next column served, and that ends the
// count at 4.
TEST_F(TableTest, WalkCountsTheRowsWithOneGetAndOneGetNextPerRow) {
    ServeInputRows(4);
    EXPECT_EQ(GetMaxTray(Address()), 4);
    const std::vector<std::string> expected = {
        Get(Row(kInputType, 1)),  Next(Row(kInputType, 1)), Next(Row(kInputType, 2)),
        Next(Row(kInputType, 3)), Next(Row(kInputType, 4)),
    };
    EXPECT_EQ(Wire(), expected);
    // The identifier is an INTEGER of one octet, 0x11, and it stays the same through the whole
    // walk instead of counting up.
    for (const ReceivedRequest& r : agent_.Requests())
        EXPECT_EQ(Hex(r.request_id_field), "02 01 11");
}

TEST_F(TableTest, EachCountExportWalksItsOwnColumn) {
    const struct {
        const char* name;
        // One pointer type serves all three exports, so a case can only name an export with the
        // signature of GetMaxTray.
        decltype(&GetMaxTray) call;
        std::string column;
    } cases[] = {
        {"GetMaxTray", &GetMaxTray, kInputType},
        {"GetMaxOutputTray", &GetMaxOutputTray, kOutputMaxCapacity},
        {"GetPDLMaxIndex", &GetPDLMaxIndex, kLangFamily},
    };
    ReleaseFixtureAgent();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeAgent agent;
        ASSERT_TRUE(agent.Start());
        for (int r = 1; r <= 3; ++r)
            agent.Set(Row(c.column, r), AgentValue::Integer(r));
        // A neighbour column of the same table that must not be counted.
        agent.Set("1.3.6.1.2.1.43.15.1.1.9.1.1", AgentValue::Integer(1));
        // These cells lie in columns behind the counted ones. A walk that checked only for an
        // answer, not for its column, would count on into them and return more than 3.
        agent.Set("1.3.6.1.2.1.43.8.2.1.18.1.1", AgentValue::Integer(1));
        agent.Set("1.3.6.1.2.1.43.9.2.1.9.1.1", AgentValue::Integer(1));
        EXPECT_EQ(c.call(agent.Address().c_str()), 3);
        const std::vector<ReceivedRequest> log = agent.Requests();
        // One GetRequest and three GetNexts. The assertion has to stop the test here, because the
        // next line indexes the log.
        ASSERT_EQ(log.size(), 4u);
        EXPECT_EQ(log[0].oid, EncodeOid(Row(c.column, 1)));
    }
}

// A walk that breaks off gives 0, not the rows counted so far, and the request count shows that it
// stopped at the failure without a retry.
TEST_F(TableTest, WalkFailuresGiveZero) {
    struct Case {
        const char* what;
        std::vector<int> rows;
        AnswerScript script;
        std::size_t requests;
    };
    AnswerScript third_next_fails;
    // With five rows, the GetRequest finds row 1 and two GetNexts find rows 2 and 3. The fourth
    // request fails, so the result is 0 although three rows were seen.
    third_next_fails.fail_after = 3; // the GetRequest and two GetNexts succeed
    AnswerScript repeats;
    // An answer that names the object just asked about makes no progress. Without a check for
    // that, the walk would count row 1 again and again; here it ends after two requests.
    repeats.getnext_repeats_name = true;
    AnswerScript goes_back;
    goes_back.getnext_answer_name = "1.3.6.1.2.1.43.8.2.1.2.1.0"; // inside the column, behind 1.1
    const Case cases[] = {
        {"table starts at row 1.2", {2, 3, 4}, {}, 1},
        {"the third GetNext fails", {1, 2, 3, 4, 5}, third_next_fails, 4},
        {"GetNext names the same object again", {1, 2, 3}, repeats, 2},
        {"GetNext goes back", {1, 2, 3}, goes_back, 2},
    };
    ReleaseFixtureAgent();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeAgent agent;
        ASSERT_TRUE(agent.Start());
        for (int r : c.rows)
            agent.Set(Row(kInputType, r), AgentValue::Integer(4));
        agent.SetScript(c.script);
        const Clock::time_point start = Clock::now();
        EXPECT_EQ(GetMaxTray(agent.Address().c_str()), 0);
        EXPECT_LT(ElapsedMs(start), 1500) << "an error answer costs no time-out";
        EXPECT_EQ(agent.Requests().size(), c.requests);
    }
}

TEST_F(TableTest, WalkOfAColumnThatNeverEndsIsCutOff) {
    // Every GetNext moves on, but the column has more rows than any printer.
    for (int r = 1; r <= 1100; ++r)
        agent_.Set(Row(kInputType, r), AgentValue::Integer(4));
    // The column does end, so only the bound can make this 0.
    agent_.Set(Row(kInputMaxCapacity, 1), AgentValue::Integer(500));
    EXPECT_EQ(GetMaxTray(Address()), 0);
    // Counting all 1,100 rows would take 1,101 requests, the GetRequest and one GetNext per row.
    // At most 1,100 therefore means that the walk gave up before the end of the column.
    EXPECT_LE(agent_.Requests().size(), 1100u);
}

// The bound is exact: a column of 1,024 rows is counted whole, and one more
// row makes the walk fail without asking any further.
TEST_F(TableTest, WalkBoundIsExactlyOneThousandAndTwentyFourRows) {
    ReleaseFixtureAgent();
    const struct {
        int rows;
        unsigned short expected;
    } cases[] = {{1024, 1024}, {1025, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rows);
        FakeAgent agent;
        ASSERT_TRUE(agent.Start());
        for (int r = 1; r <= c.rows; ++r)
            agent.Set(Row(kInputType, r), AgentValue::Integer(4));
        agent.Set(Row(kInputMaxCapacity, 1), AgentValue::Integer(500)); // the column ends
        EXPECT_EQ(GetMaxTray(agent.Address().c_str()), c.expected);
        // Both cases send the same number. From row 1,024 the last GetNext either leaves the
        // column, which makes the count 1,024, or finds row 1,025, which is over the bound and
        // makes it 0.
        EXPECT_EQ(agent.Requests().size(), 1025u) << "the GetRequest and 1,024 GetNexts";
    }
}

TEST_F(TableTest, ThreeTraysFillTheirEntriesLastRowFirst) {
    ServeInputRows(3);
    // One entry more than the 792 octets (3 x 264) that the call is told about; the fourth shows
    // whether anything was written behind them.
    TrayInfoEntry entries[4];
    // A filler that is neither zero nor an expected value, so zeros found later must have been
    // written by the export, and 0x5A means untouched.
    std::memset(entries, 0x5A, sizeof entries);
    unsigned short length = 0;
    ASSERT_EQ(GetTrayInfo(Address(), 792, entries, &length), 1);
    EXPECT_EQ(length, 792);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(entries[i].valid, 1);
        EXPECT_EQ(entries[i].max_capacity, 100 * (i + 1));
        EXPECT_EQ(Text(entries[i].name), "Tray " + std::to_string(i + 1));
        EXPECT_TRUE(AllZero(entries[i].name + 6, 250)) << "name padded with zeros";
    }
    unsigned char after[sizeof(TrayInfoEntry)];
    std::memcpy(after, &entries[3], sizeof after);
    for (unsigned char b : after)
        ASSERT_EQ(b, 0x5A) << "written past n entries";

    // The walk, then capacity and name of rows 3, 2, 1: 1 + 3n requests.
    const std::vector<std::string> wire = Wire(4);
    // The four requests of the walk are left out: one GetRequest and a GetNext from each of the
    // three rows. Within a row the capacity is asked for before the name.
    const std::vector<std::string> expected = {
        Get(Row(kInputMaxCapacity, 3)), Get(Row(kInputName, 3)),
        Get(Row(kInputMaxCapacity, 2)), Get(Row(kInputName, 2)),
        Get(Row(kInputMaxCapacity, 1)), Get(Row(kInputName, 1)),
    };
    EXPECT_EQ(wire, expected);
    EXPECT_EQ(agent_.Requests().size(), 1u + 3u * 3u);
}

TEST_F(TableTest, SizeProtocolOfTheTableExports) {
    ServeInputRows(3);
    const struct {
        const char* what;
        unsigned short buffer_size;
        int expected;
    } cases[] = {{"exact", 792, 1}, {"one short", 791, 0}, {"size query", 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t before = agent_.Requests().size();
        std::vector<unsigned char> buffer(800, 0x5A);
        // Starts at a value no case expects, so 792 afterwards must come from the call.
        unsigned short length = 7;
        EXPECT_EQ(
            GetTrayInfo(Address(), c.buffer_size, c.buffer_size ? buffer.data() : nullptr, &length),
            c.expected);
        // The needed size is stored on success and also when the buffer is too small or absent. A
        // caller can thus ask with size 0, allocate, and call again.
        EXPECT_EQ(length, 792);
        const std::size_t sent = agent_.Requests().size() - before;
        if (c.expected == 0) {
            // The row count alone gives the size, so a refused call stops after 1 + 3 requests and
            // reads no capacity or name.
            EXPECT_EQ(sent, 4u) << "only the walk";
            for (unsigned char b : buffer)
                ASSERT_EQ(b, 0x5A);
        } else {
            EXPECT_EQ(sent, 10u);
        }
    }
}

// With no row 1 the first GetRequest already ends the walk. The untouched length tells this
// failure from a buffer that is too small, which returns 0 as well but stores a size.
TEST_F(TableTest, NoRowsLeavesLengthAlone) {
    unsigned short length = 7;
    TrayInfoEntry entry;
    EXPECT_EQ(GetTrayInfo(Address(), sizeof entry, &entry, &length), 0);
    EXPECT_EQ(length, 7);
    EXPECT_EQ(agent_.Requests().size(), 1u);
}

TEST_F(TableTest, RowFailuresAndGapsKeepTheOtherRows) {
    ServeInputRows({1, 2, 5});
    agent_.Remove(Row(kInputName, 2)); // name fails
    // Four octets FF FF FF FE are -2 in two's complement. The value has to arrive with its sign,
    // not as a large positive number.
    agent_.Set(Row(kInputMaxCapacity, 1),
               AgentValue::IntegerOctets(Bytes({0xFF, 0xFF, 0xFF, 0xFE})));
    TrayInfoEntry entries[3];
    std::memset(entries, 0x5A, sizeof entries);
    unsigned short length = 0;
    // The call succeeds although two of the three rows cannot be read in full; callers have to
    // look at `valid` in each entry.
    ASSERT_EQ(GetTrayInfo(Address(), sizeof entries, entries, &length), 1);
    EXPECT_EQ(length, 3 * sizeof(TrayInfoEntry)) << "rows 1, 2 and 5 are three rows";
    EXPECT_EQ(entries[0].max_capacity, -2);
    EXPECT_EQ(entries[0].valid, 1);
    EXPECT_EQ(entries[1].valid, 0);
    // Capacity is read before the name, so it is kept when the name fails. Only `valid` says that
    // the entry is incomplete, and the name is zeroed, not left at 0x5A.
    EXPECT_EQ(entries[1].max_capacity, 200);
    EXPECT_TRUE(AllZero(entries[1].name, sizeof entries[1].name));
    // Entry 2 asks for row 3, which does not exist: the device's row 5 is
    // counted but not read.
    EXPECT_EQ(entries[2].valid, 0);
    EXPECT_EQ(entries[2].max_capacity, 0);
    EXPECT_TRUE(AllZero(entries[2].name, sizeof entries[2].name));
}

TEST_F(TableTest, MoreThanEightRowsAreAllServed) {
    ReleaseFixtureAgent();
    for (int n : {8, 12}) {
        SCOPED_TRACE(n);
        FakeAgent agent;
        ASSERT_TRUE(agent.Start());
        for (int r = 1; r <= n; ++r) {
            // For output trays the walk counts this capacity column, so the table needs no type
            // cells. Row r gets 50 x r, which exposes an entry filled from the wrong row.
            agent.Set(Row(kOutputMaxCapacity, r), AgentValue::Integer(50 * r));
            agent.Set(Row(kOutputName, r), AgentValue::OctetString("Bin " + std::to_string(r)));
        }
        std::vector<TrayInfoEntry> entries(static_cast<std::size_t>(n));
        unsigned short length = 0;
        ASSERT_EQ(GetOutputTrayInfo(agent.Address().c_str(),
                                    static_cast<unsigned short>(n * sizeof(TrayInfoEntry)),
                                    entries.data(), &length),
                  1);
        EXPECT_EQ(length, n * sizeof(TrayInfoEntry));
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(entries[i].valid, 1) << i;
            EXPECT_EQ(entries[i].max_capacity, 50 * (i + 1)) << i;
            EXPECT_EQ(Text(entries[i].name), "Bin " + std::to_string(i + 1)) << i;
        }
        EXPECT_EQ(agent.Requests().size(), 1u + 3u * n);
    }
}

// Numbers in an object name are written in base 128: row 127 is 7F, row 128 is 81 00. The 130
// entries take 34,320 octets, which fits only if the 16-bit length is unsigned.
TEST_F(TableTest, RowNumbersFrom128OnAreEncodedInTwoOctets) {
    // Output rows 1..130 at 264 bytes each fit the 16-bit length.
    for (int r = 1; r <= 130; ++r) {
        agent_.Set(Row(kOutputMaxCapacity, r), AgentValue::Integer(r));
        agent_.Set(Row(kOutputName, r), AgentValue::OctetString("B" + std::to_string(r)));
    }
    std::vector<TrayInfoEntry> entries(130);
    unsigned short length = 0;
    ASSERT_EQ(GetOutputTrayInfo(Address(), 0xFFFF, entries.data(), &length), 1);
    EXPECT_EQ(length, 130 * sizeof(TrayInfoEntry));
    // Entry 126 is row 127, the last with a one-octet number, and entry 127 is row 128, the first
    // with two. The others are the ends of the table.
    for (int i : {0, 126, 127, 128, 129}) {
        EXPECT_EQ(entries[i].max_capacity, i + 1) << i;
        EXPECT_EQ(Text(entries[i].name), "B" + std::to_string(i + 1)) << i;
    }
}

TEST_F(TableTest, ResultThatCannotFitTheSixteenBitLengthFails) {
    // 127 interpreters need 66,040 bytes.
    for (int r = 1; r <= 127; ++r)
        agent_.Set(Row(kLangFamily, r), AgentValue::Integer(47));
    unsigned short length = 7;
    std::vector<unsigned char> buffer(0xFFFF, 0x5A);
    // An entry takes 520 octets, so 126 rows (65,520) would still fit. Cut to 16 bits, 66,040
    // would become 504 and pass a comparison with the buffer size; the size must be checked before
    // it is narrowed.
    EXPECT_EQ(GetPDLInfo(Address(), 0xFFFF, buffer.data(), &length), 0);
    EXPECT_EQ(length, 7);
    EXPECT_EQ(agent_.Requests().size(), 128u) << "only the walk";
    for (unsigned char b : buffer)
        ASSERT_EQ(b, 0x5A);
}

TEST_F(TableTest, InterpretersReadFamilyDescriptionAndLevel) {
    for (int r = 1; r <= 2; ++r) {
        agent_.Set(Row(kLangFamily, r), AgentValue::Integer(r == 1 ? 47 : 54));
        agent_.Set(Row(kDescription, r), AgentValue::OctetString(r == 1 ? "PCL 6" : "PostScript"));
    }
    agent_.Set(Row(kLangLevel, 2), AgentValue::OctetString("3"));
    // Row 1 has no language level: that is not a failure of the row.
    PDLInfoEntry entries[2];
    unsigned short length = 0;
    ASSERT_EQ(GetPDLInfo(Address(), sizeof entries, entries, &length), 1);
    EXPECT_EQ(length, 1040);
    EXPECT_EQ(entries[0].valid, 1);
    EXPECT_EQ(entries[0].lang_family, 47);
    EXPECT_EQ(Text(entries[0].description), "PCL 6");
    EXPECT_TRUE(AllZero(entries[0].lang_level, sizeof entries[0].lang_level));
    EXPECT_EQ(entries[1].lang_family, 54);
    EXPECT_EQ(Text(entries[1].description), "PostScript");
    EXPECT_EQ(Text(entries[1].lang_level), "3");

    // 1 + 4n: the walk, then family, description and level of row 2, then row 1.
    const std::vector<std::string> expected = {
        Get(Row(kLangFamily, 2)), Get(Row(kDescription, 2)), Get(Row(kLangLevel, 2)),
        Get(Row(kLangFamily, 1)), Get(Row(kDescription, 1)), Get(Row(kLangLevel, 1)),
    };
    // Three requests belong to the walk over two rows. Row 1's level is asked for like any other,
    // although the agent has no such object.
    EXPECT_EQ(Wire(3), expected);
}

// Row 2 is read first, so its 200 letters have already passed through when row 1's single letter
// is stored. A work buffer shared between rows and not cleared would leave letters behind the "s".
TEST_F(TableTest, OneRowsTextNeverReachesAnother) {
    agent_.Set(Row(kLangFamily, 1), AgentValue::Integer(1));
    agent_.Set(Row(kLangFamily, 2), AgentValue::Integer(2));
    agent_.Set(Row(kDescription, 2), AgentValue::OctetString(std::string(200, 'L')));
    agent_.Set(Row(kDescription, 1), AgentValue::OctetString("s"));
    PDLInfoEntry entries[2];
    unsigned short length = 0;
    ASSERT_EQ(GetPDLInfo(Address(), sizeof entries, entries, &length), 1);
    EXPECT_EQ(Text(entries[0].description), "s");
    EXPECT_TRUE(AllZero(entries[0].description + 1, 255));
}

// A name longer than a field keeps its first 255 octets and its terminator;
// the row after it is read as it is.
TEST_F(TableTest, OverlongTrayNameKeepsItsFirstOctetsAndTheNextRowIsIntact) {
    ServeInputRows(2);
    // The letters run from A to Z over and over, so a text that starts at the wrong octet or loses
    // one in the middle does not compare equal.
    std::string long_name(300, ' ');
    for (std::size_t i = 0; i < long_name.size(); ++i)
        long_name[i] = static_cast<char>('A' + i % 26);
    agent_.Set(Row(kInputName, 1), AgentValue::OctetString(long_name));
    TrayInfoEntry entries[2];
    std::memset(entries, 0x5A, sizeof entries);
    unsigned short length = 0;
    ASSERT_EQ(GetTrayInfo(Address(), sizeof entries, entries, &length), 1);
    // Cutting the name does not count as a failed row, unlike a name that cannot be read.
    EXPECT_EQ(entries[0].valid, 1);
    EXPECT_EQ(std::string(entries[0].name, 255), long_name.substr(0, 255));
    EXPECT_EQ(entries[0].name[255], '\0');
    EXPECT_EQ(entries[0].max_capacity, 100);
    EXPECT_EQ(entries[1].valid, 1);
    EXPECT_EQ(entries[1].max_capacity, 200);
    EXPECT_EQ(Text(entries[1].name), "Tray 2");
    EXPECT_TRUE(AllZero(entries[1].name + 6, 250));
}

} // namespace
} // namespace zephran_test
