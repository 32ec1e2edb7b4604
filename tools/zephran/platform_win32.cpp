#include "platform.h"

#include "snmp/community_source.h"

#include <windows.h>

#include <atomic>
#include <io.h>
#include <stdio.h>
#include <vector>

namespace zephran_tool {

namespace {

std::atomic<bool> g_interrupted{false};

BOOL WINAPI OnConsoleControl(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        return FALSE;
    // The second one goes on to the default handler, which ends the program.
    if (g_interrupted.exchange(true))
        return FALSE;
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), kStoppingLine, sizeof kStoppingLine - 1, &written,
              nullptr);
    return TRUE;
}

} // namespace

bool StderrIsTerminal() {
    return _isatty(_fileno(stderr)) != 0;
}

bool SetCommunityForThisRun(const std::string& community) {
    return SetEnvironmentVariableA(zephran::kCommunityEnvironmentVariable, community.c_str()) != 0;
}

void CatchInterrupt() {
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

bool Interrupted() {
    return g_interrupted;
}

std::string LibraryVersion(std::string* file) {
    HMODULE module = GetModuleHandleA("ZEPHRAN.dll");
    char path[MAX_PATH] = {};
    const DWORD n = module ? GetModuleFileNameA(module, path, MAX_PATH) : 0;
    if (n == 0 || n >= MAX_PATH)
        return "unknown";
    if (file != nullptr)
        *file = path;
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path, &ignored);
    if (size == 0)
        return "unknown";
    std::vector<char> data(size);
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
