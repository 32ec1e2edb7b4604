#include "wnd.h"
#include "module_state.h"

#include <cstdio>
#include <cstring>

IMPLEMENT_DYNAMIC(CWnd, CCmdTarget)

CWnd::~CWnd() {
    if (m_hWnd != nullptr)
        ::DestroyWindow(m_hWnd);
}

BOOL CWnd::CreateEx(DWORD ex_style, LPCSTR class_name, LPCSTR window_name, DWORD style, int x,
                    int y, int width, int height, HWND parent, HMENU menu_or_id, LPVOID param) {
    if (m_hWnd != nullptr || class_name == nullptr)
        return FALSE;
    m_hWnd = CreateWindowExA(ex_style, class_name, window_name, style, x, y, width, height, parent,
                             menu_or_id, AfxGetInstanceHandle(), param);
    if (m_hWnd == nullptr)
        return FALSE;
    // Only our own classes read the slot; another class may use it itself.
    if (reinterpret_cast<WNDPROC>(GetWindowLongPtrA(m_hWnd, GWLP_WNDPROC)) == AfxWndProc)
        SetWindowLongPtrA(m_hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    return TRUE;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
    return DefWindowProcA(m_hWnd, message, wparam, lparam);
}

LRESULT CALLBACK AfxWndProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    CWnd* wnd = reinterpret_cast<CWnd*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (wnd == nullptr)
        return DefWindowProcA(hwnd, message, wparam, lparam);
    const LRESULT result = wnd->WindowProc(message, wparam, lparam);
    if (message == WM_NCDESTROY) {
        // Destroyed behind the object's back (its thread ended, say): the
        // object must not use the handle again.
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
        wnd->m_hWnd = nullptr;
    }
    return result;
}

BOOL CWnd::DestroyWindow() {
    if (m_hWnd == nullptr)
        return FALSE;
    const BOOL destroyed = ::DestroyWindow(m_hWnd);
    m_hWnd = nullptr;
    return destroyed;
}

UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapse_ms, TIMERPROC proc) {
    if (m_hWnd == nullptr)
        return 0;
    return ::SetTimer(m_hWnd, id, elapse_ms, proc);
}

BOOL CWnd::KillTimer(UINT_PTR id) {
    if (m_hWnd == nullptr)
        return FALSE;
    return ::KillTimer(m_hWnd, id);
}

LPCSTR AfxRegisterWndClass(UINT class_style, HCURSOR cursor, HBRUSH background, HICON icon) {
    AFX_MODULE_STATE* module = AfxGetModuleState();
    HINSTANCE instance = module->m_hCurrentInstanceHandle;
    char name[kWndClassNameCapacity];
    const int n = std::snprintf(
        name, sizeof name, "Zephran:%p:%x:%p:%p:%p", static_cast<void*>(instance), class_style,
        static_cast<void*>(cursor), static_cast<void*>(background), static_cast<void*>(icon));
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof name)
        return nullptr;

    // Two threads may ask for the same class at once: look up and register
    // under one lock, so the class is registered and listed exactly once.
    LPCSTR result = nullptr;
    module->m_lock.Lock();
    for (std::size_t i = 0; i < module->m_nWndClasses && result == nullptr; ++i) {
        if (std::strcmp(module->m_szWndClasses[i], name) == 0)
            result = module->m_szWndClasses[i];
    }
    if (result == nullptr && module->m_nWndClasses < kMaxRegisteredWndClasses) {
        WNDCLASSA wc{};
        wc.style = class_style;
        wc.lpfnWndProc = AfxWndProc;
        wc.hInstance = instance;
        wc.hIcon = icon;
        wc.hCursor = cursor;
        wc.hbrBackground = background;
        wc.lpszClassName = name;
        // A class left behind by an earlier load of the module is as good.
        if (RegisterClassA(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS) {
            char* slot = module->m_szWndClasses[module->m_nWndClasses++];
            std::memcpy(slot, name, static_cast<std::size_t>(n) + 1);
            result = slot;
        }
    }
    module->m_lock.Unlock();
    return result;
}

namespace {

// Longest message text and title shown, terminator included.
constexpr int kMessageTextCapacity = 512;
constexpr int kMessageTitleCapacity = MAX_PATH;

} // namespace

int AfxMessageBox(UINT prompt_id, UINT type, UINT /*help_id: no help file is shipped*/) {
    wchar_t text[kMessageTextCapacity] = {};
    if (LoadStringW(AfxGetInstanceHandle(), prompt_id, text, kMessageTextCapacity) <= 0)
        return 0;
    wchar_t title[kMessageTitleCapacity] = {};
    if (MultiByteToWideChar(CP_ACP, 0, AfxGetAppName(), -1, title, kMessageTitleCapacity) == 0)
        title[0] = L'\0';
    if ((type & MB_ICONMASK) == 0)
        type |= MB_ICONEXCLAMATION;
    return MessageBoxW(nullptr, text, title, type);
}
