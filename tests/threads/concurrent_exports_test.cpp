// Every query export and Get_PrinterIP from many threads at once against one
// agent: each call must come back with its own answer, and leave its own
// thread with its own reason, whatever the others are doing.
#include "e2e/agent_fixture.h"
#include "e2e/table_columns.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace zephran_test {
namespace {

// Puts a fixed set of answers into a fake agent, then runs one table of self-checking calls, first
// alone and then from 32 threads at once. ServeDevice and the checks in Calls must agree value by
// value, so a change in one needs the same change in the other. Checked runs a table entry and
// then reads the reason left on the calling thread, so both steps have to happen on the same
// thread with no other query between them. The workers share the agent, the table and a start
// counter, while each writes its findings to its own slot, which the main thread reads after
// joining.
constexpr int kThreads = 32;
#ifndef ZEPHRAN_CALLS_PER_THREAD
// The build can define another number. The table in Calls has 21 entries, so 200 calls take a
// thread through it nine times (189 calls) and 11 entries further.
#define ZEPHRAN_CALLS_PER_THREAD 200
#endif
constexpr int kCallsPerThread = ZEPHRAN_CALLS_PER_THREAD;

const std::string kText = "Velloc MX-4100 on many threads";
// These three arrays are read in step: row r of the agent's table uses index r - 1 in each, so row
// 1 is "PCL 6", level "6", family 47. The GetPDLInfo check compares against the same arrays.
const char* const kDescriptions[] = {"PCL 6", "PostScript"};
const char* const kLevels[] = {"6", "3"};
const int kFamilies[] = {47, 54};

// strnlen stops at the field's size, so a text that fills the whole field without a terminating
// zero is still read within bounds. The argument must therefore point at a field of
// ZEPHRAN_TEXT_FIELD_SIZE bytes.
std::string Field(const char* field) {
    return std::string(field, strnlen(field, ZEPHRAN_TEXT_FIELD_SIZE));
}

// Every answer differs from every other, so that an answer delivered to the
// wrong call cannot pass for the right one.
void ServeDevice(FakeAgent& agent) {
    agent.Set(kSysDescrOid, AgentValue::OctetString(kText));
    agent.Set(kFinisherOid, AgentValue::OctetString("TQ-LM480"));
    // The number served is not always the number expected back: this 3 has to make GetHddUnit
    // return 1, and the 4 on the next line has to make GetDupUnit return 1.
    agent.Set(kHddOid, AgentValue::Integer(3));
    agent.Set(kDupOid, AgentValue::Integer(4));
    agent.Set(kMemSizeOid, AgentValue::Integer(131072));
    agent.Set(kPunchOid, AgentValue::Integer(16));
    agent.Set(kSpoolerOid, AgentValue::Integer(4));
    agent.Set(kUserInfoUpdateOid, AgentValue::Integer(1));
    agent.Set(kUserDescrOid, AgentValue::OctetString("descr"));
    for (int r = 1; r <= 3; ++r) {
        agent.Set(Row(kInputType, r), AgentValue::Integer(4));
        // Capacity and name both depend on the row (1000 with "Tray 1", 2000 with "Tray 2"), so
        // swapped rows show up. The output trays below use 50 and 100, which no input tray has, so
        // the two tables cannot be taken for each other either.
        agent.Set(Row(kInputMaxCapacity, r), AgentValue::Integer(1000 * r));
        agent.Set(Row(kInputName, r), AgentValue::OctetString("Tray " + std::to_string(r)));
    }
    for (int r = 1; r <= 2; ++r) {
        agent.Set(Row(kOutputMaxCapacity, r), AgentValue::Integer(50 * r));
        agent.Set(Row(kOutputName, r), AgentValue::OctetString("Bin " + std::to_string(r)));
        agent.Set(Row(kLangFamily, r), AgentValue::Integer(kFamilies[r - 1]));
        agent.Set(Row(kDescription, r), AgentValue::OctetString(kDescriptions[r - 1]));
        agent.Set(Row(kLangLevel, r), AgentValue::OctetString(kLevels[r - 1]));
    }
}

// One call and the check of everything it returned; the text says what was
// wrong, empty when nothing was.
using CheckedCall = std::function<std::string(const char* address)>;

// Turns a condition into the CheckedCall convention, in which an empty text means success.
std::string Expect(bool ok, const char* what) {
    return ok ? std::string() : std::string(what);
}

// Asks a table export for exactly the given number of rows and succeeds only if it returns 1 and
// reports that many bytes. The entries are reset first, so nothing from an earlier call can pass
// for an answer. The buffer size travels as an unsigned short, so rows * sizeof(Entry) must stay
// within 65535.
template <typename Entry>
bool CallTable(int (*table)(const char*, unsigned short, void*, unsigned short*),
               const char* address, std::size_t rows, std::vector<Entry>& entries) {
    entries.assign(rows, Entry{});
    unsigned short length = 0;
    return table(address, static_cast<unsigned short>(rows * sizeof(Entry)), entries.data(),
                 &length) == 1 &&
           length == rows * sizeof(Entry);
}

// The reason GetLastQueryError gives on the calling thread right after the
// call; Get_PrinterIP is no query and leaves it alone.
constexpr int kNoReason = -1;

// An entry that names no reason expects ZEPHRAN_QUERY_OK. The small-buffer call and the
// Get_PrinterIP calls set their own.
struct NamedCall {
    const char* name;
    CheckedCall call;
    int reason = ZEPHRAN_QUERY_OK;
};

// The table is a local static, built once on the first call and only read afterwards. Its lambdas
// capture nothing, so threads running the same entry share no state through it.
const std::vector<NamedCall>& Calls() {
    static const std::vector<NamedCall> calls = {
        {"GetSysDescr",
         [](const char* a) {
             char text[256];
             short length = 0;
             // The text is looked at only after the call returned 1. Raising a negative length to
             // 0 keeps the cast from turning it into a huge size, so such a length fails the
             // comparison instead of reading far past the buffer.
             return Expect(GetSysDescr(a, sizeof text, text, &length) == 1 &&
                               std::string(text, static_cast<std::size_t>(
                                                     std::max<short>(length, 0))) == kText,
                           "wrong description");
         }},
        {"GetSysDescr into a small buffer",
         [](const char* a) {
             // Five bytes cannot hold the 30 characters of kText. The call must return 0, still
             // report 30 as the length, and leave the buffer as it was. The array has no
             // terminating zero, hence memcmp.
             char text[5] = {'k', 'e', 'e', 'p', '!'};
             short length = 0;
             return Expect(GetSysDescr(a, sizeof text, text, &length) == 0 &&
                               length == static_cast<short>(kText.size()) &&
                               std::memcmp(text, "keep!", 5) == 0,
                           "size query went wrong");
         },
         ZEPHRAN_QUERY_BUFFER_TOO_SMALL},
        {"GetFinisherUnit",
         [](const char* a) {
             char text[64];
             short length = 0;
             // The length counts the 8 characters of "TQ-LM480" without a terminator, and memcmp
             // over those 8 does not depend on one being there.
             return Expect(GetFinisherUnit(a, sizeof text, text, &length) == 1 && length == 8 &&
                               std::memcmp(text, "TQ-LM480", 8) == 0,
                           "wrong finisher");
         }},
        {"GetHddUnit", [](const char* a) { return Expect(GetHddUnit(a) == 1, "no disk"); }},
        {"GetDupUnit", [](const char* a) { return Expect(GetDupUnit(a) == 1, "no duplex"); }},
        {"GetMemSize",
         [](const char* a) { return Expect(GetMemSize(a) == 131072, "wrong memory size"); }},
        {"GetPunchCap", [](const char* a) { return Expect(GetPunchCap(a) == 16, "wrong punch"); }},
        {"GetSpoolerType",
         [](const char* a) { return Expect(GetSpoolerType(a) == 1, "wrong spooler"); }},
        {"GetUserInfoUpdate",
         [](const char* a) { return Expect(GetUserInfoUpdate(a) == 1, "wrong update number"); }},
        {"GetUserDescrStatus",
         [](const char* a) { return Expect(GetUserDescrStatus(a) == 1, "no description"); }},
        {"GetUserInfoStatus",
         [](const char* a) { return Expect(GetUserInfoStatus(a) == 1, "wrong status"); }},
        {"GetMaxTray", [](const char* a) { return Expect(GetMaxTray(a) == 3, "wrong count"); }},
        {"GetMaxOutputTray",
         [](const char* a) { return Expect(GetMaxOutputTray(a) == 2, "wrong count"); }},
        {"GetPDLMaxIndex",
         [](const char* a) { return Expect(GetPDLMaxIndex(a) == 2, "wrong count"); }},
        {"GetTrayInfo",
         [](const char* a) {
             std::vector<TrayInfoEntry> e;
             // The explicit std::string keeps every return in this lambda the same type, which the
             // deduction of its return type requires.
             if (!CallTable(GetTrayInfo, a, 3, e))
                 return std::string("call failed");
             for (int r = 1; r <= 3; ++r) {
                 const TrayInfoEntry& x = e[static_cast<std::size_t>(r - 1)];
                 if (x.valid != 1 || x.max_capacity != 1000 * r ||
                     Field(x.name) != "Tray " + std::to_string(r))
                     return "wrong row " + std::to_string(r);
             }
             return std::string();
         }},
        {"GetOutputTrayInfo",
         [](const char* a) {
             std::vector<TrayInfoEntry> e;
             if (!CallTable(GetOutputTrayInfo, a, 2, e))
                 return std::string("call failed");
             for (int r = 1; r <= 2; ++r) {
                 const TrayInfoEntry& x = e[static_cast<std::size_t>(r - 1)];
                 if (x.valid != 1 || x.max_capacity != 50 * r ||
                     Field(x.name) != "Bin " + std::to_string(r))
                     return "wrong row " + std::to_string(r);
             }
             return std::string();
         }},
        {"GetPDLInfo",
         [](const char* a) {
             std::vector<PDLInfoEntry> e;
             if (!CallTable(GetPDLInfo, a, 2, e))
                 return std::string("call failed");
             for (std::size_t i = 0; i < 2; ++i) {
                 if (e[i].valid != 1 || e[i].lang_family != kFamilies[i] ||
                     Field(e[i].description) != kDescriptions[i] ||
                     Field(e[i].lang_level) != kLevels[i])
                     return "wrong row " + std::to_string(i + 1);
             }
             return std::string();
         }},
        {"Get_Dev_Opt",
         [](const char* a) {
             DevOptRecord r{};
             // The record holds codes, not raw answers: the punch object is served as 16, which
             // GetPunchCap returns unchanged, while this field must be 4. The finisher name served
             // as text must likewise come out as 3.
             return Expect(Get_Dev_Opt(a, &r) == 1 && r.last_tray_position == 2 &&
                               r.large_capacity == 1 && r.finisher == 3 && r.hdd == 1 &&
                               r.punch == 4,
                           "wrong options");
         }},
        {"Get_PrinterIP, dotted host",
         [](const char*) {
             // The address argument is ignored because this export works on the host text alone:
             // the part before the colon is the answer, and ":queue" is dropped.
             char address[ZEPHRAN_PRINTER_IP_SIZE] = {};
             return Expect(Get_PrinterIP("192.0.2.7:queue", address) == 1 &&
                               std::string(address) == "192.0.2.7",
                           "wrong address");
         },
         kNoReason},
        {"Get_PrinterIP, looked-up host",
         [](const char*) {
             char address[ZEPHRAN_PRINTER_IP_SIZE] = {};
             return Expect(Get_PrinterIP("localhost:lp", address) == 1 &&
                               std::string(address) == "127.0.0.1",
                           "wrong address");
         },
         kNoReason},
        {"Get_PrinterIP, no colon",
         [](const char*) {
             // The buffer starts as "x" so that the check can tell a refusal that leaves it alone
             // from one that clears or overwrites it.
             char address[ZEPHRAN_PRINTER_IP_SIZE] = {'x', '\0'};
             return Expect(Get_PrinterIP("nocolon", address) == 0 && std::string(address) == "x",
                           "a name without a colon gave an address");
         },
         kNoReason},
    };
    return calls;
}

// The call's own check, then the reason its thread was left with.
std::string Checked(const NamedCall& c, const char* address) {
    const std::string wrong = c.call(address);
    // A wrong answer is reported ahead of a wrong reason, since it says more. For kNoReason the
    // thread still carries the reason of some earlier query, so there is nothing to compare.
    if (!wrong.empty() || c.reason == kNoReason)
        return wrong;
    const int reason = GetLastQueryError(nullptr);
    return reason == c.reason ? std::string() : "reason " + std::to_string(reason);
}

TEST_F(AgentTest, EveryExportFromThirtyTwoThreadsGetsItsOwnAnswer) {
    ServeDevice(agent_);
    // Fetching the table here builds it before any worker thread exists.
    const auto& calls = Calls();
    // Each call alone first, so that a wrong expectation shows as itself.
    for (const NamedCall& c : calls)
        ASSERT_EQ(Checked(c, Address()), "") << c.name;

    struct Outcome {
        int calls = 0;
        int wrong = 0;
        std::string first;
    };
    // One slot per thread, so the workers need no lock. The joins below make their writes visible
    // to the main thread.
    std::array<Outcome, kThreads> outcomes;
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop goes on changing it while the threads start.
        // Everything else is captured by reference and outlives the threads, which are joined
        // before the test ends.
        threads.emplace_back([&, t] {
            Outcome& mine = outcomes[static_cast<std::size_t>(t)];
            // Each thread counts itself in and waits for the count to reach 32, so that the calls
            // overlap instead of early threads finishing before late ones start.
            ++ready;
            while (ready.load() < kThreads)
                std::this_thread::yield();
            // Threads start at different calls, so that every export meets
            // every other one.
            for (int i = 0; i < kCallsPerThread; ++i) {
                // With 21 entries, thread 0 starts at entry 0, thread 20 at entry 20 and thread 21
                // at entry 0 again, and each moves on by one per call.
                const NamedCall& c = calls[static_cast<std::size_t>(t + i) % calls.size()];
                const std::string wrong = Checked(c, Address());
                ++mine.calls;
                // The counter goes up for every failure, but only the first one, when it was still
                // 0, stores its text.
                if (!wrong.empty() && mine.wrong++ == 0)
                    mine.first = std::string(c.name) + ": " + wrong;
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    for (int t = 0; t < kThreads; ++t) {
        const Outcome& o = outcomes[static_cast<std::size_t>(t)];
        // Shows that the thread went through its whole loop, without which zero wrong answers
        // would prove little.
        EXPECT_EQ(o.calls, kCallsPerThread) << "thread " << t;
        EXPECT_EQ(o.wrong, 0) << "thread " << t << ", first: " << o.first;
    }
}

} // namespace
} // namespace zephran_test
