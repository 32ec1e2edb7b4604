// What the library writes where a trace points on Windows: every CreateFileA
// and WriteFile that ZEPHRAN.dll makes goes through the test's own stand-ins
// (its import table patched), so a case sees what was opened and what was
// written to it, and a serial port of the test's own shows what reached it.
// Only a disk file may get the line; a device (NUL, the console, a serial
// port) or a pipe opened by name gets nothing.
#include "e2e/agent_fixture.h"
#include "e2e/trace_file.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace zephran_test {
namespace {

struct Opened {
    std::string name;
    HANDLE handle;
    DWORD type; // FILE_TYPE_UNKNOWN when it did not open
};

struct Written {
    DWORD type;
    std::string octets;
};

std::mutex g_seen_lock;
std::vector<Opened> g_opened;
std::vector<Written> g_written;

using CreateFileAFn = HANDLE(WINAPI*)(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD,
                                      HANDLE);
using WriteFileFn = BOOL(WINAPI*)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED);
CreateFileAFn g_create_file = nullptr;
WriteFileFn g_write_file = nullptr;

HANDLE WINAPI SeenCreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa,
                              DWORD disposition, DWORD flags, HANDLE model) {
    const HANDLE h = g_create_file(name, access, share, sa, disposition, flags, model);
    const DWORD error = GetLastError();
    const DWORD type = h != INVALID_HANDLE_VALUE ? GetFileType(h) : FILE_TYPE_UNKNOWN;
    {
        std::lock_guard<std::mutex> hold(g_seen_lock);
        g_opened.push_back({name != nullptr ? name : "", h, type});
    }
    SetLastError(error);
    return h;
}

BOOL WINAPI SeenWriteFile(HANDLE h, LPCVOID data, DWORD count, LPDWORD written,
                          LPOVERLAPPED overlapped) {
    {
        std::lock_guard<std::mutex> hold(g_seen_lock);
        g_written.push_back({GetFileType(h), std::string(static_cast<const char*>(data), count)});
    }
    return g_write_file(h, data, count, written, overlapped);
}

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Points `module`'s import of `dll`!`function` at `stand_in`; the function
// it pointed at before, or null when the module imports no such function.
void* PatchImport(HMODULE module, const char* dll, const char* function, void* stand_in) {
    auto* base = reinterpret_cast<BYTE*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress);
         d->Name != 0; ++d) {
        if (Lower(reinterpret_cast<const char*>(base + d->Name)) != Lower(dll))
            continue;
        const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA64*>(
            base + (d->OriginalFirstThunk != 0 ? d->OriginalFirstThunk : d->FirstThunk));
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA64*>(base + d->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL64(names->u1.Ordinal))
                continue;
            const auto* by_name =
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(by_name->Name), function) != 0)
                continue;
            DWORD was = 0;
            if (!VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE,
                                &was))
                return nullptr;
            void* before = reinterpret_cast<void*>(slots->u1.Function);
            slots->u1.Function = reinterpret_cast<ULONGLONG>(stand_in);
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, was, &was);
            return before;
        }
    }
    return nullptr;
}

// A Unix path as this program names it: Wine shows the Unix root as Z:.
std::string WindowsPath(std::string unix_path) {
    std::replace(unix_path.begin(), unix_path.end(), '/', '\\');
    return "Z:" + unix_path;
}

// The whole of a file that another process may still be writing.
std::string ReadWhole(const std::string& path) {
    std::string text;
    const HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return text;
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(h, buffer, sizeof buffer, &n, nullptr) && n > 0)
        text.append(buffer, n);
    CloseHandle(h);
    return text;
}

