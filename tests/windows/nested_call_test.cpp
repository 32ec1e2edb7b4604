// A caller's window whose timer calls the library while an outer call waits:
// every call keeps its own 3000 ms limit, however the pumps of the calls
// nested in it treat its timer message, and each answer reaches the call that
// asked for it.
#include "e2e/agent_fixture.h"

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace zephran_test;

constexpr long long kLimitMs = 3000;
// Timer and scheduling slack under Wine; a lost timer message costs a whole
// period of 3000 ms, far beyond it.
constexpr long long kMarginMs = 300;

struct Call {
    int depth = 0; // 0: the outer call
    long long start_ms = 0;
    long long end_ms = 0;
    int result = -1;
    int reason = -1; // GetLastQueryError right after the call
    std::string text;
};

// The caller's window: a 50 ms timer whose handler makes one GetFinisherUnit
// call per tick until its budget is spent. A tick while a nested call waits
// runs the handler again inside it, so two calls nest two deep.
class TimerCaller {
public:
    static constexpr UINT_PTR kTimerId = 7;
    static constexpr UINT kPeriodMs = 50;

    TimerCaller(const char* address, int nested_calls)
        : address_(address), calls_left_(nested_calls) {
        WNDCLASSA wc{};
        wc.lpfnWndProc = Proc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "ZephranTestTimerCaller";
        RegisterClassA(&wc);
        hwnd_ = CreateWindowExA(0, wc.lpszClassName, "timer caller", WS_OVERLAPPEDWINDOW, 0, 0, 100,
                                100, nullptr, nullptr, wc.hInstance, nullptr);
        if (hwnd_ != nullptr)
            SetWindowLongPtrA(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~TimerCaller() {
        if (hwnd_ != nullptr)
            DestroyWindow(hwnd_);
    }

    bool ok() const { return hwnd_ != nullptr; }

    // The outer call, GetSysDescr, with the timer running from its start.
    Call RunOuter() {
        Call outer;
        start_ = Clock::now();
        SetTimer(hwnd_, kTimerId, kPeriodMs, nullptr);
        char text[128] = {};
        short length = 0;
        outer.result = GetSysDescr(address_, sizeof text, text, &length);
        outer.end_ms = ElapsedMs(start_);
        outer.reason = GetLastQueryError(nullptr);
        KillTimer(hwnd_, kTimerId);
        if (outer.result == 1 && length > 0)
            outer.text.assign(text, static_cast<std::size_t>(length));
        return outer;
    }

    // In the order they ended: the innermost first.
    const std::vector<Call>& nested() const { return nested_; }

private:
    static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
        auto* self = reinterpret_cast<TimerCaller*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
        if (self != nullptr && message == WM_TIMER && wparam == kTimerId) {
            self->OnTick();
            return 0;
        }
        return DefWindowProcA(hwnd, message, wparam, lparam);
    }

    void OnTick() {
        if (calls_left_ <= 0)
            return;
        --calls_left_;
        Call call;
        call.depth = ++depth_;
        call.start_ms = ElapsedMs(start_);
        char text[128] = {};
        short length = 0;
        call.result = GetFinisherUnit(address_, sizeof text, text, &length);
        call.end_ms = ElapsedMs(start_);
        call.reason = GetLastQueryError(nullptr);
        --depth_;
        if (call.result == 1 && length > 0)
            call.text.assign(text, static_cast<std::size_t>(length));
        nested_.push_back(call);
    }

    const char* address_;
    int calls_left_;
    int depth_ = 0;
    Clock::time_point start_{};
    HWND hwnd_ = nullptr;
    std::vector<Call> nested_;
};

std::string Describe(const Call& c) {
    return "depth " + std::to_string(c.depth) + ": " + std::to_string(c.start_ms) + ".." +
           std::to_string(c.end_ms) + " ms, result " + std::to_string(c.result);
}

// Each call ends by its own limit or by the end of the call nested in it that
// was still running then, whichever is later.
void ExpectEachCallWithinItsLimit(const std::vector<Call>& calls) {
    for (const Call& c : calls) {
        long long bound = c.start_ms + kLimitMs;
        for (const Call& inner : calls) {
            const bool nested_in_c = inner.depth == c.depth + 1 && inner.start_ms >= c.start_ms &&
                                     inner.end_ms <= c.end_ms;
            if (nested_in_c && inner.start_ms < c.start_ms + kLimitMs)
                bound = std::max(bound, inner.end_ms);
        }
        EXPECT_LE(c.end_ms, bound + kMarginMs) << Describe(c);
    }
}

class NestedCalls : public AgentTest {};

// The caller's window: a message posted to it before the call is dispatched
// by the library's pump, and its procedure outlives the call's limit, then
// takes every other window's timer messages off the queue without
// dispatching them, as a careless modal loop of a caller would.
class TimerSwallower {
public:
    static constexpr UINT kWakeMessage = WM_APP + 1;
    static constexpr DWORD kRunMs = 3400; // past the 3000 ms of the call

