// The exchange on Windows: a CSocketX per request, whose blocking receive
// pumps the caller's messages until the answer comes or the timer fires.
#include "snmp/snmp_request.h"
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
    // The timer is only seen when the receive has to wait; a stream of
    // datagrams from others must not carry the call past its limit.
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
        // A datagram longer than the buffer fails with WSAEMSGSIZE.
        const int n = sock.ReceiveFrom(answer, static_cast<int>(kMaxResponseLength),
                                       reinterpret_cast<SOCKADDR*>(&from), &from_length, 0);
        DeviceSocketAddress source;
        const bool from_device =
            FromSocketAddress(reinterpret_cast<const sockaddr*>(&from), from_length, source) &&
            IsDeviceAddress(device, source);
        if (n == SOCKET_ERROR) {
            const int error = WSAGetLastError();
            // An oversize datagram from someone else is as irrelevant as any
            // other of theirs; the time-out and real errors end the wait.
            if (error == WSAEMSGSIZE && !from_device && !sock.TimeIsUp())
                continue;
            if (error == WSAEMSGSIZE) {
                if (received != nullptr)
                    received->count = kMaxResponseLength;
                return fail(ZEPHRAN_QUERY_ANSWER_TOO_LONG);
            }
            return fail(error == WSAEINTR ? ZEPHRAN_QUERY_TIMEOUT : ZEPHRAN_QUERY_RECEIVE);
        }
        if (!from_device) {
            if (sock.TimeIsUp())
                return fail(ZEPHRAN_QUERY_TIMEOUT);
            continue;
        }
        if (received != nullptr)
            received->count = n > 0 ? static_cast<std::size_t>(n) : 0;
        if (n <= 0) {
            reason = QueryReason{ZEPHRAN_QUERY_MALFORMED, ZEPHRAN_FIELD_MESSAGE};
            return false;
        }
        response = ParseSnmpResponse(answer, static_cast<std::size_t>(n), community, &reason);
        return response.status == 0;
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
        const bool ok = sock.StartTimeout() &&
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
