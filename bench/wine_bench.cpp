// Under Wine: GetSysDescr from ZEPHRAN.dll beside a bare Winsock client with
// a socket per request (the floor), and beside the same client that also
// makes what the library makes for its time-out on every request: a
// message-only window and a timer on it. Prints "result KEY UNIT VALUE..."
// lines like zephran_side_by_side.
//
//   zephran_wine_bench.exe DEVICE SILENT [--quick]
#include "rounds.h"
#include "zephran/zephran.h"

#include <winsock2.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace zephran_bench;

// Only its length is used: a good answer must report 31 bytes, terminator not counted, and the
// text itself is not compared.
constexpr char kSysDescrText[] = "Velloc MX-4100 benchmark device";
// The sysDescr GetRequest with the community "tavern", as the library sends it.
constexpr unsigned char kRequest[] = {0x30, 0x26, 0x02, 0x01, 0x00, 0x04, 0x06, 't',  'a',  'v',
                                      'e',  'r',  'n',  0xA0, 0x19, 0x02, 0x01, 0x11, 0x02, 0x01,
                                      0x00, 0x02, 0x01, 0x00, 0x30, 0x0E, 0x30, 0x0C, 0x06, 0x08,
                                      0x2B, 0x06, 0x01, 0x02, 0x01, 0x01, 0x01, 0x00, 0x05, 0x00};
constexpr UINT_PTR kTimerId = 2;
// Serves both as the interval of the floor's timer and as the time taken off each silent call.
constexpr UINT kTimeoutMs = 3000;

// One request and one answer on a fresh socket. True means that a non-empty datagram came back
// within three seconds; its contents are not decoded.
bool WinsockExchange(const sockaddr_in& to) {
    const SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET)
        return false;
    bool ok = sendto(s, reinterpret_cast<const char*>(kRequest), sizeof kRequest, 0,
                     reinterpret_cast<const sockaddr*>(&to), sizeof to) > 0;
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(s, &readable);
    timeval wait{3, 0};
    // Winsock ignores the first argument of select. A result of 0 is the time-out, and after a
    // failed send the wait is skipped, so the socket is closed at once.
    ok = ok && select(0, &readable, nullptr, nullptr, &wait) == 1;
    char answer[1472];
    sockaddr_in from{};
    int from_length = sizeof from;
    ok = ok && recvfrom(s, answer, sizeof answer, 0, reinterpret_cast<sockaddr*>(&from),
                        &from_length) > 0;
    closesocket(s);
    return ok;
}

// No message loop runs here, so the timer is never dispatched: the mode measures what it costs to
// make and remove both objects around the same exchange, and select still ends the wait.
bool WinsockExchangeWithWindowAndTimer(const sockaddr_in& to, ATOM window_class) {
    const HWND window =
        CreateWindowExA(0, MAKEINTATOM(window_class), "Socket Notification Sink", 0, 0, 0, 0, 0,
                        HWND_MESSAGE, nullptr, GetModuleHandleA(nullptr), nullptr);
    if (window == nullptr)
        return false;
    const UINT_PTR timer = SetTimer(window, kTimerId, kTimeoutMs, nullptr);
    const bool ok = timer != 0 && WinsockExchange(to);
    KillTimer(window, timer);
    DestroyWindow(window);
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s DEVICE SILENT [--quick]\n", argv[0]);
        return 2;
    }
    const char* device = argv[1];
    const char* silent = argv[2];
    const bool quick = argc > 3 && std::strcmp(argv[3], "--quick") == 0;
    const int rounds = quick ? 2 : 10;
    // 40 / 2 gives 20 calls a round in the quick run, and 2000 / 10 gives 200 in the full one.
    const int calls = quick ? 40 : 2000; // per mode, over all rounds

    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
        Fail("no Winsock");
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(161);
    to.sin_addr.s_addr = inet_addr(device);

    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "ZephranBenchSink";
    // Registered once, before the modes run, so they pay for windows but not for the class.
    const ATOM window_class = RegisterClassA(&wc);
    if (window_class == 0)
        Fail("no window class");

    std::vector<Mode> modes = {
        {"wine.GetSysDescr",
         [device] {
             char text[256];
             short length = 0;
             return GetSysDescr(device, sizeof text, text, &length) == 1 &&
                    length == static_cast<short>(sizeof kSysDescrText - 1);
         },
         {}},
        {"wine.floor", [&to] { return WinsockExchange(to); }, {}},
        {"wine.floor_window_timer",
         [&to, window_class] { return WinsockExchangeWithWindowAndTimer(to, window_class); },
         {}},
    };
    Emit("meta.wine", "calls,rounds", {static_cast<double>(calls), static_cast<double>(rounds)});
    RunInterleaved(modes, rounds, calls / rounds);

    const int silent_calls = quick ? 1 : 2;
    std::vector<double> beyond(static_cast<std::size_t>(silent_calls));
    // The silent calls are started side by side, so that their time-outs can overlap. Each thread
    // writes only its own element of `beyond`, which is sized beforehand, so no lock is needed.
    std::vector<std::thread> pool;
    for (int i = 0; i < silent_calls; ++i) {
        pool.emplace_back([&beyond, silent, i] {
            char text[256];
            short length = 0;
            const auto start = Clock::now();
            if (GetSysDescr(silent, sizeof text, text, &length) != 0)
                Fail("the silent device answered");
            // A call that ends after 3012.5 ms is recorded as 12.5.
            beyond[static_cast<std::size_t>(i)] = SecondsSince(start) * 1e3 - kTimeoutMs;
        });
    }
    // The threads hold a reference to `beyond`, so all of them must end before it is read.
    for (std::thread& t : pool)
        t.join();
    Emit("wine.silent", "ms", beyond);
    WSACleanup();
    return 0;
}
