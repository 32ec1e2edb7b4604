// How the number and yes/no exports read what the device sends.
#include "e2e/agent_fixture.h"

#include <optional>

namespace zephran_test {
namespace {

using NumberExport = decltype(&GetHddUnit);

// One export, the object it reads, the value served and the result. The same export comes back in
// several rows to show where its answer changes.
struct IntegerCase {
    const char* export_name;
    NumberExport call;
    const char* oid;
    AgentValue value;
    int expected;
};

// Takes the content octets as written, so a row can choose the width of a number and add sign
// octets that a shorter form would not have.
AgentValue Int(std::initializer_list<int> content) {
    return AgentValue::IntegerOctets(Bytes(content));
}

// The octets are read as a big-endian two's complement number: 00 02 00 00 is 2 * 65536 = 131072
// and 0B B8 is 11 * 256 + 184 = 3000. GetHddUnit says yes to 3 only, GetDupUnit to 3 and 4,
// GetSpoolerType to 4. 00 80 00 00 00 is 2147483648, one more than a 32-bit int holds, so it gives
// 0. The smallest int is written as a subtraction because its positive part does not fit the type.
const IntegerCase kIntegerCases[] = {
    {"GetHddUnit", &GetHddUnit, kHddOid, Int({0x03}), 1},
    {"GetHddUnit", &GetHddUnit, kHddOid, Int({0x00, 0x00, 0x00, 0x03}), 1},
    {"GetHddUnit", &GetHddUnit, kHddOid, Int({0x02}), 0},
    {"GetHddUnit", &GetHddUnit, kHddOid, Int({0x04}), 0},
    {"GetHddUnit", &GetHddUnit, kHddOid, Int({0xFF, 0xFF, 0xFF, 0xFF}), 0},
    // The export reads the octets whatever the value's type.
    {"GetHddUnit", &GetHddUnit, kHddOid, AgentValue::OctetString(Bytes({0x03})), 1},
    {"GetDupUnit", &GetDupUnit, kDupOid, Int({0x03}), 1},
    {"GetDupUnit", &GetDupUnit, kDupOid, Int({0x04}), 1},
    {"GetDupUnit", &GetDupUnit, kDupOid, Int({0x05}), 0},
    {"GetDupUnit", &GetDupUnit, kDupOid, Int({0xFF, 0xFF, 0xFF, 0xFF}), 0},
    {"GetMemSize", &GetMemSize, kMemSizeOid, Int({0x00, 0x02, 0x00, 0x00}), 131072},
    {"GetMemSize", &GetMemSize, kMemSizeOid, Int({0x0B, 0xB8}), 3000},
    {"GetMemSize", &GetMemSize, kMemSizeOid, Int({0xFF, 0xFF, 0xFF, 0xFF}), -1},
    {"GetMemSize", &GetMemSize, kMemSizeOid, Int({0x80, 0x00, 0x00, 0x00}), -2147483647 - 1},
    // Longer than four octets: taken when the extra octets only carry the
    // sign, else 0 rather than a wrapped number.
    {"GetMemSize", &GetMemSize, kMemSizeOid, Int({0x00, 0x00, 0x02, 0x00, 0x00}), 131072},
    {"GetMemSize", &GetMemSize, kMemSizeOid, Int({0xFF, 0xFF, 0xFF, 0xFF, 0xFE}), -2},
    {"GetMemSize", &GetMemSize, kMemSizeOid, Int({0x01, 0x00, 0x00, 0x00, 0x00}), 0},
    {"GetMemSize", &GetMemSize, kMemSizeOid, Int({0x00, 0x80, 0x00, 0x00, 0x00}), 0},
    {"GetPunchCap", &GetPunchCap, kPunchOid, Int({0x10}), 16},
    {"GetPunchCap", &GetPunchCap, kPunchOid, Int({0xFF, 0xFF, 0xFF, 0xFF}), -1},
    {"GetSpoolerType", &GetSpoolerType, kSpoolerOid, Int({0x04}), 1},
    {"GetSpoolerType", &GetSpoolerType, kSpoolerOid, Int({0x00, 0x00, 0x00, 0x04}), 1},
    {"GetSpoolerType", &GetSpoolerType, kSpoolerOid, Int({0x03}), 0},
    {"GetSpoolerType", &GetSpoolerType, kSpoolerOid, Int({0xFF, 0xFF, 0xFF, 0xFF}), 0},
    {"GetUserInfoUpdate", &GetUserInfoUpdate, kUserInfoUpdateOid, Int({0x01}), 1},
    {"GetUserInfoUpdate", &GetUserInfoUpdate, kUserInfoUpdateOid, Int({0x00, 0x00, 0x01, 0x07}),
     263},
    {"GetUserInfoUpdate", &GetUserInfoUpdate, kUserInfoUpdateOid, Int({0xFF, 0xFF, 0xFF, 0xFF}),
     -1},
};

TEST_F(AgentTest, IntegerExportsReadTheValueOctets) {
    for (const IntegerCase& c : kIntegerCases) {
        SCOPED_TRACE(std::string(c.export_name) + " given " + Hex(c.value.content));
        agent_.Set(c.oid, c.value);
        EXPECT_EQ(c.call(Address()), c.expected);
        // Only the object under test is ever served, so an export that asked for another one would
        // get 0 and fail the rows that expect a number.
        agent_.Remove(c.oid);
    }
}

struct PresenceCase {
    const char* export_name;
    NumberExport call;
    const char* oid;
    std::int32_t served; // a value that gives a non-zero result
};

// The served number differs for GetHddUnit because 4 means no there, while GetSpoolerType needs
// just that 4.
const PresenceCase kNumberExports[] = {
    {"GetHddUnit", &GetHddUnit, kHddOid, 3},
    {"GetDupUnit", &GetDupUnit, kDupOid, 4},
    {"GetMemSize", &GetMemSize, kMemSizeOid, 4},
    {"GetPunchCap", &GetPunchCap, kPunchOid, 4},
    {"GetSpoolerType", &GetSpoolerType, kSpoolerOid, 4},
    {"GetUserInfoUpdate", &GetUserInfoUpdate, kUserInfoUpdateOid, 4},
    {"GetUserDescrStatus", &GetUserDescrStatus, kUserDescrOid, 4},
};

// Every object is served except the one asked for, so a 0 can only come from
// the noSuchName answer and not from a wrong object being read.
TEST_F(AgentTest, AbsentObjectGivesZero) {
    for (const PresenceCase& c : kNumberExports)
        agent_.Set(c.oid, AgentValue::Integer(c.served));
    for (const PresenceCase& c : kNumberExports) {
        SCOPED_TRACE(c.export_name);
        // Proves that the export works before the object goes away, so the 0 that follows is due
        // to the removal.
        EXPECT_NE(c.call(Address()), 0) << "served";
        agent_.Remove(c.oid);
        const auto start = Clock::now();
        EXPECT_EQ(c.call(Address()), 0) << "absent";
        EXPECT_LT(ElapsedMs(start), 1000) << "noSuchName is an answer: no waiting for the time-out";
        // Put back before the next row, which counts on all the other objects being served.
        agent_.Set(c.oid, AgentValue::Integer(c.served));
    }
}

TEST_F(AgentTest, UserDescrStatusCountsAnyValueAsPresence) {
    // Zero and empty values are the cases where a check of the content, in place of presence,
    // would wrongly say no.
    const AgentValue values[] = {AgentValue::Null(), AgentValue::OctetString(""),
                                 AgentValue::Integer(0), AgentValue::OctetString("users")};
    for (const AgentValue& v : values) {
        SCOPED_TRACE("tag " + Hex({v.tag}) + " content " + Hex(v.content));
        agent_.Set(kUserDescrOid, v);
        EXPECT_EQ(GetUserDescrStatus(Address()), 1);
    }
    agent_.Remove(kUserDescrOid);
    EXPECT_EQ(GetUserDescrStatus(Address()), 0);
}

// Describes what the device serves and how far GetUserInfoStatus may go with it.
struct UserInfoCase {
    const char* what;
    std::optional<AgentValue> update; // nullopt: not served
    bool descr_served;
    int expected;
    // Kept apart from descr_served: in the first rows the description is there but must not be
    // asked for.
    bool asks_descr;
};

// Only the number 1 leads on to the description, in whatever width it is sent. 2 and -1 are not
// zero and still end the call after one request.
const UserInfoCase kUserInfoCases[] = {
    {"update 0", AgentValue::Integer(0), true, 0, false},
    {"update 2", AgentValue::Integer(2), true, 0, false},
    {"update -1", Int({0xFF, 0xFF, 0xFF, 0xFF}), true, 0, false},
    {"update absent", std::nullopt, true, 0, false},
    {"update 1, description absent", AgentValue::Integer(1), false, 0, true},
    {"update 1, description present", AgentValue::Integer(1), true, 1, true},
    {"update 1 in four octets, description present", Int({0x00, 0x00, 0x00, 0x01}), true, 1, true},
};

TEST_F(AgentTest, UserInfoStatusAsksTheDescriptionOnlyAfterAnUpdateOfOne) {
    // The recorded requests hold the encoded identifier, so the expected ones are encoded for the
    // comparison.
    const Octets update_oid = EncodeOid(kUserInfoUpdateOid);
    const Octets descr_oid = EncodeOid(kUserDescrOid);
    for (const UserInfoCase& c : kUserInfoCases) {
        SCOPED_TRACE(c.what);
        // Both objects are set or removed in every row, because the agent keeps what the row
        // before left there.
        if (c.update)
            agent_.Set(kUserInfoUpdateOid, *c.update);
        else
            agent_.Remove(kUserInfoUpdateOid);
        if (c.descr_served)
            agent_.Set(kUserDescrOid, AgentValue::Null());
        else
            agent_.Remove(kUserDescrOid);

        const std::size_t before = agent_.Requests().size();
        EXPECT_EQ(GetUserInfoStatus(Address()), c.expected);
        const std::vector<ReceivedRequest> sent = RequestsFrom(before);
        // Fatal on a wrong count, since the lines below read sent[0] and, in some rows, sent[1].
        ASSERT_EQ(sent.size(), c.asks_descr ? 2u : 1u);
        EXPECT_EQ(sent[0].oid, update_oid) << "the update number is asked first";
        if (c.asks_descr) {
            EXPECT_EQ(sent[1].oid, descr_oid);
        }
    }
}

// A device that does not answer the update number costs one time-out, not two.
TEST_F(AgentTest, UserInfoStatusOnASilentDeviceSendsOneRequest) {
    // With these two values an answering device would give 1, so the 0 comes from the silence.
    agent_.Set(kUserInfoUpdateOid, AgentValue::Integer(1));
    agent_.Set(kUserDescrOid, AgentValue::Null());
    AnswerScript script;
    script.silent = true;
    agent_.SetScript(script);
    const auto start = Clock::now();
    EXPECT_EQ(GetUserInfoStatus(Address()), 0);
    EXPECT_LE(ElapsedMs(start), 6000);
    // The count is the firm proof here; the time limit alone leaves room for about two time-outs
    // of 3000 ms.
    EXPECT_EQ(agent_.Requests().size(), 1u);
}

TEST_F(AgentTest, MemSizeOfASilentDeviceIsZero) {
    // This value reads as 131072 when it is answered. A silent device gives the same 0 as an
    // absent object, so callers cannot tell the two apart by the result.
    agent_.Set(kMemSizeOid, Int({0x00, 0x02, 0x00, 0x00}));
    AnswerScript script;
    script.silent = true;
    agent_.SetScript(script);
    EXPECT_EQ(GetMemSize(Address()), 0);
    // A request that gets no answer is not sent again.
    EXPECT_EQ(agent_.Requests().size(), 1u);
}

} // namespace
} // namespace zephran_test
