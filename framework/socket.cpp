#include "socket.h"
#include "module_state.h"

#include <mswsock.h>
#include <ws2tcpip.h>

IMPLEMENT_DYNAMIC(CAsyncSocket, CObject)
IMPLEMENT_DYNAMIC(CSocket, CAsyncSocket)

namespace {

void* HandleKey(SOCKET s) {
    return reinterpret_cast<void*>(static_cast<UINT_PTR>(s));
}

// Takes a recorded `event` for `handle` off the thread's pending list.
bool ConsumeNotification(AFX_SOCKET_THREAD_STATE& state, SOCKET handle, long event) {
    auto& list = *state.m_plistSocketNotifications;
    for (std::size_t i = 0; i < list.Count(); ++i) {
        AFX_SOCKET_NOTIFICATION& n = list.At(i);
        if (n.hSocket == static_cast<UINT_PTR>(handle) && (n.lEvents & event) != 0) {
            // Only the asked bit is cleared: with FD_READ and FD_WRITE both recorded, taking
            // FD_READ leaves the entry with FD_WRITE.
            n.lEvents &= ~event;
            if (n.lEvents == 0)
                list.RemoveAt(i);
            return true;
        }
    }
    return false;
}

void RecordNotification(AFX_SOCKET_THREAD_STATE& state, SOCKET handle, long events) {
    auto& list = *state.m_plistSocketNotifications;
    for (std::size_t i = 0; i < list.Count(); ++i) {
        if (list.At(i).hSocket == static_cast<UINT_PTR>(handle)) {
            list.At(i).lEvents |= events;
            return;
        }
    }
    // A notification that cannot be kept only costs a retry of the call.
    list.Append(AFX_SOCKET_NOTIFICATION{static_cast<UINT_PTR>(handle), events});
}

void ForgetNotifications(AFX_SOCKET_THREAD_STATE& state, SOCKET handle) {
    auto& list = *state.m_plistSocketNotifications;
    // Runs backwards because RemoveAt moves the last entry into the gap; going down, that entry
    // has already been tested.
    for (std::size_t i = list.Count(); i-- > 0;) {
        if (list.At(i).hSocket == static_cast<UINT_PTR>(handle))
            list.RemoveAt(i);
    }
}

} // namespace

CAsyncSocket::~CAsyncSocket() {
    CAsyncSocket::Close();
}

BOOL CAsyncSocket::Create(UINT port, int type, long events, LPCSTR address, int address_format) {
    AFX_SOCKET_THREAD_STATE* state = AfxGetSocketThreadState();
    if (state == nullptr) {
        WSASetLastError(WSANOTINITIALISED);
        return FALSE;
    }
    if (m_hSocket != INVALID_SOCKET || port > 0xFFFF ||
        (address_format != AF_INET && address_format != AF_INET6) ||
        (address_format == AF_INET6 && address != nullptr)) {
        WSASetLastError(WSAEINVAL);
        return FALSE;
    }
    sockaddr_storage local{};
    int local_length = 0;
    if (address_format == AF_INET6) {
        auto& six = reinterpret_cast<sockaddr_in6&>(local);
        six.sin6_family = AF_INET6;
        six.sin6_port = htons(static_cast<u_short>(port)); // the address stays ::
        local_length = sizeof six;
    } else {
        auto& four = reinterpret_cast<sockaddr_in&>(local);
        four.sin_family = AF_INET;
        four.sin_port = htons(static_cast<u_short>(port));
        four.sin_addr.s_addr = htonl(INADDR_ANY);
        if (address != nullptr) {
            four.sin_addr.s_addr = inet_addr(address);
            if (four.sin_addr.s_addr == INADDR_NONE) {
                WSASetLastError(WSAEINVAL);
                return FALSE;
            }
        }
        local_length = sizeof four;
    }

    SOCKET s = socket(address_format, type, 0);
    if (s == INVALID_SOCKET)
        return FALSE;
    if (address_format == AF_INET6) {
        // Off before the bind, or it cannot change; where the system has no
        // dual stack the socket simply stays IPv6 only.
        const DWORD off = 0;
        setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&off), sizeof off);
    }
    if (type == SOCK_DGRAM) {
        // Windows would end the next receive with WSAECONNRESET when an
        // earlier send met "port unreachable": a closed port then waits out
        // the time-out like silence, as on POSIX, and a forged ICMP cannot
        // end a call early. Systems without the control keep the old way.
        BOOL report = FALSE;
        DWORD unused = 0;
        WSAIoctl(s, SIO_UDP_CONNRESET, &report, sizeof report, nullptr, 0, &unused, nullptr,
                 nullptr);
    }
    WSAEVENT event = WSACreateEvent();
    int error = 0;
    if (event == WSA_INVALID_EVENT)
        error = WSAGetLastError();
    else if (bind(s, reinterpret_cast<const sockaddr*>(&local), local_length) == SOCKET_ERROR ||
             WSAEventSelect(s, event, events) == SOCKET_ERROR)
        error = WSAGetLastError();
    if (error != 0) {
        closesocket(s);
        if (event != WSA_INVALID_EVENT)
            WSACloseEvent(event);
        WSASetLastError(error);
        return FALSE;
    }
    m_hSocket = s;
    m_hEvent = event;
    m_lEvents = events;
    return TRUE;
}