// A serial port of the test's own, \\.\COM42 (tests/windows/serial_pty.py),
// and what reached it. Wine starts the Unix helper but gives no handle to
// wait on, so it is told to end by a file.
class SerialPort {
public:
    explicit SerialPort(const std::string& prefix) {
        const std::string folder =
            std::string(ZEPHRAN_TRACE_DEVICE_DIR) + "/" + std::to_string(GetCurrentProcessId());
        CreateDirectoryA(WindowsPath(std::string(ZEPHRAN_TRACE_DEVICE_DIR)).c_str(), nullptr);
        CreateDirectoryA(WindowsPath(folder).c_str(), nullptr);
        log_ = folder + "/received";
        ready_ = folder + "/ready";
        stop_ = folder + "/stop";
        for (const std::string* p : {&log_, &ready_, &stop_})
            DeleteFileA(WindowsPath(*p).c_str());
        std::string command = std::string(ZEPHRAN_PYTHON) + " " + ZEPHRAN_SERIAL_PTY_SCRIPT + " " +
                              prefix + " com42 " + log_ + " " + ready_ + " " + stop_;
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                            &startup, &process))
            return;
        if (process.hThread != nullptr)
            CloseHandle(process.hThread);
        if (process.hProcess != nullptr)
            CloseHandle(process.hProcess);
        for (int waited = 0; waited < 100 && !ready(); ++waited)
            Sleep(50);
    }
    ~SerialPort() {
        const HANDLE stop = CreateFileA(WindowsPath(stop_).c_str(), GENERIC_WRITE, 0, nullptr,
                                        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (stop != INVALID_HANDLE_VALUE)
            CloseHandle(stop);
    }
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    bool ready() const {
        return GetFileAttributesA(WindowsPath(ready_).c_str()) != INVALID_FILE_ATTRIBUTES;
    }
    // What reached the port, once a write has had time to be read off it.
    std::string Received() const {
        Sleep(300);
        return ReadWhole(WindowsPath(log_));
    }

private:
    std::string log_, ready_, stop_;
};

// A console of the test's own in place of whatever the program was started
// with (under Wine, one that CON does not open), so that CON and CONOUT$ are
// a console the library can open. The program's standard handles stay as
// they were. (Wine refuses a write through a console handle opened for
// appending alone, so the import table, not the screen, shows such a write.)
class OwnConsole {
public:
    OwnConsole() {
        const HANDLE saved[] = {GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE),
                                GetStdHandle(STD_ERROR_HANDLE)};
        FreeConsole();
        ok_ = AllocConsole() != FALSE;
        SetStdHandle(STD_INPUT_HANDLE, saved[0]);
        SetStdHandle(STD_OUTPUT_HANDLE, saved[1]);
        SetStdHandle(STD_ERROR_HANDLE, saved[2]);
    }
    ~OwnConsole() {
        if (ok_)
            FreeConsole();
    }
    OwnConsole(const OwnConsole&) = delete;
    OwnConsole& operator=(const OwnConsole&) = delete;
    bool ok() const { return ok_; }

private:
    bool ok_ = false;
};

class TraceDevice : public AgentTest {
protected:
    void SetUp() override {
        AgentTest::SetUp();
        agent_.Set(kSysDescrOid, AgentValue::OctetString("Velloc"));
        const HMODULE zephran = GetModuleHandleA("ZEPHRAN.dll");
        ASSERT_NE(zephran, nullptr);
        g_create_file = reinterpret_cast<CreateFileAFn>(PatchImport(
            zephran, "KERNEL32.dll", "CreateFileA", reinterpret_cast<void*>(&SeenCreateFileA)));
        g_write_file = reinterpret_cast<WriteFileFn>(PatchImport(
            zephran, "KERNEL32.dll", "WriteFile", reinterpret_cast<void*>(&SeenWriteFile)));
        ASSERT_NE(g_create_file, nullptr) << "ZEPHRAN.dll imports no CreateFileA";
        ASSERT_NE(g_write_file, nullptr) << "ZEPHRAN.dll imports no WriteFile";
    }
    void TearDown() override {
        const HMODULE zephran = GetModuleHandleA("ZEPHRAN.dll");
        if (g_create_file != nullptr)
            PatchImport(zephran, "KERNEL32.dll", "CreateFileA",
                        reinterpret_cast<void*>(g_create_file));
        if (g_write_file != nullptr)
            PatchImport(zephran, "KERNEL32.dll", "WriteFile",
                        reinterpret_cast<void*>(g_write_file));
        AgentTest::TearDown();
    }

