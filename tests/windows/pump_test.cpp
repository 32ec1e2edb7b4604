// The exchange on Windows: the caller's messages flow while it waits, the
// time-out ends a silent wait, any thread may call, and only the device's
// own answer, of at most 1,472 octets, is taken.
#include "windows/loopback_agent.h"

#include "zephran/zephran.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

using namespace zephran_test;
using Clock = std::chrono::steady_clock;

// Runs GetSysDescr against a loopback agent and checks what happens around the wait: posted window
// messages, a pending WM_QUIT, calls from other threads, a stray datagram and the answer size
// limit. Each test binds a LoopbackAgent of its own before the call and lets it go at the end of
// its scope, which leaves the address to the next one. PingWindow counts in static members because
// its window procedure has no instance to reach; a test raises inside_call around the export to
// tell messages dispatched during the wait from later ones. The thread tests pass arguments and
// results through ThreadCall and read it once the thread has ended.
constexpr UINT kPing = WM_APP + 1;

// A window of the test's own that notes whether its messages arrive while
// the export is still running.
struct PingWindow {
    // A plain bool is enough: the window procedure runs on the thread that created the window,
    // which is also the thread that makes the call and sets the flag.
    static inline bool inside_call = false;
    static inline int pings = 0;
    static inline int pings_inside_call = 0;

    static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
        if (message == kPing) {
            ++pings;
            if (inside_call)
                ++pings_inside_call;
            return 0;
        }
        return DefWindowProcA(hwnd, message, wparam, lparam);
    }

    PingWindow() {
        // The counters are static and outlive a window, so each new window starts them from zero.
        pings = pings_inside_call = 0;
        inside_call = false;
        WNDCLASSA wc{};
        wc.lpfnWndProc = Proc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "ZephranTestPingWindow";
        // The result is not checked: if the class is already registered in this process, the call
        // fails and CreateWindowExA finds the existing class.
        RegisterClassA(&wc);
        hwnd = CreateWindowExA(0, wc.lpszClassName, "ping", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                               nullptr, nullptr, wc.hInstance, nullptr);
    }
    ~PingWindow() {
        if (hwnd != nullptr)
            DestroyWindow(hwnd);
    }
    HWND hwnd = nullptr;
};

class Exchange : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(winsock_.ok());
        // Passing null removes the variable, so a value inherited from the shell cannot replace
        // the "tavern" that the tests below expect on the wire.
        SetEnvironmentVariableA("ZEPHRAN_SNMP_COMMUNITY", nullptr);
    }
    // As a fixture member it outlives the agents, which are locals of the test bodies.
    WinsockSession winsock_;
};

TEST_F(Exchange, SilentDeviceTimesOutWhileTheCallersMessagesAreDispatched) {
    LoopbackAgent agent(kAgentAddress, LoopbackAgent::Behaviour::Silent());
    ASSERT_TRUE(agent.bound()) << "bind error " << agent.bind_error();
    PingWindow window;
    ASSERT_NE(window.hwnd, nullptr);

    // One message waits before the call; another is posted from a second
    // thread while the call waits.
    ASSERT_TRUE(PostMessageA(window.hwnd, kPing, 0, 0));
    HANDLE poster = CreateThread(
        nullptr, 0,
        [](LPVOID hwnd) -> DWORD {
            // One second puts the post well inside the wait, which must last at least 2500 ms.
            Sleep(1000);
            PostMessageA(static_cast<HWND>(hwnd), kPing, 0, 0);
            return 0;
        },
        window.hwnd, 0, nullptr);
    ASSERT_NE(poster, nullptr);

    char text[64];
    // An odd starting value tells an untouched length from one set to zero.
    short length = -7;
    PingWindow::inside_call = true;
    const auto start = Clock::now();
    const int result = GetSysDescr(kAgentAddress, sizeof text, text, &length);
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    PingWindow::inside_call = false;
    // The thread holds the window's handle, so it must finish before the window is destroyed at
    // the end of the test.
    WaitForSingleObject(poster, INFINITE);
    CloseHandle(poster);

    EXPECT_EQ(result, 0);
    EXPECT_EQ(length, -7) << "a failed query must not report a length";
    EXPECT_GE(elapsed, 2500);
    EXPECT_LE(elapsed, 6000);
    // A call that never pumped would give 0, and one that pumped just on entry would give 1,
    // missing the message posted after a second.
    EXPECT_EQ(PingWindow::pings_inside_call, 2);
    EXPECT_EQ(agent.Communities().size(), 1u) << "exactly one datagram, no retry";
}

TEST_F(Exchange, QuitMessagePostedBeforeTheCallSurvivesIt) {
    LoopbackAgent agent(kAgentAddress, LoopbackAgent::Behaviour::Silent());
    ASSERT_TRUE(agent.bound()) << "bind error " << agent.bind_error();
    // The quit is pending on this thread when the call starts, so a pump that removed it without
    // posting it again would leave the caller's loop running for good.
    PostQuitMessage(42);
    char text[64];
    short length = 0;
    EXPECT_EQ(GetSysDescr(kAgentAddress, sizeof text, text, &length), 0);
    MSG msg;
    // PM_REMOVE also takes the quit off this thread, so that a later test does not meet it.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE))
        << "the caller's own loop must still see its WM_QUIT";
    EXPECT_EQ(msg.wParam, 42u);
}

// Carries one call's arguments in and its results out. It lives on the starter's stack, so the
// starter must wait for the thread before leaving the scope.
struct ThreadCall {
    const char* address;
    int result = -1;
    short length = 0;
    char text[64] = {};
};

