// The launcher's test fixture under Wine: a folder with the MFP list, the
// registry values that the launcher reads, Lumora.dll loaded, and the fake
// status monitor shown or started.
#ifndef LUMORA_TEST_FIXTURE_H
#define LUMORA_TEST_FIXTURE_H

#include "support/utf8_text.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace lumora_test {

// Prepares the surroundings of one launcher call and reads back what came of it. SetUp makes a
// folder with the device list, points the registry and an environment variable at it and loads the
// library; TearDown ends the shown monitors before it unloads the library and removes the folder.
// The monitor is played in two ways: FakeMonitor starts it to show windows, and its restore count
// comes back through one file, or the launcher starts it itself, and its command line comes back
// through another file as a Record.
inline constexpr char kMonitorKey[] = "SOFTWARE\\WOW6432node\\Brivane\\Orlenta\\Network MFPStatus";
inline constexpr char kListKey[] = "SOFTWARE\\Brivane\\Orlenta\\Network MFPList";
inline constexpr auto kStartWait = std::chrono::seconds(20);

using CallStatusmonitorFn = int(__stdcall*)(const char*);
using FnVellocFn = int(__stdcall*)();

using zephran_test::Narrow;
using zephran_test::Widen;

inline std::string ProgramFolder() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path);
    return folder.substr(0, folder.find_last_of('\\'));
}

inline std::string FakeMonitorPath() {
    return ProgramFolder() + "\\" + LUMORA_FAKE_MONITOR_NAME;
}

// A folder counts as well, since only the attributes are asked for.
inline bool FileExists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A file that cannot be opened gives an empty string, not a failure; StartMonitorFor relies on
// that to read again.
inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Waits for a file that another process moves into place whole.
inline bool WaitForFile(const std::string& path, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (FileExists(path))
            return true;
        Sleep(50);
    }
    // One last look, so that a file that appeared during the final sleep still counts.
    return FileExists(path);
}

// A value under HKLM that the test sets and takes away again.
inline void SetRegistryString(const char* key_path, const char* name, const std::string& data,
                              DWORD type = REG_SZ, bool terminated = true) {
    HKEY key = nullptr;
    // A fatal failure here leaves just this function; the calling test goes on.
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, key_path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    // The size decides whether the closing zero byte is stored: "abc" is written as 4 bytes, or as
    // 3 when `terminated` is false, which leaves a value without an end.
    const DWORD size = static_cast<DWORD>(data.size() + (terminated ? 1 : 0));
    EXPECT_EQ(RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(data.c_str()), size),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

// A missing key or value is no failure, so this may run before anything was set.
inline void DeleteRegistryValue(const char* key_path, const char* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key_path, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
        RegDeleteValueA(key, name);
        RegCloseKey(key);
    }
}

// One run of the fake monitor that shows windows until the test ends it.
class FakeMonitor {
public:
    // Tests fill the members by position, as in {{title}, false, true} for a minimized window, so
    // their order must stay. When both flags are set, stay_minimized wins over minimized.
    struct Options {
        std::vector<std::wstring> titles;
        bool marker = false;
        bool minimized = false;
        bool stay_minimized = false;
    };

    FakeMonitor(const Options& options, const std::string& restores_file) {
        // The process id and this counter give each monitor an event name of its own, so that two
        // of them can be shown in one test.
        static int serial = 0;
        const std::wstring event_name = L"LumoraFakeReady" +
                                        std::to_wstring(GetCurrentProcessId()) + L"_" +
                                        std::to_wstring(++serial);
        // Created before the process starts, so that the name exists when the monitor looks for
        // it. Manual reset keeps it set once signaled.
        HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, event_name.c_str());
        std::wstring line = L"\"" + Widen(FakeMonitorPath()) + L"\" --fake";
        for (const std::wstring& t : options.titles)
            line += L" --title \"" + t + L"\"";
        if (options.marker)
            line += L" --marker";
        if (options.stay_minimized)
            line += L" --stay-minimized";
        else if (options.minimized)
            line += L" --minimized";
        line += L" --ready " + event_name + L" --restores \"" + Widen(restores_file) + L"\"";
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        // CreateProcessW may write into the command line, so it gets the string's own buffer and
        // not a constant.
        if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                           &startup, &process_)) {
            CloseHandle(process_.hThread);
            // Waiting on the process too ends the wait early when the monitor dies before it is
            // ready. The event comes first, so WAIT_OBJECT_0 stands for it alone; an exit or the
            // 30 s limit leaves ready_ false.
            HANDLE waits[] = {ready, process_.hProcess};
            ready_ = WaitForMultipleObjects(2, waits, FALSE, 30000) == WAIT_OBJECT_0;
        }
        CloseHandle(ready);
    }
    ~FakeMonitor() {
        if (process_.hProcess != nullptr) {
            TerminateProcess(process_.hProcess, 0);
            // TerminateProcess does not wait for the end. Once the process is gone its windows and
            // open files are too, which the next step of a test or the removal of the folder
            // needs.
            WaitForSingleObject(process_.hProcess, 10000);
            CloseHandle(process_.hProcess);
        }
    }
    FakeMonitor(const FakeMonitor&) = delete;
    FakeMonitor& operator=(const FakeMonitor&) = delete;
    bool ready() const { return ready_; }