    // One traced GetSysDescr: what the library opened and wrote meanwhile.
    void Call(const std::string& destination, std::vector<Opened>& opened,
              std::vector<Written>& written) {
        {
            std::lock_guard<std::mutex> hold(g_seen_lock);
            g_opened.clear();
            g_written.clear();
        }
        {
            ScopedEnvironmentVariable on("ZEPHRAN_TRACE", destination);
            char buffer[64];
            short length = 0;
            EXPECT_EQ(GetSysDescr(Address(), sizeof buffer, buffer, &length), 1);
        }
        std::lock_guard<std::mutex> hold(g_seen_lock);
        opened = g_opened;
        written = g_written;
    }
};

bool IsTraceLine(const std::string& text) {
    return text.find(" get 1.3.6.1.2.1.1.1.0 request=30 26 02 01 00 04 06 ** ** ") !=
               std::string::npos &&
           std::count(text.begin(), text.end(), '\n') == 1;
}

TEST_F(TraceDevice, OnlyADiskFileGetsTheLineNeitherADeviceNorAPipe) {
    TraceFile file("windows-device-" + agent_.Address());
    const char* prefix = std::getenv("WINEPREFIX");
    ASSERT_NE(prefix, nullptr) << "no Wine prefix to put a serial port in";
    SerialPort serial(prefix);
    ASSERT_TRUE(serial.ready()) << "the serial port was not set up";
    OwnConsole console;
    ASSERT_TRUE(console.ok()) << "no console of the test's own";

    // A named pipe whose server reads: the line would get through at once.
    constexpr char kPipeName[] = "\\\\.\\pipe\\zephran-trace-device-read";
    const HANDLE pipe = CreateNamedPipeA(kPipeName, PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED,
                                         PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 4096,
                                         4096, 0, nullptr);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);

    const struct {
        const char* what;
        std::string destination;
        DWORD device_type; // what the destination opens as
        bool gets_the_line;
    } cases[] = {
        {"a disk file", file.path(), FILE_TYPE_DISK, true},
        {"NUL", "NUL", FILE_TYPE_CHAR, false},
        {"\\\\.\\NUL", "\\\\.\\NUL", FILE_TYPE_CHAR, false},
        {"a serial port", "\\\\.\\COM42", FILE_TYPE_CHAR, false},
        {"CON", "CON", FILE_TYPE_CHAR, false},
        {"CONOUT$", "CONOUT$", FILE_TYPE_CHAR, false},
        {"a named pipe whose server reads", kPipeName, FILE_TYPE_PIPE, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Opened> opened;
        std::vector<Written> written;
        Call(c.destination, opened, written);
        // The destination was opened (the case tests the refusal, not a
        // failed open), and as the kind of object it is.
        const auto it = std::find_if(opened.begin(), opened.end(),
                                     [&](const Opened& o) { return o.name == c.destination; });
        ASSERT_NE(it, opened.end()) << "the library never opened " << c.destination;
        EXPECT_NE(it->handle, INVALID_HANDLE_VALUE) << c.destination << " did not open";
        EXPECT_EQ(it->type, c.device_type);
        if (c.gets_the_line) {
            ASSERT_EQ(written.size(), 1u) << "one WriteFile of the whole line";
            EXPECT_EQ(written[0].type, static_cast<DWORD>(FILE_TYPE_DISK));
            EXPECT_TRUE(IsTraceLine(written[0].octets)) << written[0].octets;
            EXPECT_TRUE(IsTraceLine(file.Text())) << file.Text();
        } else {
            for (const Written& w : written)
                ADD_FAILURE() << "written to a handle of type " << w.type << ": " << w.octets;
        }
    }
    EXPECT_EQ(serial.Received(), "") << "the serial port received the line";
    DWORD waiting = 0;
    PeekNamedPipe(pipe, nullptr, 0, nullptr, &waiting, nullptr);
    EXPECT_EQ(waiting, 0u) << "the pipe received the line";
    CloseHandle(pipe);
}

} // namespace
} // namespace zephran_test
