#include "snmp/socketx.h"
#include "snmp/snmp_request.h"

#include <new>

namespace zephran {

IMPLEMENT_DYNAMIC(CSocketX, CSocket)

CSocketX::CSocketX() : m_nTimerId(0), m_pNotifyWnd(new (std::nothrow) CWnd) {
    if (m_pNotifyWnd == nullptr)
        return;
    // Message-only: the window needs no desktop, costs less, and cannot be
    // found by programs that enumerate top-level windows.
    if (!m_pNotifyWnd->CreateEx(0, AfxRegisterWndClass(0), kNotifyWindowName, 0, 0, 0, 0, 0,
                                HWND_MESSAGE, nullptr, nullptr)) {
        delete m_pNotifyWnd;
        m_pNotifyWnd = nullptr;
    }
}

CSocketX::~CSocketX() {
    if (m_pNotifyWnd != nullptr) {
        m_pNotifyWnd->DestroyWindow();
        delete m_pNotifyWnd;
        m_pNotifyWnd = nullptr;
    }
}

bool CSocketX::StartTimeout() {
    if (m_pNotifyWnd == nullptr)
        return false;
    m_nTimerId = m_pNotifyWnd->SetTimer(kTimeoutTimerId, kSnmpTimeoutMs, nullptr);
    return m_nTimerId != 0;
}

void CSocketX::StopTimeout() {
    if (m_pNotifyWnd != nullptr && m_nTimerId != 0)
        m_pNotifyWnd->KillTimer(m_nTimerId);
    m_nTimerId = 0;
}

BOOL CSocketX::OnMessagePending() {
    MSG msg;
    if (!PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE))
        return FALSE;
    const HWND notify = m_pNotifyWnd != nullptr ? m_pNotifyWnd->GetSafeHwnd() : nullptr;
    do {
        if (notify != nullptr && PeekMessageA(&msg, notify, WM_TIMER, WM_TIMER, PM_NOREMOVE) &&
            msg.wParam == m_nTimerId) {
            PeekMessageA(&msg, notify, WM_TIMER, WM_TIMER, PM_REMOVE);
            CancelBlockingCall();
            return FALSE;
        }
        if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            break;
        if (msg.message == WM_QUIT) {
            // Kept for the caller's own loop, not swallowed by ours.
            NoteQuitMessage(static_cast<int>(msg.wParam));
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    } while (PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
    return FALSE;
}

} // namespace zephran
