/*
 * Gives the tool its Windows view of arguments, settings, Ctrl-C, standard output and the
 * library's version. Text is UTF-8 inside the tool and is widened for the W calls or narrowed to
 * the ANSI code page for the A calls. Setting changes go into the process environment, and
 * FindSetting then tells whether the environment or the registry supplies a value. The console
 * handler and Interrupted() share one atomic flag, which running work has to poll.
 */
#include "platform.h"

#include "settings/setting_store.h"
#include "common/utf16.h"

#include <windows.h>

#include <shellapi.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <io.h>
#include <stdio.h>
#include <vector>

namespace zephran_tool {

namespace {

// Atomic because Windows runs the console handler on a thread of its own.
std::atomic<bool> g_interrupted{false};

// TRUE stops the search for further handlers, so the first Ctrl-C or Ctrl-Break leaves the process
// running; other events, such as closing the console, pass on with FALSE.
BOOL WINAPI OnConsoleControl(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        return FALSE;
    // The second one ends the program here: Wine's default handler would
    // exit with 0, as if every device had answered.
    if (g_interrupted.exchange(true))
        ExitProcess(kExitInterrupted);
    DWORD written = 0;
    // Goes straight to the handle, so the handler does not wait for a C runtime stream lock that
    // the interrupted thread may hold.
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), kStoppingLine, sizeof kStoppingLine - 1, &written,
              nullptr);
    return TRUE;
}

// Measures first, then fills a buffer of that size. Empty text gives an empty string, not nullopt,
// so callers must tell the two apart.
std::optional<std::wstring> Wide(const std::string& utf8) {
    const std::size_t n = zephran::Utf8ToUtf16(utf8.data(), utf8.size(), nullptr, 0);
    if (n == zephran::kNotUnicode)
        return std::nullopt;
    std::u16string wide(n, u'\0');
    zephran::Utf8ToUtf16(utf8.data(), utf8.size(), wide.data(), n);
    return std::wstring(wide.begin(), wide.end());
}

// A UTF-16 text of the system in UTF-8; a lone surrogate becomes U+FFFD, as
// nothing but our own settings comes this way and those are checked again.
std::string Utf8(const wchar_t* text, std::size_t units) {
    const auto* wide = reinterpret_cast<const char16_t*>(text);
    std::size_t n = zephran::Utf16ToUtf8(wide, units, nullptr, 0);
    // The single replacement character stands for the whole text here, not for one unit within it.
    if (n == zephran::kNotUnicode)
        return "\xEF\xBF\xBD";
    std::string utf8(n, '\0');
    zephran::Utf16ToUtf8(wide, units, utf8.data(), n);
    return utf8;
}

// Widens byte by byte, which is right for ASCII names but not for values.
std::wstring WideName(const char* ascii) {
    return std::wstring(ascii, ascii + std::strlen(ascii));
}

// The whole text, however long, for the settings the tool writes or shows.
std::optional<std::string> EnvironmentText(const char* variable) {
    // Asked first because a length of 0 from GetEnvironmentVariableW can also mean that the
    // variable is not set.
    if (!zephran::EnvironmentVariableIsSet(variable))
        return std::nullopt;
    const std::wstring name = WideName(variable);
    // The size counts the terminating NUL but the later result does not: for "abc", n is 4 and got
    // is 3. If the value grows between the calls, got is not below n and the result is empty.
    const DWORD n = GetEnvironmentVariableW(name.c_str(), nullptr, 0);
    if (n == 0)
        return std::string();
    std::vector<wchar_t> text(n);
    const DWORD got = GetEnvironmentVariableW(name.c_str(), text.data(), n);
    std::string utf8 = Utf8(text.data(), got < n ? got : 0);
    // Wipes the UTF-16 copy in a way the optimizer may not drop; the returned UTF-8 copy is the
    // caller's to wipe.
    SecureZeroMemory(text.data(), text.size() * sizeof(wchar_t));
    return utf8;
}

} // namespace

std::vector<std::string> ToolArguments(int argc, char** argv) {
    // The UTF-16 command line; the ANSI one only if it cannot be had.
    int count = 0;
    if (wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
        std::vector<std::string> args;
        for (int i = 1; i < count; ++i)
            args.push_back(Utf8(wide[i], std::wcslen(wide[i])));
        // The array and its strings are one block, so one call frees them all.
        LocalFree(wide);
        return args;
    }
    return std::vector<std::string>(argv + 1, argv + argc);
}

