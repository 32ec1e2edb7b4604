// The size protocol of the byte-string exports, seen from a caller.
#include "e2e/agent_fixture.h"

#include <array>
#include <cstring>

namespace zephran_test {
namespace {

using ByteStringExport = decltype(&GetSysDescr);

// Pairs an export with the object the agent must serve for it. A further export needs
// GetSysDescr's exact signature to fit `call`, and a row here puts it through the whole suite.
struct ByteStringCase {
    const char* name;
    ByteStringExport call;
    const char* oid;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ByteStringCase& c, std::ostream* os) {
    *os << c.name;
}

const ByteStringCase kByteStringExports[] = {
    {"GetSysDescr", &GetSysDescr, kSysDescrOid},
    {"GetFinisherUnit", &GetFinisherUnit, kFinisherOid},
};

// Occurs neither in the test text nor as a terminating zero, so a stray write of either shows up.
constexpr std::uint8_t kFill = 0xEE;
// Negative, so it can't be mistaken for a real length, not even the 0 of an empty value.
constexpr short kUntouched = -7;
// Leaves 41 spare bytes after the 23 of kText, where a write past the text is caught.
constexpr std::size_t kCallerBufferSize = 64;

// Runs each test once per row of kByteStringExports. gtest builds a new fixture for each run, so
// buffer_ and length_ start from their sentinels.
class ByteStringExportTest : public AgentTest,
                             public ::testing::WithParamInterface<ByteStringCase> {
protected:
    void Serve(const std::string& text) {
        agent_.Set(GetParam().oid, AgentValue::OctetString(text));
    }

    int Call(unsigned short size, void* buffer, short* length) {
        return GetParam().call(Address(), size, buffer, length);
    }

    std::array<std::uint8_t, kCallerBufferSize> buffer_ = Filled();
    short length_ = kUntouched;

    static std::array<std::uint8_t, kCallerBufferSize> Filled() {
        std::array<std::uint8_t, kCallerBufferSize> b;
        b.fill(kFill);
        return b;
    }
    // From 0 this checks that nothing was written at all; from the text's size it checks only the
    // tail.
    bool BufferUntouchedFrom(std::size_t from) const {
        for (std::size_t i = from; i < buffer_.size(); ++i)
            if (buffer_[i] != kFill)
                return false;
        return true;
    }
};

const std::string kText = "Velloc MX-4100 ver 2.13";

TEST_P(ByteStringExportTest, BufferOfExactlyTheLengthGetsTheTextAndNothingMore) {
    Serve(kText);
    ASSERT_EQ(Call(static_cast<unsigned short>(kText.size()), buffer_.data(), &length_), 1);
    EXPECT_EQ(length_, static_cast<short>(kText.size()));
    EXPECT_EQ(std::string(buffer_.begin(), buffer_.begin() + kText.size()), kText);
    EXPECT_TRUE(BufferUntouchedFrom(kText.size())) << "terminator or spill past the text";
}

TEST_P(ByteStringExportTest, BufferOneShortFailsWithLengthSetAndBufferUntouched) {
    Serve(kText);
    // Offers 22 bytes for 23: the result is all or nothing, and the length tells the caller what
    // to allocate.
    EXPECT_EQ(Call(static_cast<unsigned short>(kText.size() - 1), buffer_.data(), &length_), 0);
    EXPECT_EQ(length_, static_cast<short>(kText.size()));
    EXPECT_TRUE(BufferUntouchedFrom(0));
}

TEST_P(ByteStringExportTest, SizeZeroIsASizeQueryThenTheSecondCallSucceeds) {
    Serve(kText);
    EXPECT_EQ(Call(0, nullptr, &length_), 0);
    ASSERT_EQ(length_, static_cast<short>(kText.size()));
    // length_ is passed by value as the size before the call writes to it, so one variable can
    // serve both roles.
    ASSERT_EQ(Call(static_cast<unsigned short>(length_), buffer_.data(), &length_), 1);
    EXPECT_EQ(std::string(buffer_.begin(), buffer_.begin() + kText.size()), kText);
    // Each call asks the device anew; the size query's answer is not kept for the second call.
    EXPECT_EQ(agent_.Requests().size(), 2u);
}

TEST_P(ByteStringExportTest, EmptyValueSucceedsWithLengthZero) {
    Serve("");
    // Zero bytes are enough for an empty text, so the call that is a failing size query for kText
    // succeeds here.
    EXPECT_EQ(Call(0, nullptr, &length_), 1);
    EXPECT_EQ(length_, 0);
    // Reset, or the 0 of the first call would pass for that of the second.
    length_ = kUntouched;
    EXPECT_EQ(Call(kCallerBufferSize, buffer_.data(), &length_), 1);
    EXPECT_EQ(length_, 0);
    EXPECT_TRUE(BufferUntouchedFrom(0));
}

TEST_P(ByteStringExportTest, AbsentObjectLeavesLengthAndBufferAlone) {
    agent_.Remove(GetParam().oid);
    EXPECT_EQ(Call(kCallerBufferSize, buffer_.data(), &length_), 0);
    EXPECT_EQ(length_, kUntouched);
    EXPECT_TRUE(BufferUntouchedFrom(0));
}

TEST_P(ByteStringExportTest, MissingOutputPointersSendNothing) {
    Serve(kText);
    EXPECT_EQ(Call(kCallerBufferSize, buffer_.data(), nullptr), 0);
    // A null buffer is refused here because the size is 64; with size 0 it is a valid size query.
    EXPECT_EQ(Call(kCallerBufferSize, nullptr, &length_), 0);
    EXPECT_EQ(length_, kUntouched);
    EXPECT_TRUE(NothingSent());
}

INSTANTIATE_TEST_SUITE_P(Exports, ByteStringExportTest, ::testing::ValuesIn(kByteStringExports),
                         [](const auto& exported) { return std::string(exported.param.name); });

// A silent device costs the whole time-out and leaves the caller's variables
// as they were.
TEST_F(AgentTest, SilentDeviceFailsAfterTheTimeOutWithLengthUntouched) {
    agent_.Set(kSysDescrOid, AgentValue::OctetString(kText));
    AnswerScript script;
    script.silent = true;
    agent_.SetScript(script);
    std::array<std::uint8_t, kCallerBufferSize> buffer;
    buffer.fill(kFill);
    short length = kUntouched;

    const auto start = Clock::now();
    // A valid size query, so the silence is the only cause of the failure.
    EXPECT_EQ(GetSysDescr(Address(), 0, nullptr, &length), 0);
    const long long elapsed = ElapsedMs(start);
    EXPECT_GE(elapsed, 2500);
    EXPECT_LE(elapsed, 6000);
    EXPECT_EQ(length, kUntouched);
    EXPECT_EQ(agent_.Requests().size(), 1u) << "exactly one datagram, no retry";
}

} // namespace
} // namespace zephran_test
