// The exchange on Windows: a CSocketX per request, whose blocking receive
// pumps the caller's messages until the answer comes or the timer fires.
#include "snmp/snmp_request.h"
#include "snmp/socketx.h"

#include "module_state.h"

namespace zephran {

namespace {

inline constexpr int kSocketAddressLength = 16;
inline constexpr long kAllSocketEvents = 0x3F; // READ WRITE OOB ACCEPT CONNECT CLOSE
static_assert(sizeof(sockaddr_in) == kSocketAddressLength);

// Everything between Create and Close; the caller turns false into the
// failure form.
bool SendAndReceive(CSocketX& sock, const SnmpRequestFrame& frame, const sockaddr_in& to,
                    const SnmpCommunity& community, ULONGLONG armed_at, SnmpResponse& response) {
    // The timer is only seen when the receive has to wait; a stream of
    // datagrams from others must not carry the call past its limit.
    auto time_is_up = [armed_at] { return GetTickCount64() - armed_at >= kSnmpTimeoutMs; };
    const int sent = sock.SendTo(frame.datagram, frame.total_length,
                                 reinterpret_cast<const SOCKADDR*>(&to), kSocketAddressLength, 0);
    if (sent <= 0) // SOCKET_ERROR, or nothing sent
        return false;

    std::uint8_t answer[kMaxResponseLength];
    for (;;) {
        sockaddr_in from{};
        int from_length = sizeof from;
        const int received = sock.ReceiveFrom(answer, static_cast<int>(sizeof answer),
                                              reinterpret_cast<SOCKADDR*>(&from), &from_length, 0);
        const bool from_device = from_length >= kSocketAddressLength &&
                                 from.sin_family == AF_INET &&
                                 from.sin_addr.s_addr == to.sin_addr.s_addr;
        if (received == SOCKET_ERROR) {
            // An oversize datagram from someone else is as irrelevant as any
            // other of theirs; the time-out and real errors end the wait.
            if (WSAGetLastError() == WSAEMSGSIZE && !from_device && !time_is_up())
                continue;
            return false;
        }
        if (!from_device) {
            if (time_is_up())
                return false;
            continue;
        }
        if (received <= 0 || static_cast<std::size_t>(received) > kMaxResponseLength)
            return false;
        response = ParseSnmpResponse(answer, static_cast<std::size_t>(received), community);
        return response.status == 0;
    }
}

} // namespace

SnmpResponse ExchangeSnmpDatagram(const SnmpRequestFrame& frame, const DeviceSocketAddress& device,
                                  const SnmpCommunity& community) {
    SnmpResponse response;
    SetFailureForm(response);
    try {
        CSocketX sock;
        // Any thread may call, not only the one that loaded the library.
        if (!AfxPrepareSocketThreadState())
            return response;
        if (!sock.Create(0, SOCK_DGRAM, kAllSocketEvents, nullptr))
            return response;

        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = device.port;
        to.sin_addr.s_addr = device.address;

        // Without an armed timer the receive could wait for ever.
        const ULONGLONG armed_at = GetTickCount64();
        const bool ok =
            sock.StartTimeout() && SendAndReceive(sock, frame, to, community, armed_at, response);
        if (!ok)
            SetFailureForm(response);
        sock.StopTimeout();
        sock.Close();
    } catch (...) {
        SetFailureForm(response);
    }
    return response;
}

} // namespace zephran