std::string SystemText(const std::string& utf8) {
    const std::optional<std::wstring> wide = Wide(utf8);
    // An empty text must leave here, as WideCharToMultiByte fails on a length of 0.
    if (!wide || wide->empty())
        return utf8;
    const int length = static_cast<int>(wide->size());
    // With an explicit length no NUL is counted, so n is exactly the narrow text: "é" is two bytes
    // in UTF-8 but one in code page 1252.
    const int n =
        WideCharToMultiByte(CP_ACP, 0, wide->data(), length, nullptr, 0, nullptr, nullptr);
    if (n <= 0)
        return utf8;
    std::string narrow(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide->data(), length, narrow.data(), n, nullptr, nullptr);
    return narrow;
}

std::optional<std::string> EnvironmentSetting(const char* variable) {
    return EnvironmentText(variable);
}

bool SetSettingForThisRun(const char* variable, const std::string& value) {
    // The W function, as the library reads it: UTF-8 passphrases stay whole.
    std::optional<std::wstring> wide = Wide(value);
    if (!wide)
        return false;
    const bool set = SetEnvironmentVariableW(WideName(variable).c_str(), wide->c_str()) != 0;
    SecureZeroMemory(wide->data(), wide->size() * sizeof(wchar_t));
    return set;
}

bool ClearSettingForThisRun(zephran::Setting setting) {
    // A null value deletes the variable. The result is ignored because the FindSetting call below
    // decides.
    SetEnvironmentVariableA(zephran::SettingRowOf(setting).environment_variable, nullptr);
    return zephran::FindSetting(setting) == zephran::SettingPlace::kNone;
}

bool SettingIsSet(zephran::Setting setting) {
    return zephran::FindSetting(setting) != zephran::SettingPlace::kNone;
}

std::optional<std::string> SettingText(zephran::Setting setting) {
    switch (zephran::FindSetting(setting)) {
    case zephran::SettingPlace::kNone:
        return std::nullopt;
    case zephran::SettingPlace::kEnvironment:
        return EnvironmentText(zephran::SettingRowOf(setting).environment_variable);
    case zephran::SettingPlace::kRegistry:
        break;
    }
    zephran::SettingText value;
    zephran::ReadSettingFrom(setting, zephran::SettingPlace::kRegistry, value);
    // The value may have gone from the registry since FindSetting saw it.
    if (!value.present)
        return std::nullopt;
    // A capacity of 33 accepts at most 32 characters; a longer value shows as "?" rather than cut
    // short.
    if (value.refused != 0 || value.length > zephran::SettingRowOf(setting).capacity - 1)
        return std::string("?");
    return std::string(value.text, value.length);
}

bool StderrIsTerminal() {
    return _isatty(_fileno(stderr)) != 0;
}

bool SetCommunityForThisRun(const std::string& community) {
    // The A call reads these bytes in the ANSI code page, so the community must already have been
    // through SystemText.
    return SetEnvironmentVariableA(zephran::kCommunityEnvironmentVariable, community.c_str()) != 0;
}

void CatchInterrupt() {
    static std::atomic<bool> caught{false};
    if (caught.exchange(true))
        return; // one handler in the chain
    // The handler stays installed after the first Ctrl-C, so it has to count the second one
    // itself.
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

bool Interrupted() {
    return g_interrupted;
}

bool PrepareStandardOutput(int&) {
    return true; // no SIGPIPE here; a broken pipe fails the write
}

bool WriteStandardOutput(const char* data, std::size_t size, int& error) {
    // Through the C runtime, which ends the lines as the console expects.
    errno = 0;
    // The flush makes a failed write show up here rather than at exit, and it runs even when size
    // is 0.
    if ((size > 0 && std::fwrite(data, 1, size, stdout) != size) || std::fflush(stdout) != 0) {
        error = errno;
        return false;
    }
    return true;
}

bool StandardOutputGone() {
    return false; // told by the next write
}

std::string LibraryVersion(std::string* file) {
    HMODULE module = GetModuleHandleA("ZEPHRAN.dll");
    char path[MAX_PATH] = {};
    const DWORD n = module ? GetModuleFileNameA(module, path, MAX_PATH) : 0;
    // A result of MAX_PATH means that the path was cut off.
    if (n == 0 || n >= MAX_PATH)
        return "unknown";
    // Set before the version is looked up, so the caller can have the path even when the version
    // is "unknown".
    if (file != nullptr)
        *file = path;
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path, &ignored);
    if (size == 0)
        return "unknown";
    std::vector<char> data(size);
    // Will point into data, so it is not freed and must not outlive that buffer.
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixed_size = 0;
    if (!GetFileVersionInfoA(path, 0, size, data.data()) ||
        !VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&fixed), &fixed_size) ||
        fixed == nullptr || fixed_size < sizeof *fixed)
        return "unknown";
    return std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
           std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
           std::to_string(HIWORD(fixed->dwFileVersionLS)) + "." +
           std::to_string(LOWORD(fixed->dwFileVersionLS));
}

} // namespace zephran_tool
