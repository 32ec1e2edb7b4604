#include "snmp/socketx.h"

#include <new>

namespace zephran {

IMPLEMENT_DYNAMIC(CSocketX, CSocket)

// The hidden window. Its timer message is the time-out wherever it is
// dispatched: the pump of a call nested in ours, run by a window procedure of
// the caller, takes our message off the queue along with everyone else's.
class CSocketNotifyWnd : public CWnd {
public:
    explicit CSocketNotifyWnd(CSocketX& socket) : m_socket(socket) {}

protected:
    LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override {
        if (message == WM_TIMER && m_socket.m_nTimerId != 0 && wparam == m_socket.m_nTimerId) {
            m_socket.OnTimeout();
            return 0;
        }
        return CWnd::WindowProc(message, wparam, lparam);
    }

private:
    CSocketX& m_socket;
};

CSocketX::CSocketX()
    : m_nTimerId(0), m_pNotifyWnd(new (std::nothrow) CSocketNotifyWnd(*this)), m_dwArmedAt(0),
      m_uPeriodMs(0), m_bTimedOut(false) {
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

bool CSocketX::StartTimeout(unsigned period_ms) {
    if (m_pNotifyWnd == nullptr)
        return false;
    m_bTimedOut = false;
    m_dwArmedAt = GetTickCount();
    m_uPeriodMs = period_ms;
    m_nTimerId = m_pNotifyWnd->SetTimer(kTimeoutTimerId, period_ms, nullptr);
    return m_nTimerId != 0;
}

void CSocketX::StopTimeout() {
    if (m_pNotifyWnd != nullptr && m_nTimerId != 0)
        m_pNotifyWnd->KillTimer(m_nTimerId);
    m_nTimerId = 0;
}

void CSocketX::OnTimeout() {
    m_bTimedOut = true;
    CancelBlockingCall();
}

bool CSocketX::TimeIsUp() const {
    return m_bTimedOut || (m_nTimerId != 0 && GetTickCount() - m_dwArmedAt >= m_uPeriodMs);
}

BOOL CSocketX::OnMessagePending() {
    MSG msg;
    const HWND notify = m_pNotifyWnd != nullptr ? m_pNotifyWnd->GetSafeHwnd() : nullptr;
    for (;;) {
        // Before every message: the one dispatched last may have run a
        // nested call past our limit, and our timer message with it.
        if (TimeIsUp()) {
            OnTimeout();
            break;
        }
        if (!PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE))
            break;
        if (notify != nullptr && PeekMessageA(&msg, notify, WM_TIMER, WM_TIMER, PM_NOREMOVE) &&
            msg.wParam == m_nTimerId) {
            PeekMessageA(&msg, notify, WM_TIMER, WM_TIMER, PM_REMOVE);
            OnTimeout();
            break;
        }
        if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            break;
        DispatchPendingMessage(msg);
    }
    return FALSE;
}

} // namespace zephran