TEST_F(Exchange, ExportWorksOnAThreadOtherThanTheLoadingOne) {
    LoopbackAgent agent(kAgentAddress, LoopbackAgent::Behaviour{});
    ASSERT_TRUE(agent.bound()) << "bind error " << agent.bind_error();
    // Each round uses a fresh thread, so the second also shows that the library still works after
    // a thread that used it has ended.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ThreadCall call{kAgentAddress};
        HANDLE thread = CreateThread(
            nullptr, 0,
            [](LPVOID p) -> DWORD {
                auto* c = static_cast<ThreadCall*>(p);
                c->result = GetSysDescr(c->address, sizeof c->text, c->text, &c->length);
                return 0;
            },
            &call, 0, nullptr);
        ASSERT_NE(thread, nullptr);
        // The results are read only after this wait succeeds, which is why ThreadCall needs no
        // lock.
        ASSERT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
        CloseHandle(thread);
        EXPECT_EQ(call.result, 1);
        ASSERT_EQ(call.length, 12);
        EXPECT_EQ(std::string(call.text, call.length), "Test printer");
    }
    EXPECT_EQ(agent.Communities(), (std::vector<std::string>{"tavern", "tavern"}));
}

TEST_F(Exchange, FirstCallsOnSeveralThreadsAtOnceAllSucceed) {
    // The first request of each thread prepares its socket state and the
    // first of the process registers the hidden window's class: racing
    // threads must all come out with a working exchange.
    LoopbackAgent agent(kAgentAddress, LoopbackAgent::Behaviour{});
    ASSERT_TRUE(agent.bound()) << "bind error " << agent.bind_error();
    constexpr int kThreads = 4;
    // Manual reset, initially unset: one SetEvent releases all four threads and stays set for one
    // that reaches its wait late. An auto-reset event would let a single thread through.
    HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(go, nullptr);
    struct Racer {
        HANDLE go;
        ThreadCall call{kAgentAddress};
    } racers[kThreads];
    HANDLE threads[kThreads];
    for (int i = 0; i < kThreads; ++i) {
        racers[i].go = go;
        threads[i] = CreateThread(
            nullptr, 0,
            [](LPVOID p) -> DWORD {
                auto* r = static_cast<Racer*>(p);
                WaitForSingleObject(r->go, INFINITE);
                r->call.result = GetSysDescr(r->call.address, sizeof r->call.text, r->call.text,
                                             &r->call.length);
                return 0;
            },
            &racers[i], 0, nullptr);
        ASSERT_NE(threads[i], nullptr);
    }
    SetEvent(go);
    ASSERT_EQ(WaitForMultipleObjects(kThreads, threads, TRUE, 15000), WAIT_OBJECT_0);
    for (int i = 0; i < kThreads; ++i) {
        CloseHandle(threads[i]);
        SCOPED_TRACE(i);
        EXPECT_EQ(racers[i].call.result, 1);
        // A negative length would turn into a huge size in the string constructor, so it is read
        // as an empty text and fails the comparison.
        EXPECT_EQ(
            std::string(racers[i].call.text, racers[i].call.length > 0 ? racers[i].call.length : 0),
            "Test printer");
    }
    CloseHandle(go);
}

TEST_F(Exchange, DatagramFromAnotherAddressIsIgnoredAndTheDevicesAnswerTaken) {
    LoopbackAgent agent(kAgentAddress,
                        LoopbackAgent::Behaviour::Answering("Device answer", kStrayAddress));
    ASSERT_TRUE(agent.bound()) << "bind error " << agent.bind_error();
    char text[64] = {};
    short length = 0;
    EXPECT_EQ(GetSysDescr(kAgentAddress, sizeof text, text, &length), 1);
    EXPECT_EQ(std::string(text, length > 0 ? length : 0), "Device answer");
    ASSERT_EQ(agent.strays_sent(), 1) << "the stray must really have been sent";
}

// Text length whose GetResponse is exactly `total` octets long.
std::string TextForAnswerOf(std::size_t total) {
    // The octets around the text include length fields whose own size can vary, so the right
    // length is found by trial. The community must be the one the exchange uses, as its length
    // counts too; an empty result means that no length in the range fits.
    for (std::size_t n = 1400; n < 1500; ++n) {
        std::string text(n, 'x');
        if (SysDescrResponse("tavern", text).size() == total)
            return text;
    }
    return {};
}

TEST_F(Exchange, AnswerOf1472OctetsIsTakenAnd1473Fails) {
    const struct {
        const char* address;
        std::size_t size;
        int expected;
    } cases[] = {{kAgentAddress, 1472, 1}, {kAgentAddress, 1473, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const std::string text = TextForAnswerOf(c.size);
        ASSERT_FALSE(text.empty());
        // Declared inside the loop so that the first agent gives up the address before the second
        // case binds it.
        LoopbackAgent agent(c.address, LoopbackAgent::Behaviour::Answering(text));
        ASSERT_TRUE(agent.bound()) << "bind error " << agent.bind_error();
        // Larger than either text, so the failure at 1473 comes from the size of the answer and
        // not from a short buffer.
        char buffer[2048] = {};
        short length = 0;
        const auto start = Clock::now();
        EXPECT_EQ(GetSysDescr(c.address, sizeof buffer, buffer, &length), c.expected);
        if (c.expected == 0) {
            EXPECT_EQ(GetLastQueryError(nullptr), ZEPHRAN_QUERY_ANSWER_TOO_LONG);
        }
        // An oversize answer is a failure at once, not a time-out.
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2500));
        if (c.expected == 1) {
            EXPECT_EQ(length, static_cast<short>(text.size()));
            EXPECT_EQ(std::string(buffer, length), text);
        }
    }
}

} // namespace
