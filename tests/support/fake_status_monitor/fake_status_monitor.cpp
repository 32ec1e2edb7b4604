// A stand-in for the status-monitor program, for the launcher's tests.
//
//   fake_status_monitor --fake [--title TEXT]... [--marker] [--minimized]
//       [--stay-minimized] [--ready EVENT] [--restores FILE] [--lifetime-ms N]
//     Shows one top-level window per --title (titled through the wide API,
//     as a real program is) and, with --marker, one titled "MFPSTATS". The
//     command 32802 restores a window (unless --stay-minimized); each one
//     received rewrites FILE with the number received so far. EVENT is set
//     once every window is shown. Ends when its windows are closed or after
//     N ms (default 60000).
//
//   fake_status_monitor ANYTHING...
//     What the launcher starts: writes its command line, the argument count
//     and each argument (as CommandLineToArgvW splits them) to the file that
//     LUMORA_FAKE_MONITOR_RECORD names, UTF-8, one per line, then each
//     argument of main's argv as the ANSI bytes it holds, in hex, and ends.
#include <windows.h>
#include <shellapi.h>

#include "support/utf8_text.h"

#include <string>
#include <vector>

namespace {

constexpr UINT kRestoreCommandId = 32802;

struct State {
    bool stay_minimized = false;
    std::wstring restores_file;
    int restores = 0;
    int open_windows = 0;
};
State g_state;

// Written aside and moved into place, so a reader never sees half a file.
void WriteWhole(const std::wstring& path, const std::string& content) {
    const std::wstring temporary = path + L".part";
    HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
    CloseHandle(file);
    MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_COMMAND:
        if (LOWORD(wparam) == kRestoreCommandId && HIWORD(wparam) == 0 && lparam == 0) {
            ++g_state.restores;
            if (!g_state.restores_file.empty())
                WriteWhole(g_state.restores_file, std::to_string(g_state.restores) + "\n");
            // Restored without activation, so that only the caller's own
            // SetWindowPos decides where the window ends up in the z-order.
            if (!g_state.stay_minimized && IsIconic(window))
                ShowWindow(window, SW_SHOWNOACTIVATE);
            return 0;
        }
        break;
    case WM_DESTROY:
        if (--g_state.open_windows == 0)
            PostQuitMessage(0);
        return 0;
    case WM_SYSCOMMAND:
        // Without a window manager a minimized window must stay so until
        // the restore command says otherwise.
        if (g_state.stay_minimized && (wparam & 0xFFF0) == SC_RESTORE)
            return 0;
        break;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

std::string Hex(const char* bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (const char* p = bytes; *p != '\0'; ++p) {
        const auto b = static_cast<unsigned char>(*p);
        hex += kDigits[b >> 4];
        hex += kDigits[b & 0xF];
    }
    return hex;
}

int RecordCommandLine(int ansi_argc, char** ansi_argv) {
    wchar_t record[MAX_PATH] = {};
    if (GetEnvironmentVariableW(L"LUMORA_FAKE_MONITOR_RECORD", record, MAX_PATH) == 0)
        return 3;
    const wchar_t* line = GetCommandLineW();
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(line, &argc);
    std::string content =
        "cmdline:" + zephran_test::Narrow(line) + "\nargc:" + std::to_string(argc) + "\n";
    for (int i = 0; argv != nullptr && i < argc; ++i)
        content += "arg" + std::to_string(i) + ":" + zephran_test::Narrow(argv[i]) + "\n";
    LocalFree(argv);
    content += "ansi_argc:" + std::to_string(ansi_argc) + "\n";
    for (int i = 0; i < ansi_argc; ++i)
        content += "ansi_arg" + std::to_string(i) + ":" + Hex(ansi_argv[i]) + "\n";
    WriteWhole(record, content);
    return 0;
}

int ShowWindows(int argc, wchar_t** argv) {
    std::vector<std::wstring> titles;
    std::wstring ready_event;
    bool minimized = false;
    UINT lifetime_ms = 60000;
    for (int i = 2; i < argc; ++i) {
        const std::wstring option = argv[i];
        const bool has_value = i + 1 < argc;
        if (option == L"--title" && has_value)
            titles.emplace_back(argv[++i]);
        else if (option == L"--marker")
            titles.emplace_back(L"MFPSTATS");
        else if (option == L"--minimized")
            minimized = true;
        else if (option == L"--stay-minimized")
            g_state.stay_minimized = minimized = true;
        else if (option == L"--ready" && has_value)
            ready_event = argv[++i];
        else if (option == L"--restores" && has_value)
            g_state.restores_file = argv[++i];
        else if (option == L"--lifetime-ms" && has_value)
            lifetime_ms = static_cast<UINT>(std::wcstoul(argv[++i], nullptr, 10));
        else
            return 2;
    }

    if (titles.empty())
        return 2;

    WNDCLASSW window_class = {};
    window_class.lpfnWndProc = WindowProc;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"FakeStatusMonitorWindow";
    if (!RegisterClassW(&window_class))
        return 4;
    for (const std::wstring& title : titles) {
        HWND window =
            CreateWindowExW(0, window_class.lpszClassName, title.c_str(), WS_OVERLAPPEDWINDOW, 40,
                            40, 320, 200, nullptr, nullptr, window_class.hInstance, nullptr);
        if (window == nullptr)
            return 5;
        ++g_state.open_windows;
        ShowWindow(window, minimized ? SW_SHOWMINNOACTIVE : SW_SHOWNORMAL);
    }
    // A thread timer: the program ends on time even if its windows are gone.
    const UINT_PTR lifetime = SetTimer(nullptr, 0, lifetime_ms, nullptr);
    if (!ready_event.empty()) {
        if (HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, ready_event.c_str())) {
            SetEvent(event);
            CloseHandle(event);
        }
    }
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (message.message == WM_TIMER && message.hwnd == nullptr && message.wParam == lifetime)
            break;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}

} // namespace

int main(int ansi_argc, char** ansi_argv) {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv == nullptr)
        return 1;
    const int status = argc >= 2 && std::wstring(argv[1]) == L"--fake"
                           ? ShowWindows(argc, argv)
                           : RecordCommandLine(ansi_argc, ansi_argv);
    LocalFree(argv);
    return status;
}
