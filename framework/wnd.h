// A plain window object, window-class registration and the message box.
#ifndef ZEPHRAN_FRAMEWORK_WND_H
#define ZEPHRAN_FRAMEWORK_WND_H

#include "cmd_target.h"

#include <windows.h>

class CWnd : public CCmdTarget {
    DECLARE_DYNAMIC(CWnd)
public:
    CWnd() = default;
    ~CWnd() override;

    // A window of a class from AfxRegisterWndClass hands its messages to
    // WindowProc from the moment CreateEx returns.
    BOOL CreateEx(DWORD ex_style, LPCSTR class_name, LPCSTR window_name, DWORD style, int x, int y,
                  int width, int height, HWND parent, HMENU menu_or_id, LPVOID param = nullptr);
    virtual BOOL DestroyWindow();
    UINT_PTR SetTimer(UINT_PTR id, UINT elapse_ms, TIMERPROC proc);
    BOOL KillTimer(UINT_PTR id);
    HWND GetSafeHwnd() const { return m_hWnd; }

    HWND m_hWnd = nullptr;

protected:
    // Runs wherever the message is dispatched, by whichever message loop.
    virtual LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam);

private:
    friend LRESULT CALLBACK AfxWndProc(HWND, UINT, WPARAM, LPARAM);
};

// The procedure of every class from AfxRegisterWndClass: the CWnd that
// created the window gets the message, DefWindowProcA until it is attached.
LRESULT CALLBACK AfxWndProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

// Registers (once per distinct set of arguments) a window class whose
// procedure is AfxWndProc and gives its name, valid until the module ends;
// nullptr when it cannot be registered.
LPCSTR AfxRegisterWndClass(UINT class_style, HCURSOR cursor = nullptr, HBRUSH background = nullptr,
                           HICON icon = nullptr);

// Shows string resource `prompt_id` of the module, titled with the
// application's name; an exclamation icon unless `type` names an icon. Gives
// the button pressed, 0 when the string or the box cannot be had.
int AfxMessageBox(UINT prompt_id, UINT type = MB_OK, UINT help_id = static_cast<UINT>(-1));

#endif
