/*
 * Supplies the tool's platform calls through the Win32 API. A setting made for this run goes into
 * the process environment; reads look there first and then under the library's key in
 * HKEY_LOCAL_MACHINE, which is opened for reading only. Ctrl-C is kept in one atomic flag that the
 * console handler sets and Interrupted() returns, so CatchInterrupt() has to run first for the
 * flag to change. The version is taken from the resource of the DLL loaded in this process.
 */
#include "platform.h"

#include "snmp/community_source.h"

#include <windows.h>

#include <atomic>
#include <io.h>
#include <stdio.h>
#include <vector>

namespace zephran_tool {

namespace {

// Windows calls the console handler on a separate thread, so the flag is shared between threads.
std::atomic<bool> g_interrupted{false};

BOOL WINAPI OnConsoleControl(DWORD event) {
    // Close, logoff and shutdown events go on to the next handler in the chain.
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        return FALSE;
    // The second one ends the program here: Wine's default handler would
    // exit with 0, as if every device had answered.
    if (g_interrupted.exchange(true))
        ExitProcess(kInterruptedExitStatus);
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), kStoppingLine, sizeof kStoppingLine - 1, &written,
              nullptr);
    // TRUE marks the event as handled; with FALSE the default handler would end the process at the
    // first Ctrl-C.
    return TRUE;
}

// The longest plain setting read back for the report (a user name is 32).
constexpr DWORD kRegistryTextCapacity = 256;

// The settings' values beside the community, as the library reads them.
bool RegistryValueExists(const char* value_name) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, zephran::kSettingsRegistryKey, 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return false;
    const LONG status = RegQueryValueExA(key, value_name, nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(key);
    return status == ERROR_SUCCESS || status == ERROR_MORE_DATA;
}

std::optional<std::string> EnvironmentText(const char* variable) {
    // A length of 0 can also mean an empty variable, and only the last error tells that from a
    // missing one, so a stale error must be cleared first.
    SetLastError(ERROR_SUCCESS);
    const DWORD n = GetEnvironmentVariableA(variable, nullptr, 0);
    if (n == 0)
        return GetLastError() == ERROR_ENVVAR_NOT_FOUND ? std::nullopt
                                                        : std::optional<std::string>("");
    // The first call counts the terminating null and the second does not: for "abc", n is 4 and
    // got is 3. If the variable grew in between, got is not below n and the result is empty.
    std::vector<char> text(n);
    const DWORD got = GetEnvironmentVariableA(variable, text.data(), n);
    return std::string(text.data(), got < n ? got : 0);
}

} // namespace

bool SetSettingForThisRun(const char* variable, const std::string& value) {
    return SetEnvironmentVariableA(variable, value.c_str()) != 0;
}

bool ClearSettingForThisRun(const char* variable, const char* registry_value) {
    SetEnvironmentVariableA(variable, nullptr);
    // The environment copy is gone, but a registry value would still apply, so the result depends
    // on that alone.
    return !RegistryValueExists(registry_value);
}

bool SettingIsSet(const char* variable, const char* registry_value) {
    return EnvironmentText(variable).has_value() || RegistryValueExists(registry_value);
}

std::optional<std::string> SettingText(const char* variable, const char* registry_value) {
    if (std::optional<std::string> text = EnvironmentText(variable))
        return text;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, zephran::kSettingsRegistryKey, 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return std::nullopt;
    char value[kRegistryTextCapacity] = {};
    // One byte is held back so that the zeroed buffer stays terminated even if the registry string
    // was stored without a null.
    DWORD type = 0, size = kRegistryTextCapacity - 1;
    const LONG status = RegQueryValueExA(key, registry_value, nullptr, &type,
                                         reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(key);
    // "?" stands for a value that exists but is not REG_SZ or does not fit in 255 bytes.
    if (status != ERROR_SUCCESS || type != REG_SZ)
        return status == ERROR_SUCCESS || status == ERROR_MORE_DATA
                   ? std::optional<std::string>("?")
                   : std::nullopt;
    return std::string(value);
}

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
    // A truncated path returns the buffer size, so n equal to MAX_PATH is a failure.
    if (n == 0 || n >= MAX_PATH)
        return "unknown";
    // Set before the version lookup, so the caller can have the path even when the version is
    // "unknown".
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
    // Each 32-bit half packs two 16-bit numbers: 0x00020005 gives "2.5".
    return std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
           std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
           std::to_string(HIWORD(fixed->dwFileVersionLS)) + "." +
           std::to_string(LOWORD(fixed->dwFileVersionLS));
}

} // namespace zephran_tool
