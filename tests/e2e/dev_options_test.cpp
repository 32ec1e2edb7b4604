// Get_Dev_Opt: the input walk, the last row's capacity, finisher, hard disk
// and punch folded into one record.
#include "e2e/agent_fixture.h"

#include <cstring>
#include <string>
#include <vector>

namespace zephran_test {
namespace {

// Each test loads the agent with input rows and optional objects, makes the call through Call()
// and checks the record, often with the request log. Three rows are the least that give a result
// of 1; after that, an object that doesn't answer leaves its field 0 and the call still succeeds.
class DevOptTest : public AgentTest {
protected:
    // Fills rows 1 to n. Only row n gets `last_capacity`; the others hold 500, so a capacity read
    // from the wrong row gives a large_capacity of 0.
    void ServeInputRows(int n, const AgentValue& last_capacity) {
        for (int r = 1; r <= n; ++r) {
            agent_.Set(kInputType + std::to_string(r), AgentValue::Integer(4));
            agent_.Set(kInputMaxCapacity + std::to_string(r),
                       r == n ? last_capacity : AgentValue::Integer(500));
        }
    }

    // Poisoned first, so that a field left unwritten shows.
    DevOptRecord Call(int expected_result) {
        DevOptRecord record;
        std::memset(&record, 0xA5, sizeof record);
        // EXPECT and not ASSERT, because gtest's ASSERT macros need a function that returns void.
        EXPECT_EQ(Get_Dev_Opt(Address(), &record), expected_result);
        return record;
    }
};

// Compares raw bytes, so the reserved fields must be zero too.
bool IsZero(const DevOptRecord& r) {
    const DevOptRecord zero{};
    return std::memcmp(&r, &zero, sizeof r) == 0;
}

TEST_F(DevOptTest, FullDeviceGivesEveryFieldInNPlusFiveRequests) {
    // 0x0BB8 is 3000, sent in four octets with leading zeros instead of the shortest form.
    ServeInputRows(4, AgentValue::IntegerOctets(Bytes({0x00, 0x00, 0x0B, 0xB8})));
    agent_.Set(kFinisherOid, AgentValue::OctetString("TQ-LM480"));
    agent_.Set(kHddOid, AgentValue::Integer(3));
    agent_.Set(kPunchOid, AgentValue::Integer(16));
    const DevOptRecord r = Call(1);
    // Counted from zero: four rows give 3.
    EXPECT_EQ(r.last_tray_position, 3);
    EXPECT_EQ(r.reserved1, 0);
    EXPECT_EQ(r.large_capacity, 1);
    EXPECT_EQ(r.finisher, 3);
    EXPECT_EQ(r.hdd, 1);
    EXPECT_EQ(r.reserved2, 0);
    EXPECT_EQ(r.punch, 4);

    const std::vector<ReceivedRequest> log = agent_.Requests();
    // The walk takes five requests, one per row and one that steps past the column (log[0] to
    // log[4]). Capacity, finisher, hard disk and punch follow in that order.
    ASSERT_EQ(log.size(), 4u + 5u);
    EXPECT_EQ(log[5].oid, EncodeOid(kInputMaxCapacity + "4"));
    EXPECT_EQ(log[6].oid, EncodeOid(kFinisherOid));
    EXPECT_EQ(log[7].oid, EncodeOid(kHddOid));
    EXPECT_EQ(log[8].oid, EncodeOid(kPunchOid));
}

TEST_F(DevOptTest, LargeCapacityFromThreeThousandUp) {
    // The limit is inclusive. The four octets of -2 must be read as signed: taken as unsigned they
    // would be 4294967294 and set the flag.
    const struct {
        const char* what;
        AgentValue capacity;
        int flag;
    } cases[] = {
        {"3000", AgentValue::IntegerOctets(Bytes({0x00, 0x00, 0x0B, 0xB8})), 1},
        {"2999", AgentValue::Integer(2999), 0},
        {"-2", AgentValue::IntegerOctets(Bytes({0xFF, 0xFF, 0xFF, 0xFE})), 0},
        {"100000", AgentValue::Integer(100000), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ServeInputRows(4, c.capacity);
        EXPECT_EQ(Call(1).large_capacity, c.flag);
    }
}

TEST_F(DevOptTest, TenTraysReadTheTenthRowsCapacity) {
    // Row 10 has a two-digit index. Stopping at row 9, or ordering rows as text, would read a
    // capacity of 500 and clear the flag.
    ServeInputRows(10, AgentValue::Integer(3500));
    const DevOptRecord r = Call(1);
    EXPECT_EQ(r.last_tray_position, 9);
    EXPECT_EQ(r.large_capacity, 1);
}

TEST_F(DevOptTest, FewerThanThreeRowsStopAfterTheWalk) {
    ServeInputRows(2, AgentValue::Integer(5000));
    agent_.Set(kFinisherOid, AgentValue::OctetString("TQ-LM480"));
    EXPECT_TRUE(IsZero(Call(0)));
    // Two rows and the step past them make three requests; the finisher is served but not asked
    // for.
    EXPECT_EQ(agent_.Requests().size(), 3u);
}

TEST_F(DevOptTest, SilentDeviceGivesAnAllZeroRecord) {
    AnswerScript silent;
    silent.silent = true;
    agent_.SetScript(silent);
    EXPECT_TRUE(IsZero(Call(0)));
    // The first unanswered request ends the call, so a silent device costs one time-out and not
    // one per object.
    EXPECT_EQ(agent_.Requests().size(), 1u);
}

TEST_F(DevOptTest, DeviceThatAnswersOnlyTheWalk) {
    for (int r = 1; r <= 3; ++r)
        agent_.Set(kInputType + std::to_string(r), AgentValue::Integer(4));
    // Something must follow the column for the walk to end well.
    agent_.Set("1.3.6.1.2.1.43.8.2.1.3.1.1", AgentValue::Integer(3));
    const DevOptRecord r = Call(1);
    DevOptRecord expected{};
    expected.last_tray_position = 2;
    EXPECT_EQ(std::memcmp(&r, &expected, sizeof r), 0);
}

TEST_F(DevOptTest, FinisherAnswersMatchNamePrefixesInTableOrder) {
    // An answer matches a name when it equals the beginning of that name with its terminating
    // zero, and the first match wins. "TQ-LM48" begins both TQ-LM480 and TQ-LM481 and gives 3; an
    // empty answer begins them all and gives 1. A ninth octet fits only if it is zero, and a tenth
    // never does.
    const struct {
        const char* what;
        Octets answer;
        int code;
    } cases[] = {
        {"TQ-LM265", TextOctets("TQ-LM265"), 1},
        {"TQ-LM232", TextOctets("TQ-LM232"), 2},
        {"TQ-LM480", TextOctets("TQ-LM480"), 3},
        {"TQ-LM481", TextOctets("TQ-LM481"), 4},
        {"seven of TQ-LM480 (before TQ-LM481)", TextOctets("TQ-LM48"), 3},
        {"five characters", TextOctets("TQ-LM"), 1},
        {"six of TQ-LM232 also begin TQ-LM265", TextOctets("TQ-LM2"), 1},
        {"seven of TQ-LM232", TextOctets("TQ-LM23"), 2},
        {"empty", Octets{}, 1},
        {"with its terminating zero", Bytes({'T', 'Q', '-', 'L', 'M', '2', '6', '5', 0x00}), 1},
        {"with another ninth octet", TextOctets("TQ-LM2650"), 0},
        {"ten octets", Bytes({'T', 'Q', '-', 'L', 'M', '2', '6', '5', 0x00, 0x00}), 0},
        {"letter case", TextOctets("tq-lm265"), 0},
        {"unknown model", TextOctets("FS-536"), 0},
    };
    ServeInputRows(3, AgentValue::Integer(1));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        agent_.Set(kFinisherOid, AgentValue::OctetString(c.answer));
        EXPECT_EQ(Call(1).finisher, c.code);
    }
    // No answer gives 0, unlike the empty answer above, which gives 1.
    agent_.Remove(kFinisherOid);
    EXPECT_EQ(Call(1).finisher, 0) << "no answer";
}

TEST_F(DevOptTest, PunchCapabilityMapsToItsCode) {
    // The whole value is matched, not single bits: -1 has all bits set, 4 to 32 included, yet
    // gives 0. Both 8 and 32 map to 3.
    const struct {
        int capability;
        int code;
    } cases[] = {{4, 2}, {8, 3}, {16, 4}, {32, 3}, {1, 0},
                 {2, 0}, {3, 0}, {64, 0}, {0, 0},  {-1, 0}};
    ServeInputRows(3, AgentValue::Integer(1));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.capability);
        agent_.Set(kPunchOid, AgentValue::Integer(c.capability));
        EXPECT_EQ(Call(1).punch, c.code);
    }
}

