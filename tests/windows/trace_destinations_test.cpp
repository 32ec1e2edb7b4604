// Where a trace may point on Windows, and what the call does then: it gives
// its answer within its time-out whatever the destination, and only a disk
// file (or a standard error on a disk file or a character device) gets the
// line.
#include "e2e/agent_fixture.h"
#include "e2e/trace_file.h"

#include <windows.h>

#include <functional>
#include <future>
#include <thread>

namespace zephran_test {
namespace {

// The call's own bound, and the margin a loaded machine (and Wine) may add.
constexpr long long kBoundMs = 3000 + 1500;
// After this the call counts as stuck, and the case lets it go.
constexpr auto kStuck = std::chrono::milliseconds(8000);
constexpr char kPipeName[] = "\\\\.\\pipe\\zephran-trace-never-read";

struct Outcome {
    int result = -1;
    long long ms = 0;
    bool stuck = false;
};

class WindowsTraceDestination : public AgentTest {
protected:
    void SetUp() override {
        AgentTest::SetUp();
        agent_.Set(kSysDescrOid, AgentValue::OctetString("Velloc"));
    }

    // One GetSysDescr traced to `destination`, with standard error on
    // `error` (when given) for the call.
    Outcome Call(const std::string& destination, HANDLE error,
                 const std::function<void()>& unblock) {
        Outcome out;
        const HANDLE saved = GetStdHandle(STD_ERROR_HANDLE);
        if (error != nullptr)
            SetStdHandle(STD_ERROR_HANDLE, error);
        {
            ScopedEnvironmentVariable on("ZEPHRAN_TRACE", destination);
            std::promise<void> done;
            std::future<void> finished = done.get_future();
            std::thread worker([&] {
                char buffer[256];
                short length = 0;
                const Clock::time_point start = Clock::now();
                out.result = GetSysDescr(Address(), sizeof buffer, buffer, &length);
                out.ms = ElapsedMs(start);
                done.set_value();
            });
            if (finished.wait_for(kStuck) != std::future_status::ready) {
                out.stuck = true;
                unblock();
            }
            worker.join();
        }
        SetStdHandle(STD_ERROR_HANDLE, saved);
        return out;
    }
};

struct Destination {
    const char* what;
    std::function<std::string()> prepare;        // the setting's value
    std::function<HANDLE()> error;               // nullptr: standard error as it is
    std::function<void()> unblock;               // lets a stuck call go
    std::function<void(const Outcome&)> written; // what reached the destination
};

TEST_F(WindowsTraceDestination, EveryDestinationLeavesTheCallItsAnswer) {
    TraceFile file("windows-" + agent_.Address());
    TraceFile error_file("windows-stderr-" + agent_.Address());
    HANDLE pipe_server = INVALID_HANDLE_VALUE;
    HANDLE pipe_read = nullptr;
    HANDLE pipe_write = nullptr;
    HANDLE error_handle = INVALID_HANDLE_VALUE;
    const auto as_is = []() -> HANDLE { return nullptr; };
    const auto nothing = [] {};
    const auto unchecked = [](const Outcome&) {};
    const auto a_line = [](const std::string& text) {
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
        EXPECT_NE(text.find(" get 1.3.6.1.2.1.1.1.0 request=30 26 02 01 00 04 06 ** ** "),
                  std::string::npos)
            << text;
    };
    const auto nothing_waits = [](HANDLE h, const char* what) {
        DWORD available = 0;
        PeekNamedPipe(h, nullptr, 0, nullptr, &available, nullptr);
        EXPECT_EQ(available, 0u) << what;
    };

    const Destination cases[] = {
        {"a disk file", [&] { return file.path(); }, as_is, nothing,
         [&](const Outcome&) { a_line(file.Text()); }},
        {"- with standard error on a disk file", [] { return std::string("-"); },
         [&] {
             error_handle = CreateFileA(error_file.path().c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                        nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
             EXPECT_NE(error_handle, INVALID_HANDLE_VALUE);
             return error_handle;
         },
         nothing,
         [&](const Outcome&) {
             CloseHandle(error_handle);
             a_line(error_file.Text());
         }},
        {"a named pipe whose server never reads",
         [&] {
             // One octet of buffer: a writer waits for the server at once.
             pipe_server = CreateNamedPipeA(kPipeName, PIPE_ACCESS_INBOUND,
                                            PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 1,
                                            1, 0, nullptr);
             EXPECT_NE(pipe_server, INVALID_HANDLE_VALUE);
             return std::string(kPipeName);
         },
         as_is, [&] { DisconnectNamedPipe(pipe_server); },
         [&](const Outcome& o) {
             if (!o.stuck)
                 nothing_waits(pipe_server, "a line into a named pipe");
             CloseHandle(pipe_server);
         }},
        {"- with standard error on a pipe nobody reads", [] { return std::string("-"); },
         [&] {
             EXPECT_TRUE(CreatePipe(&pipe_read, &pipe_write, nullptr, 1));
             return pipe_write;
         },
         [&] {
             CloseHandle(pipe_read);
             pipe_read = nullptr;
         },
         [&](const Outcome& o) {
             if (!o.stuck) {
                 nothing_waits(pipe_read, "a line into a pipe");
                 CloseHandle(pipe_read);
             }
             CloseHandle(pipe_write);
         }},
        {"NUL", [] { return std::string("NUL"); }, as_is, nothing, unchecked},
        {"CON", [] { return std::string("CON"); }, as_is, nothing, unchecked},
        {"CONIN$", [] { return std::string("CONIN$"); }, as_is, nothing, unchecked},
        {"a folder", [] { return ::testing::TempDir(); }, as_is, nothing, unchecked},
        {"a missing folder", [] { return ::testing::TempDir() + "no-such-folder\\trace.log"; },
         as_is, nothing, unchecked},
    };
    for (const Destination& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string destination = c.prepare();
        const Outcome o = Call(destination, c.error(), c.unblock);
        EXPECT_FALSE(o.stuck) << "the call waited on its trace";
        EXPECT_EQ(o.result, 1);
        EXPECT_LT(o.ms, kBoundMs);
        c.written(o);
    }
}

} // namespace
} // namespace zephran_test
