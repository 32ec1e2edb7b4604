// The exchange on Windows: a CSocketX per request, whose blocking receive
// pumps the caller's messages until the answer comes or the timer fires.
#include "snmp/snmp_request.h"
#include "snmp/arriving_datagram.h"
#include "snmp/socket_address.h"
#include "snmp/socketx.h"

#include "module_state.h"

namespace zephran {

namespace {

inline constexpr long kAllSocketEvents = 0x3F; // READ WRITE OOB ACCEPT CONNECT CLOSE

// Everything between Create and Close; the caller turns false into the
// failure form.
bool SendAndReceive(CSocketX& sock, const SnmpRequestFrame& frame,
                    const DeviceSocketAddress& device, const SnmpCommunity& community,
                    SnmpResponse& response, QueryReason& reason, ReceivedAnswer* received) {
    auto fail = [&reason](ZephranQueryError code) {
        reason = QueryReason{code, 0};
        return false;
    };
    sockaddr_storage to;
    const int to_length = ToSocketAddress(device, to);
    const int sent = sock.SendTo(frame.datagram, frame.total_length,
                                 reinterpret_cast<const SOCKADDR*>(&to), to_length, 0);
    if (sent <= 0) // SOCKET_ERROR, or nothing sent
        return fail(ZEPHRAN_QUERY_SEND);

    std::uint8_t own[kMaxResponseLength];
    std::uint8_t* answer = received != nullptr ? received->octets : own;
    for (;;) {
        sockaddr_storage from{};
        int from_length = sizeof from;
        // A datagram longer than the buffer fails with WSAEMSGSIZE, its
        // sender and first octets filled in.
        const int n = sock.ReceiveFrom(answer, static_cast<int>(kMaxResponseLength),
                                       reinterpret_cast<SOCKADDR*>(&from), &from_length, 0);
        std::size_t size = n > 0 ? static_cast<std::size_t>(n) : 0;
        if (n == SOCKET_ERROR) {
            const int error = WSAGetLastError();
            if (error != WSAEMSGSIZE)
                return fail(error == WSAEINTR ? ZEPHRAN_QUERY_TIMEOUT : ZEPHRAN_QUERY_RECEIVE);
            size = kMaxResponseLength + 1; // Winsock tells only that it was longer
        }
        DeviceSocketAddress source;
        const bool known =
            FromSocketAddress(reinterpret_cast<const sockaddr*>(&from), from_length, source);
        const ArrivingDatagram datagram{answer, size, known ? &source : nullptr};
        if (TakeDeviceAnswer(device, datagram, community, response, reason, received))
            return response.status == 0;
        // The timer is only seen when the receive has to wait; a stream of
        // datagrams from others must not carry the call past its limit.
        if (sock.TimeIsUp())
            return fail(ZEPHRAN_QUERY_TIMEOUT);
    }
}

} // namespace

SnmpResponse ExchangeSnmpDatagram(const SnmpRequestFrame& frame, const DeviceSocketAddress& device,
                                  const SnmpCommunity& community, QueryReason& reason,
                                  ReceivedAnswer* received) {
    SnmpResponse response;
    SetFailureForm(response);
    reason = QueryReason{ZEPHRAN_QUERY_SEND, 0};
    try {
        CSocketX sock;
        // Any thread may call, not only the one that loaded the library.
        if (!AfxPrepareSocketThreadState())
            return response;
        const int family = device.family == DeviceFamily::kIpv6 ? AF_INET6 : AF_INET;
        if (!sock.Create(0, SOCK_DGRAM, kAllSocketEvents, nullptr, family))
            return response;

        // Without an armed timer the receive could wait for ever.
        const bool ok = sock.StartTimeout(kSnmpTimeoutMs) &&
                        SendAndReceive(sock, frame, device, community, response, reason, received);
        if (!ok)
            SetFailureForm(response);
        sock.StopTimeout();
        sock.Close();
    } catch (...) {
        SetFailureForm(response);
        reason = QueryReason{ZEPHRAN_QUERY_NO_MEMORY, 0};
    }
    return response;
}

} // namespace zephran
