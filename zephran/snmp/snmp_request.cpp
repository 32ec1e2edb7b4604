// SnmpRequest: resolve, build the frame, exchange, hand back the answer.
#include "snmp/snmp_request.h"
#include "snmp/community.h"

#include <cstring>
#include <memory>
#include <new>

namespace zephran {

namespace {

// htons without a platform header: the port's octets in network order.
std::uint16_t NetworkOrder16(std::uint16_t host) {
    const std::uint8_t octets[2] = {static_cast<std::uint8_t>(host >> 8),
                                    static_cast<std::uint8_t>(host & 0xFF)};
    std::uint16_t network;
    std::memcpy(&network, octets, sizeof network);
    return network;
}

} // namespace

int SnmpRequest(const char* address, std::int16_t oid_length, const std::uint8_t* oid,
                const std::uint8_t* request_kind, SnmpResponse* response) {
    if (response == nullptr || oid == nullptr || request_kind == nullptr)
        return 0;

    DeviceSocketAddress device{};
    if (address == nullptr || !ResolveDeviceAddress(address, &device.address))
        return 0;
    device.port = NetworkOrder16(kSnmpPort);

    // Nothing past this point may leave the caller's record as it was.
    SetFailureForm(*response);
    if (oid_length < 1 || oid_length > kMaxRequestOidLength)
        return 0;
    SnmpCommunity community;
    if (!LoadSnmpCommunity(community))
        return 0;

    SnmpRequestFrame frame{};
    frame.request_id = kSnmpRequestId;
    frame.oid_length = oid_length;
    frame.pdu_tag = *request_kind;
    frame.total_length = static_cast<std::int16_t>(oid_length + kRequestOverhead);
    std::unique_ptr<std::uint8_t[]> oid_copy(new (std::nothrow) std::uint8_t[oid_length]);
    std::unique_ptr<std::uint8_t[]> datagram(new (std::nothrow) std::uint8_t[frame.total_length]);
    if (!oid_copy || !datagram)
        return 0;
    std::memcpy(oid_copy.get(), oid, static_cast<std::size_t>(oid_length));
    frame.oid = oid_copy.get();
    frame.datagram = datagram.get();

    BuildSnmpRequest(frame, community);
    *response = ExchangeSnmpDatagram(frame, device, community);
    return response->status == 0 ? 1 : 0;
}

} // namespace zephran