private:
    PROCESS_INFORMATION process_ = {};
    bool ready_ = false;
};

// What a started monitor wrote about its command line: the arguments as
// CommandLineToArgvW split its wide line (UTF-8), and main's argv (bytes of
// the ANSI code page).
struct Record {
    std::string command_line;
    std::vector<std::string> arguments;
    std::vector<std::string> ansi_arguments;
};

// Turns pairs of hex digits into bytes: "955C" gives 95 5C. A single digit left at the end is
// dropped.
inline std::string FromHex(const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// Arguments keep the order of their lines; the number in a line is not read. Lines of other kinds
// are passed over, and empty text gives an empty Record.
inline Record ParseRecord(const std::string& text) {
    Record r;
    std::istringstream in(text);
    std::string line;
    // The digit after the prefix is required, so "arg1:x" counts and "argc:2" does not. The prefix
    // must open the line, which keeps "ansi_arg1:" from passing as "arg".
    auto numbered = [&line](const char* prefix) {
        const std::size_t n = std::strlen(prefix);
        return line.rfind(prefix, 0) == 0 && line.size() > n &&
               std::isdigit(static_cast<unsigned char>(line[n])) &&
               line.find(':') != std::string::npos;
    };
    while (std::getline(in, line)) {
        if (line.rfind("cmdline:", 0) == 0)
            r.command_line = line.substr(8);
        else if (numbered("arg"))
            r.arguments.push_back(line.substr(line.find(':') + 1));
        else if (numbered("ansi_arg"))
            r.ansi_arguments.push_back(FromHex(line.substr(line.find(':') + 1)));
    }
    return r;
}

// The device in the list for most tests, and its name there.
inline constexpr char kListedDevice[] = "192.0.2.7";
// Must agree with the "Office" entry that SetUp writes.
inline constexpr char kListedName[] = "Office";

class Lumora : public ::testing::Test {
protected:
    void SetUp() override {
        char temp[MAX_PATH] = {};
        ASSERT_GT(GetTempPathA(MAX_PATH, temp), 0u);
        // The temporary path already ends in a backslash. The process id and test name keep the
        // folders of different tests apart.
        folder_ = std::string(temp) + "lumora-" + std::to_string(GetCurrentProcessId()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name();
        ASSERT_TRUE(CreateDirectoryA(folder_.c_str(), nullptr)) << GetLastError();
        record_ = folder_ + "\\record.txt";
        restores_ = folder_ + "\\restores.txt";
        // A monitor started by the launcher inherits this variable, so it must be set before the
        // call.
        SetEnvironmentVariableA("LUMORA_FAKE_MONITOR_RECORD", record_.c_str());
        WriteList(
            {"Printer=x,y,192.0.2.1,z", "Office=a,b,192.0.2.7,d", "Long=a,b,192.0.2.7-ABCDE,d"});
        SetRegistryString(kListKey, "IniFilePath", folder_);
        // By default no program is configured; a test that wants a start sets the value itself.
        DeleteRegistryValue(kMonitorKey, "MfpStatsPath");

        module_ = LoadLibraryA("Lumora.dll");
        ASSERT_NE(module_, nullptr) << GetLastError();
        call_ = reinterpret_cast<CallStatusmonitorFn>(
            reinterpret_cast<void*>(GetProcAddress(module_, "CallStatusmonitor")));
        ASSERT_NE(call_, nullptr);
    }
    void TearDown() override {
        // The monitors go first, since files they hold open could not be deleted with the folder.
        monitors_.clear();
        if (module_ != nullptr)
            FreeLibrary(module_);
        // TearDown also runs after a failed SetUp, and deleting values that were never set does no
        // harm.
        DeleteRegistryValue(kListKey, "IniFilePath");
        DeleteRegistryValue(kMonitorKey, "MfpStatsPath");
        SetEnvironmentVariableA("LUMORA_FAKE_MONITOR_RECORD", nullptr);
        RemoveTree(folder_);
    }

    // Replaces the whole list. The sections around [Devices] hold decoys: "Office" with another
    // address before it, and "Late" after it, which a lookup that strays out of the section would
    // find.
    void WriteList(const std::vector<std::string>& entries, const std::string& folder = {}) {
        std::ofstream out((folder.empty() ? folder_ : folder) + "\\MfpList.ini", std::ios::binary);
        out << "[Other]\r\nOffice=q,q,192.0.2.99\r\n[Devices]\r\n";
        for (const std::string& e : entries)
            out << e << "\r\n";
        out << "[After]\r\nLate=a,b,192.0.2.98\r\n";
    }

    // The reference stays good while further monitors are added, because the vector holds
    // pointers; it ends with monitors_.clear().
    FakeMonitor& ShowMonitor(const FakeMonitor::Options& options) {
        monitors_.push_back(std::make_unique<FakeMonitor>(options, restores_));
        EXPECT_TRUE(monitors_.back()->ready()) << "fake monitor did not show its windows";
        return *monitors_.back();
    }

    // How many restore commands the fake monitor received.
    int Restores() const {
        return FileExists(restores_) ? std::atoi(ReadFile(restores_).c_str()) : 0;
    }

    // Calls the launcher for `device` with no monitor running, expects it to
    // start one, and gives what that monitor recorded.
    Record StartMonitorFor(const std::string& device) {
        // Without this the wait below could be met by the record of an earlier start.
        DeleteFileA(record_.c_str());
        // A monitor that already runs gives -7 as well, so it is the record file that proves the
        // start.
        EXPECT_EQ(call_(device.c_str()), -7);
        EXPECT_TRUE(WaitForFile(record_, kStartWait)) << "no monitor was started";
        // A reader can lose the race with the move under a loaded wineserver
        // and open nothing; the record is whole once it can be read at all.
        Record r = ParseRecord(ReadFile(record_));
        // An empty command line is the sign that nothing was read; up to 20 more tries take about
        // a second.
        for (int i = 0; i < 20 && r.command_line.empty(); ++i) {
            Sleep(50);
            r = ParseRecord(ReadFile(record_));
        }
        return r;
    }

    // A copy of the fake monitor at `path`, which may hold blanks.
    void PlaceMonitorAt(const std::string& path) {
        ASSERT_TRUE(CopyFileA(FakeMonitorPath().c_str(), path.c_str(), FALSE))
            << path << ": " << GetLastError();
    }

    static void RemoveTree(const std::string& folder) {
        WIN32_FIND_DATAA found;
        HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                const std::string name = found.cFileName;
                // Following these two would lead back into the same folder and up to its parent.
                // `continue` still goes through FindNextFileA in the loop's condition.
                if (name == "." || name == "..")
                    continue;
                const std::string path = folder + "\\" + name;
                if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    RemoveTree(path);
                else
                    DeleteFileA(path.c_str());
            } while (FindNextFileA(search, &found));
            // An open search keeps the folder in use, so it is closed before the folder is
            // removed.
            FindClose(search);
        }
        RemoveDirectoryA(folder.c_str());
    }

    std::string folder_;
    std::string record_;
    // Shared by all fake monitors of a test, so the count does not tell which of them was
    // restored.
    std::string restores_;
    HMODULE module_ = nullptr;
    CallStatusmonitorFn call_ = nullptr;
    std::vector<std::unique_ptr<FakeMonitor>> monitors_;
};

// The tests append a display name or device text to one of these prefixes to make a whole window
// title.
inline const std::wstring kEnglish = L"Status Monitor - ";
inline const std::wstring kJapanese = L"\u30b9\u30c6\u30fc\u30bf\u30b9\u30e2\u30cb\u30bf\u30fc - ";
inline const std::wstring kFrench = L"Moniteur d'\u00e9tat - ";

} // namespace lumora_test

#endif
