// Datagram sockets: CAsyncSocket does not block; CSocket blocks by pumping the
// calling thread's messages and can be cancelled from inside that pump.
#ifndef ZEPHRAN_FRAMEWORK_SOCKET_H
#define ZEPHRAN_FRAMEWORK_SOCKET_H

#include "object.h"

#include <winsock2.h>
#include <windows.h>

class CAsyncSocket : public CObject {
    DECLARE_DYNAMIC(CAsyncSocket)
public:
    CAsyncSocket() = default;
    ~CAsyncSocket() override;

    // Fails when the calling thread has no socket bookkeeping
    // (WSANOTINITIALISED). An AF_INET6 socket is bound to the wildcard
    // address only (`address` must be null) and takes IPv4-mapped peers too.
    BOOL Create(UINT port = 0, int type = SOCK_STREAM,
                long events = FD_READ | FD_WRITE | FD_OOB | FD_ACCEPT | FD_CONNECT | FD_CLOSE,
                LPCSTR address = nullptr, int address_format = AF_INET);
    int SendTo(const void* buffer, int length, const SOCKADDR* to, int to_length, int flags = 0);
    int ReceiveFrom(void* buffer, int length, SOCKADDR* from, int* from_length, int flags = 0);
    virtual void Close();

    SOCKET m_hSocket = INVALID_SOCKET;

protected:
    virtual int SendToHelper(const void* buffer, int length, const SOCKADDR* to, int to_length,
                             int flags);
    virtual int ReceiveFromHelper(void* buffer, int length, SOCKADDR* from, int* from_length,
                                  int flags);

    // Signalled by the network events selected at Create.
    WSAEVENT m_hEvent = WSA_INVALID_EVENT;
    long m_lEvents = 0;
};

class CSocket : public CAsyncSocket {
    DECLARE_DYNAMIC(CSocket)
public:
    CSocket() = default;
    ~CSocket() override;

    // Called while a blocking call waits whenever the thread's queue holds a
    // message. The default dispatches every waiting message.
    virtual BOOL OnMessagePending();
    // Makes the blocking call in progress return SOCKET_ERROR, WSAEINTR.
    void CancelBlockingCall();
    BOOL IsBlocking() const { return m_bBlocking; }
    void Close() override;

protected:
    // A WM_QUIT that a pump took off the queue; it is posted again when the
    // blocking call ends, so the caller's own loop still sees it.
    void NoteQuitMessage(int exit_code);
    // Dispatches one message taken off the queue; a WM_QUIT is only noted.
    void DispatchPendingMessage(const MSG& msg);

    int SendToHelper(const void* buffer, int length, const SOCKADDR* to, int to_length,
                     int flags) override;
    int ReceiveFromHelper(void* buffer, int length, SOCKADDR* from, int* from_length,
                          int flags) override;

private:
    // Waits until `event` is reported for the socket, pumping messages.
    // false with the error set when cancelled or the socket went away.
    bool PumpUntil(long event);

    bool m_bBlocking = false;
    bool m_bCancelled = false;
    bool m_bQuitSeen = false;
    int m_nQuitCode = 0;
};

// Starts Windows Sockets 1.1 for the process (once) and prepares the calling
// thread's socket bookkeeping. The module's end cleans up. FALSE on failure.
BOOL AfxSocketInit(WSADATA* data = nullptr);

#endif
