// A sweep on Windows keeps the caller's messages flowing while it waits, as
// every other call does, and a window procedure may call the library inside
// it.
#include "support/fake_agent.h"
#include "support/printer_objects.h"
#include "zephran/zephran.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <memory>
#include <string>

namespace {

using namespace zephran_test;
using Clock = std::chrono::steady_clock;

// Sweeps two local agents, one answering and one silent, and checks that the calling thread's
// window messages are handled before the sweep returns. The silent agent keeps the sweep waiting
// until its time-out, which leaves time for posted pings to arrive. SweepWindow counts the pings
// that come while Sweep has inside_call raised and, if a test has set nested_target, calls
// GetSysDescr from the window procedure. SetUp starts the agents and fixes their order; Sweep
// leaves its outcome in fixture members for the test to examine.
constexpr UINT kPing = WM_APP + 7;
// Room for one target's description; the buffer for two targets is 2 * kStride bytes.
constexpr std::uint32_t kStride = ZEPHRAN_MAX_ANSWER_SIZE;

struct SweepWindow {
    static inline bool inside_call = false;
    static inline int pings_inside_call = 0;
    static inline const char* nested_target = nullptr; // asked with GetSysDescr by a ping
    static inline int nested_result = -1;

    static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
        if (message == kPing) {
            if (inside_call)
                ++pings_inside_call;
            // This runs inside the sweep's own wait, so the library is entered again on the same
            // thread before the outer call has returned.
            if (nested_target != nullptr) {
                char text[64];
                short length = 0;
                nested_result = GetSysDescr(nested_target, sizeof text, text, &length);
            }
            return 0;
        }
        return DefWindowProcA(hwnd, message, wparam, lparam);
    }

    SweepWindow() {
        // The members are static and would otherwise carry a target or a count over from the test
        // before. A stale target would point into strings that are gone.
        inside_call = false;
        pings_inside_call = 0;
        nested_target = nullptr;
        nested_result = -1;
        WNDCLASSA wc{};
        wc.lpfnWndProc = Proc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "ZephranTestSweepWindow";
        RegisterClassA(&wc);
        hwnd = CreateWindowExA(0, wc.lpszClassName, "sweep", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                               nullptr, nullptr, wc.hInstance, nullptr);
    }
    ~SweepWindow() {
        if (hwnd != nullptr)
            DestroyWindow(hwnd);
    }
    HWND hwnd = nullptr;
};

std::unique_ptr<FakeAgent> StartAgent(const std::string& text, bool silent) {
    auto agent = std::make_unique<FakeAgent>();
    if (!agent->Start(AgentEndpoint{false, 0}))
        return nullptr;
    // The silent agent gets a text too, one that would stand out in the results if it were ever
    // sent.
    agent->Set(kSysDescrOid, AgentValue::OctetString(text));
    AnswerScript script;
    script.silent = silent;
    agent->SetScript(script);
    return agent;
}

std::string Target(const FakeAgent& agent) {
    return agent.Address() + ":" + std::to_string(agent.Port());
}

class SweepPump : public ::testing::Test {
protected:
    void SetUp() override {
        SetEnvironmentVariableA("ZEPHRAN_SNMP_COMMUNITY", nullptr);
        answering_ = StartAgent("Velloc MX-4100", false);
        silent_ = StartAgent("never", true);
        ASSERT_TRUE(answering_ && silent_) << "no loopback port for the agents";
        // The tests rely on this order: index 0 answers and index 1 stays silent.
        targets_ = {Target(*answering_), Target(*silent_)};
        ASSERT_NE(window_.hwnd, nullptr);
    }

    // Sweeps both agents with a 1500 ms time-out; gives its duration.
    long long Sweep() {
        // These pointers borrow from targets_, which must not change while the sweep runs.
        const char* texts[] = {targets_[0].c_str(), targets_[1].c_str()};
        // Refilled for each sweep, so text from an earlier one cannot pass for an answer.
        descriptions_.assign(2 * kStride, '\0');
        SweepWindow::inside_call = true;
        const auto start = Clock::now();
        answered_ = SweepSysDescr(texts, 2, 1000, 1500, 0, results_, descriptions_.data(), kStride);
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        SweepWindow::inside_call = false;
        return ms;
    }

    std::unique_ptr<FakeAgent> answering_, silent_;
    std::vector<std::string> targets_;
    SweepWindow window_;
    ZephranSweepResult results_[2] = {};
    std::vector<char> descriptions_;
    int answered_ = -1;
};

TEST_F(SweepPump, MessagesPostedBeforeAndDuringASweepAreDispatchedInsideIt) {
    ASSERT_TRUE(PostMessageA(window_.hwnd, kPing, 0, 0));
    HANDLE poster = CreateThread(
        nullptr, 0,
        [](LPVOID hwnd) -> DWORD {
            // 700 ms lies inside the 1500 ms wait for the silent agent, so this ping arrives while
            // the sweep is still running.
            Sleep(700);
            PostMessageA(static_cast<HWND>(hwnd), kPing, 0, 0);
            return 0;
        },
        window_.hwnd, 0, nullptr);
    ASSERT_NE(poster, nullptr);
    const long long ms = Sweep();
    // The thread must be done before the fixture destroys the window it posts to.
    WaitForSingleObject(poster, INFINITE);
    CloseHandle(poster);

    EXPECT_EQ(SweepWindow::pings_inside_call, 2);
    EXPECT_EQ(answered_, 1);
    // The text is cut by the reported length, so the check does not depend on a terminator.
    EXPECT_EQ(std::string(descriptions_.data(), results_[0].description_length), "Velloc MX-4100");
    EXPECT_EQ(results_[1].reason, ZEPHRAN_QUERY_TIMEOUT);
    // Allows 100 ms below the time-out for timer rounding; a sweep that returned as soon as the
    // first agent answered would fall far short.
    EXPECT_GE(ms, 1400);
    EXPECT_LT(ms, 1500 + 2000);
}

TEST_F(SweepPump, AWindowProcedureMayCallAnExportInsideASweep) {
    // Set before the ping is posted, and borrowed from targets_, which outlives the sweep. The
    // nested call asks the same agent that the sweep itself is asking.
    SweepWindow::nested_target = targets_[0].c_str();
    ASSERT_TRUE(PostMessageA(window_.hwnd, kPing, 0, 0));
    Sweep();
    EXPECT_EQ(SweepWindow::pings_inside_call, 1);
    EXPECT_EQ(SweepWindow::nested_result, 1);
    EXPECT_EQ(answered_, 1);
    EXPECT_EQ(std::string(descriptions_.data(), results_[0].description_length), "Velloc MX-4100");
    // The sweep's own outcome, not the nested call's.
    EXPECT_EQ(GetLastQueryError(nullptr), ZEPHRAN_QUERY_OK);
}

TEST_F(SweepPump, AQuitMessagePostedBeforeTheSweepSurvivesIt) {
    // The value 43 comes back in wParam, which shows that the quit seen afterwards is this one
    // with its exit code intact.
    PostQuitMessage(43);
    Sweep();
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE))
        << "the caller's own loop must still see its WM_QUIT";
    EXPECT_EQ(msg.wParam, 43u);
}

} // namespace