    TimerSwallower() {
        WNDCLASSA wc{};
        wc.lpfnWndProc = Proc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "ZephranTestTimerSwallower";
        RegisterClassA(&wc);
        hwnd_ = CreateWindowExA(0, wc.lpszClassName, "timer swallower", WS_OVERLAPPEDWINDOW, 0, 0,
                                100, 100, nullptr, nullptr, wc.hInstance, nullptr);
        if (hwnd_ != nullptr)
            SetWindowLongPtrA(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~TimerSwallower() {
        if (hwnd_ != nullptr)
            DestroyWindow(hwnd_);
    }
    bool ok() const { return hwnd_ != nullptr; }

    Call RunOuter(const char* address) {
        Call outer;
        start_ = Clock::now();
        PostMessageA(hwnd_, kWakeMessage, 0, 0);
        char text[128] = {};
        short length = 0;
        outer.result = GetSysDescr(address, sizeof text, text, &length);
        outer.end_ms = ElapsedMs(start_);
        outer.reason = GetLastQueryError(nullptr);
        return outer;
    }

    bool ran = false;
    long long returned_ms = 0; // when the procedure returned
    int swallowed = 0;         // timer messages of other windows it dropped

private:
    static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
        auto* self = reinterpret_cast<TimerSwallower*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
        if (self != nullptr && message == kWakeMessage) {
            self->ran = true;
            Sleep(kRunMs);
            MSG msg;
            while (PeekMessageA(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE)) {
                if (msg.hwnd != hwnd)
                    ++self->swallowed;
            }
            self->returned_ms = ElapsedMs(self->start_);
            return 0;
        }
        return DefWindowProcA(hwnd, message, wparam, lparam);
    }

    Clock::time_point start_{};
    HWND hwnd_ = nullptr;
};

// The call's own pump looks at the clock before each message, so a timer
// message that never reaches the library costs nothing: the call ends as
// soon as the procedure returns, not one timer period later.
TEST_F(NestedCalls, ProcedureThatDropsTheTimerStillEndsTheCallWhenItReturns) {
    AnswerScript silent;
    silent.silent = true;
    agent_.SetScript(silent);
    TimerSwallower caller;
    ASSERT_TRUE(caller.ok());
    const Call outer = caller.RunOuter(Address());
    std::printf("  procedure returned at %lld ms, dropped %d timer messages; %s\n",
                caller.returned_ms, caller.swallowed, Describe(outer).c_str());

    ASSERT_TRUE(caller.ran) << "the library's pump did not dispatch the posted message";
    ASSERT_GE(caller.swallowed, 1) << "the library's timer message was never on the queue";
    EXPECT_EQ(outer.result, 0);
    EXPECT_EQ(outer.reason, ZEPHRAN_QUERY_TIMEOUT);
    EXPECT_GE(outer.end_ms, caller.returned_ms);
    EXPECT_LE(outer.end_ms - caller.returned_ms, kMarginMs);
    EXPECT_EQ(agent_.Requests().size(), 1u) << "one datagram, no retry";
}

TEST_F(NestedCalls, SilentDeviceOuterCallEndsByItsOwnLimitOrTheNestedCallsEnd) {
    AnswerScript silent;
    silent.silent = true;
    agent_.SetScript(silent);
    for (int nested_calls : {1, 2}) {
        SCOPED_TRACE(std::to_string(nested_calls) + " nested");
        const std::size_t requests_before = agent_.Requests().size();
        TimerCaller caller(Address(), nested_calls);
        ASSERT_TRUE(caller.ok());
        Call outer = caller.RunOuter();
        std::vector<Call> calls = caller.nested();
        calls.push_back(outer);
        for (const Call& c : calls)
            std::printf("  %d nested, %s\n", nested_calls, Describe(c).c_str());

        ASSERT_EQ(caller.nested().size(), static_cast<std::size_t>(nested_calls));
        for (const Call& c : calls) {
            EXPECT_EQ(c.result, 0) << Describe(c);
            EXPECT_EQ(c.reason, ZEPHRAN_QUERY_TIMEOUT) << Describe(c);
            // A real time-out, not a call cut short.
            EXPECT_GE(c.end_ms - c.start_ms, kLimitMs - kMarginMs) << Describe(c);
        }
        for (const Call& c : caller.nested())
            EXPECT_LT(c.start_ms, kLimitMs) << "each nested call starts inside the outer one";
        ExpectEachCallWithinItsLimit(calls);
        // With the calls started 50 ms apart, the outer call ends about 50 ms
        // per nesting level past its own limit.
        EXPECT_LE(outer.end_ms, kLimitMs + nested_calls * TimerCaller::kPeriodMs + kMarginMs);
        EXPECT_EQ(agent_.Requests().size() - requests_before,
                  static_cast<std::size_t>(nested_calls) + 1)
            << "one datagram per call, no retry";
    }
}

TEST_F(NestedCalls, AnsweringDeviceGivesEachCallItsOwnAnswer) {
    agent_.Set(kSysDescrOid, AgentValue::OctetString("outer description"));
    agent_.Set(kFinisherOid, AgentValue::OctetString("nested finisher"));
    // The agent answers one request at a time, so the outer call's answer
    // arrives while the nested calls still wait for theirs.
    AnswerScript slow;
    slow.delay = milliseconds(300);
    agent_.SetScript(slow);
    for (int nested_calls : {1, 2}) {
        SCOPED_TRACE(std::to_string(nested_calls) + " nested");
        const std::size_t requests_before = agent_.Requests().size();
        TimerCaller caller(Address(), nested_calls);
        ASSERT_TRUE(caller.ok());
        const Call outer = caller.RunOuter();
        std::printf("  %d nested, %s\n", nested_calls, Describe(outer).c_str());

        EXPECT_EQ(outer.result, 1);
        EXPECT_EQ(outer.reason, ZEPHRAN_QUERY_OK);
        EXPECT_EQ(outer.text, "outer description");
        EXPECT_LT(outer.end_ms, kLimitMs - kMarginMs) << "the answer, not a time-out";
        ASSERT_EQ(caller.nested().size(), static_cast<std::size_t>(nested_calls));
        for (const Call& c : caller.nested()) {
            std::printf("  %d nested, %s\n", nested_calls, Describe(c).c_str());
            EXPECT_EQ(c.result, 1) << Describe(c);
            EXPECT_EQ(c.reason, ZEPHRAN_QUERY_OK) << Describe(c);
            EXPECT_EQ(c.text, "nested finisher") << Describe(c);
            EXPECT_LE(c.end_ms, outer.end_ms);
        }
        const std::vector<ReceivedRequest> requests = RequestsFrom(requests_before);
        ASSERT_EQ(requests.size(), static_cast<std::size_t>(nested_calls) + 1);
        EXPECT_EQ(requests[0].oid, EncodeOid(kSysDescrOid));
        for (std::size_t i = 1; i < requests.size(); ++i)
            EXPECT_EQ(requests[i].oid, EncodeOid(kFinisherOid));
    }
}

} // namespace