int CAsyncSocket::SendTo(const void* buffer, int length, const SOCKADDR* to, int to_length,
                         int flags) {
    return SendToHelper(buffer, length, to, to_length, flags);
}

int CAsyncSocket::ReceiveFrom(void* buffer, int length, SOCKADDR* from, int* from_length,
                              int flags) {
    return ReceiveFromHelper(buffer, length, from, from_length, flags);
}

int CAsyncSocket::SendToHelper(const void* buffer, int length, const SOCKADDR* to, int to_length,
                               int flags) {
    return sendto(m_hSocket, static_cast<const char*>(buffer), length, flags, to, to_length);
}

int CAsyncSocket::ReceiveFromHelper(void* buffer, int length, SOCKADDR* from, int* from_length,
                                    int flags) {
    return recvfrom(m_hSocket, static_cast<char*>(buffer), length, flags, from, from_length);
}

void CAsyncSocket::Close() {
    if (m_hSocket == INVALID_SOCKET)
        return;
    // Recorded events go before the handle does: the system can give the same number to a later
    // socket, which would then inherit them.
    if (AFX_SOCKET_THREAD_STATE* state = AfxGetSocketThreadState())
        ForgetNotifications(*state, m_hSocket);
    closesocket(m_hSocket);
    m_hSocket = INVALID_SOCKET;
    if (m_hEvent != WSA_INVALID_EVENT) {
        WSACloseEvent(m_hEvent);
        m_hEvent = WSA_INVALID_EVENT;
    }
    m_lEvents = 0;
}

CSocket::~CSocket() {
    CSocket::Close();
}

void CSocket::Close() {
    // A window procedure run by the pump may close the socket it waits on;
    // the wait must then end instead of waiting on a closed handle.
    if (m_bBlocking && m_hSocket != INVALID_SOCKET) {
        // The base's Close resets m_hSocket, so the handle is entered while it is still known.
        // PumpUntil looks it up by its own copy.
        if (AFX_SOCKET_THREAD_STATE* state = AfxGetSocketThreadState())
            state->m_pmapDeadSockets->SetAt(HandleKey(m_hSocket), this);
        m_bCancelled = true;
    }
    CAsyncSocket::Close();
}

BOOL CSocket::OnMessagePending() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchPendingMessage(msg);
    return FALSE;
}

void CSocket::DispatchPendingMessage(const MSG& msg) {
    if (msg.message == WM_QUIT) {
        // Kept for the caller's own loop, not swallowed by ours.
        NoteQuitMessage(static_cast<int>(msg.wParam));
        return;
    }
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
}

// Takes effect when PumpUntil next tests the flag; outside a wait it does nothing.
void CSocket::CancelBlockingCall() {
    if (m_bBlocking)
        m_bCancelled = true;
}

void CSocket::NoteQuitMessage(int exit_code) {
    m_bQuitSeen = true;
    m_nQuitCode = exit_code;
}

int CSocket::SendToHelper(const void* buffer, int length, const SOCKADDR* to, int to_length,
                          int flags) {
    // A window procedure run during a wait can call back into this object; a nested send is
    // refused rather than starting a second wait on the same flags.
    if (m_bBlocking) {
        WSASetLastError(WSAEINPROGRESS);
        return SOCKET_ERROR;
    }
    for (;;) {
        const int n = CAsyncSocket::SendToHelper(buffer, length, to, to_length, flags);
        if (n != SOCKET_ERROR || WSAGetLastError() != WSAEWOULDBLOCK)
            return n;
        // Being woken does not promise success, so the call is tried again and may come back here.
        if (!PumpUntil(FD_WRITE))
            return SOCKET_ERROR;
    }
}

