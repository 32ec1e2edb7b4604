/*
 * Brings a device's status window to the front, or starts the monitor program when no window for
 * that device is found. RunStatusMonitor cuts the device text, puts a looked-up name in its place
 * where there is one, and tries the title prefixes in order; the first window found settles the
 * result, even when raising it fails. Only then come the marker window, the registry path and the
 * new process, so nothing is started while the marker window exists.
 */
#include "status_monitor.h"

#include "lumora.h"
#include "mfp_entry.h"
#include "mfp_list.h"
#include "common/read_registry_string.h"
#include "status_texts.h"

#include <windows.h>

// The name and path buffers are as large as a title.
static_assert(kStatusTitleCapacity >= kMfpNameCapacity);
static_assert(kStatusTitleCapacity >= kRegistryStringCapacity);
// Every path the registry value can hold has room on the command line.
static_assert(kRegistryStringCapacity - 1 <= kProgramPathMaxLength);

namespace {

bool IsAnsiLeadByte(unsigned char byte) {
    return IsDBCSLeadByte(byte) != FALSE;
}

} // namespace

int ActivateStatusWindow(const char* title) noexcept {
    HWND window = FindWindowA(nullptr, title);
    if (window == nullptr)
        return 0;
    // A window that stays minimized holds the caller for up to 10 * (500 + 50) = 5500 ms; one that
    // is already open costs a single post and 500 ms.
    for (int pass = 0; pass < kRestorePosts; ++pass) {
        PostMessageA(window, WM_COMMAND, kRestoreCommand, 0);
        Sleep(kRestoreWaitMs);
        if (IsIconic(window) != 1)
            break;
        Sleep(kRestoreExtraWaitMs);
    }
    RECT rect = {};
    GetWindowRect(window, &rect);
    // SWP_NOSIZE makes the two zeros count for nothing, and the corner is the window's own, so
    // only its place in the stacking order changes.
    return SetWindowPos(window, HWND_TOP, rect.left, rect.top, 0, 0, SWP_NOSIZE) ? 1 : 0;
}

int StartStatusMonitor(char* command_line) noexcept {
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(nullptr, command_line, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
        return 0;
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return 1;
}

int RunStatusMonitor(const char* argument) noexcept {
    char device[kDeviceTextCapacity];
    CopyDeviceText(argument, device);

    char name[kStatusTitleCapacity] = {};
    const char* display_name = LookupMfpName(device, name) == 1 ? name : device;

    // A title too long to compose cannot be any window's; it is not searched.
    for (std::size_t i = 0; i < kStatusTitleCount; ++i) {
        char title[kStatusTitleCapacity] = {};
        if (ComposeStatusTitle(kStatusTitlePrefixes[i], display_name, title) &&
            FindWindowA(nullptr, title) != nullptr)
            return ActivateStatusWindow(title) == 1 ? LUMORA_WINDOW_RAISED : LUMORA_RAISE_FAILED;
    }

    if (FindWindowA(nullptr, kStatusMarkerTitle) != nullptr)
        return LUMORA_MONITOR_RUNNING;

    char path[kStatusTitleCapacity] = {};
    if (ReadRegistryString(kMonitorKey, kMonitorPathValue, path) == 0)
        return LUMORA_NO_MONITOR_PATH;

    char command_line[kCommandLineCapacity] = {};
    if (!ComposeCommandLine(path, device, IsAnsiLeadByte, command_line))
        return LUMORA_START_FAILED;
    return StartStatusMonitor(command_line) == 1 ? LUMORA_MONITOR_RUNNING : LUMORA_START_FAILED;
}
