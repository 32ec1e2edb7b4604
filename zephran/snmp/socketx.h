// The request's datagram socket with its time-out: a hidden window of
// its own owns the timer, and the blocking call is cancelled when the timer
// fires, by whichever pump dispatches its message, or when the call's own pump
// finds the time up.
#ifndef ZEPHRAN_SNMP_SOCKETX_H
#define ZEPHRAN_SNMP_SOCKETX_H

#include "socket.h"
#include "wnd.h"

namespace zephran {

inline constexpr UINT_PTR kTimeoutTimerId = 2;
inline constexpr char kNotifyWindowName[] = "Socket Notification Sink";

class CSocketX : public CSocket {
    DECLARE_DYNAMIC(CSocketX)
public:
    CSocketX();
    ~CSocketX() override;

    BOOL OnMessagePending() override;

    // false when the hidden window or its timer cannot be had: the request
    // must then fail rather than wait without a limit.
    bool StartTimeout(unsigned period_ms);
    void StopTimeout();
    // Whether the armed period has passed (or the timer already fired).
    bool TimeIsUp() const;

    UINT_PTR m_nTimerId;
    CWnd* m_pNotifyWnd;

private:
    friend class CSocketNotifyWnd;
    void OnTimeout();

    // GetTickCount at StartTimeout: 32 bits, as NT 5.2 has it; the elapsed
    // time is taken modulo 2^32, so the wrap after 49.7 days does no harm.
    DWORD m_dwArmedAt;
    unsigned m_uPeriodMs;
    bool m_bTimedOut;
};

} // namespace zephran

#endif