// The finisher is refused with noSuchName before the punch comes back as a
// Counter32: the call's reason is the punch's, the last that failed.
TEST_F(DevOptTest, ReasonIsThatOfTheLastRequestThatFailed) {
    ServeInputRows(3, AgentValue::Integer(1));
    agent_.Set("1.3.6.1.2.1.43.8.2.1.3.1.1", AgentValue::Integer(3)); // ends the walk
    agent_.Set(kHddOid, AgentValue::Integer(3));
    // As an Integer, 8 would give punch code 3, so the 0 below shows that the value was turned
    // down for its type.
    agent_.Set(kPunchOid, AgentValue::Raw(0x41, Bytes({0x08})));
    const DevOptRecord r = Call(1);
    EXPECT_EQ(r.last_tray_position, 2);
    EXPECT_EQ(r.finisher, 0);
    EXPECT_EQ(r.hdd, 1);
    EXPECT_EQ(r.punch, 0);
    int detail = -1;
    EXPECT_EQ(GetLastQueryError(&detail), ZEPHRAN_QUERY_VALUE_TYPE);
    // For a value of the wrong type, the detail is the tag that came instead.
    EXPECT_EQ(detail, 0x41);

    const std::vector<ReceivedRequest> log = agent_.Requests();
    ASSERT_EQ(log.size(), 3u + 5u);
    // Three rows take requests 0 to 3 and the capacity is 4, which puts the finisher at 5.
    EXPECT_EQ(log[5].oid, EncodeOid(kFinisherOid));
    EXPECT_FALSE(log[5].answer.empty()) << "the finisher was refused, not left unanswered";
    EXPECT_EQ(log.back().oid, EncodeOid(kPunchOid));
}

TEST_F(DevOptTest, NullRecordSendsNothing) {
    // Rows are served, so only the null record can make the call fail.
    ServeInputRows(3, AgentValue::Integer(1));
    EXPECT_EQ(Get_Dev_Opt(Address(), nullptr), 0);
    EXPECT_TRUE(NothingSent());
}

} // namespace
} // namespace zephran_test