int CSocket::ReceiveFromHelper(void* buffer, int length, SOCKADDR* from, int* from_length,
                               int flags) {
    if (m_bBlocking) {
        WSASetLastError(WSAEINPROGRESS);
        return SOCKET_ERROR;
    }
    for (;;) {
        const int n = CAsyncSocket::ReceiveFromHelper(buffer, length, from, from_length, flags);
        if (n != SOCKET_ERROR || WSAGetLastError() != WSAEWOULDBLOCK)
            return n;
        if (!PumpUntil(FD_READ))
            return SOCKET_ERROR;
    }
}

// Gives true once `event` has been seen for the socket, or false with the last error set.
// m_bBlocking stays true for the whole loop, which is how nested calls and Close recognize a wait.
bool CSocket::PumpUntil(long event) {
    AFX_SOCKET_THREAD_STATE* state = AfxGetSocketThreadState();
    if (state == nullptr) {
        WSASetLastError(WSANOTINITIALISED);
        return false;
    }
    // An event that was not selected in Create would never signal, and the wait below has no time
    // limit.
    if (m_hSocket == INVALID_SOCKET || (m_lEvents & event) == 0) {
        WSASetLastError(WSAENOTSOCK);
        return false;
    }
    // Copies, since a Close from a window procedure resets both members during the loop.
    const SOCKET handle = m_hSocket;
    const WSAEVENT socket_event = m_hEvent;
    m_bBlocking = true;
    m_bCancelled = false;
    m_bQuitSeen = false;

    bool ready = false;
    int error = 0;
    for (;;) {
        // An event recorded by an earlier wait is already cleared in Winsock, so waiting before
        // looking here could block.
        if (ConsumeNotification(*state, handle, event)) {
            ready = true;
            break;
        }
        MSG msg;
        if (PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE))
            OnMessagePending();
        // Tested before m_bCancelled because Close sets both, and a closed socket has to report
        // WSAENOTSOCK, not WSAEINTR. Removing the key keeps a reused handle from looking dead.
        if (state->m_pmapDeadSockets->RemoveKey(HandleKey(handle))) {
            error = WSAENOTSOCK;
            break;
        }
        if (m_bCancelled) {
            error = WSAEINTR;
            break;
        }
        // Without MWMO_INPUTAVAILABLE the wait wakes only for input that
        // arrived after the peek above, so messages that the override leaves
        // in the queue cannot make this loop spin.
        const DWORD woken = MsgWaitForMultipleObjectsEx(1, &socket_event, INFINITE, QS_ALLINPUT, 0);
        if (woken == WAIT_OBJECT_0) {
            WSANETWORKEVENTS seen{};
            // Resets the event object and clears Winsock's record, so bits for other events have
            // to be kept: waiting for FD_READ (1) and seeing 3 records FD_WRITE (2).
            if (WSAEnumNetworkEvents(handle, socket_event, &seen) == SOCKET_ERROR) {
                error = WSAGetLastError();
                break;
            }
            if ((seen.lNetworkEvents & ~event) != 0)
                RecordNotification(*state, handle, seen.lNetworkEvents & ~event);
            if ((seen.lNetworkEvents & event) != 0) {
                ready = true;
                break;
            }
        } else if (woken != WAIT_OBJECT_0 + 1) {
            // WAIT_OBJECT_0 + 1 means new input and leads back to the peek; other results end the
            // wait as failed.
            error = WSAEINVAL;
            break;
        }
    }
    m_bBlocking = false;
    m_bCancelled = false;
    // Posted only now: put back during the loop, WM_QUIT would be taken off the queue again on a
    // later pass.
    if (m_bQuitSeen) {
        m_bQuitSeen = false;
        PostQuitMessage(m_nQuitCode);
    }
    if (!ready)
        WSASetLastError(error);
    return ready;
}

BOOL AfxSocketInit(WSADATA* data) {
    AFX_MODULE_STATE* module = AfxGetModuleState();
    bool started = true;
    module->m_lock.Lock();
    if (!module->m_bSocketsStarted) {
        WSADATA local{};
        WSADATA* out = data != nullptr ? data : &local;
        if (WSAStartup(MAKEWORD(1, 1), out) != 0) {
            started = false;
        } else if (out->wVersion != MAKEWORD(1, 1)) {
            WSACleanup();
            started = false;
        } else {
            module->m_bSocketsStarted = true;
        }
    }
    module->m_lock.Unlock();
    return started && AfxPrepareSocketThreadState() ? TRUE : FALSE;
}
