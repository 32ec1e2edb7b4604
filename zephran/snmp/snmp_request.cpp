// SnmpRequest: resolve, build the frame, exchange, hand back the answer.
#include "snmp/snmp_request.h"
#include "snmp/community.h"
#include "snmp/host_lookup.h"
#include "snmp/snmp_v3_request.h"
#include "snmp/trace.h"

#include <cstring>
#include <memory>
#include <new>

namespace zephran {

int SnmpRequest(const char* address, std::int16_t oid_length, const std::uint8_t* oid,
                const std::uint8_t* request_kind, SnmpResponse* response) {
    if (response == nullptr || oid == nullptr || request_kind == nullptr || address == nullptr) {
        NoteQueryFailure(ZEPHRAN_QUERY_ARGUMENT);
        return 0;
    }

    char trace_path[kTracePathCapacity];
    const bool tracing = ReadTraceSetting(trace_path);
    TraceRecord record{address, *request_kind,
                       oid,     oid_length > 0 ? static_cast<std::size_t>(oid_length) : 0,
                       nullptr, 0,
                       nullptr, 0,
                       nullptr, {}};
    // Every way out says why, and leaves one trace line when asked to.
    auto finish = [&](ZephranQueryError code, std::int32_t detail = 0) {
        record.reason = QueryReason{code, detail};
        if (code != ZEPHRAN_QUERY_OK)
            NoteQueryFailure(code, detail);
        if (tracing)
            WriteTraceLine(trace_path, record);
        return code == ZEPHRAN_QUERY_OK ? 1 : 0;
    };

    // An unusable setting sends nothing, so it costs no name look-up either.
    // With a user set every request is SNMPv3, and the community plays no part.
    V3Settings v3;
    const V3SettingState v3_state = LoadV3Settings(v3);
    if (v3_state == V3SettingState::kInvalid) {
        SetFailureForm(*response);
        return finish(ZEPHRAN_QUERY_V3_SETTING, v3.invalid_detail);
    }
    SnmpCommunity community;
    if (v3_state == V3SettingState::kNotConfigured) {
        if (!LoadSnmpCommunity(community)) {
            SetFailureForm(*response);
            return finish(ZEPHRAN_QUERY_COMMUNITY_SETTING);
        }
        record.community = &community;
    }

    DeviceSocketAddress device;
    if (const ZephranQueryError resolved = ResolveDeviceAddress(address, &device);
        resolved != ZEPHRAN_QUERY_OK)
        return finish(resolved);

    // Nothing past this point may leave the caller's record as it was.
    SetFailureForm(*response);
    if (oid_length < 1 || oid_length > kMaxRequestOidLength)
        return finish(ZEPHRAN_QUERY_ARGUMENT);

    if (v3_state == V3SettingState::kUsable) {
        record.snmpv3 = true;
        std::unique_ptr<V3TraceOctets> octets;
        if (tracing)
            octets.reset(new (std::nothrow) V3TraceOctets);
        std::uint8_t name[kMaxRequestOidLength];
        // Copied for the same reason as below: the answer may overwrite it.
        std::memcpy(name, oid, static_cast<std::size_t>(oid_length));
        const QueryReason reason = RequestV3(v3, device, name, static_cast<std::size_t>(oid_length),
                                             *request_kind, *response, octets.get());
        if (octets) {
            record.request = octets->request;
            record.request_length = octets->request_count;
            record.answer = octets->answer_count > 0 ? octets->answer : nullptr;
            record.answer_length = octets->answer_count;
        }
        return finish(reason.code, reason.detail);
    }

    // The name is copied because a caller may pass the name of the very
    // response that the exchange overwrites; the datagram is sized to this
    // name. Both live for this call only.
    SnmpRequestFrame frame{};
    frame.request_id = kSnmpRequestId;
    frame.oid_length = oid_length;
    frame.pdu_tag = *request_kind;
    const std::size_t name_length = static_cast<std::size_t>(oid_length);
    const std::size_t datagram_length = SnmpRequestLength(name_length, community.length);
    frame.total_length = static_cast<std::int16_t>(datagram_length);
    std::unique_ptr<std::uint8_t[]> oid_copy(new (std::nothrow) std::uint8_t[name_length]);
    std::unique_ptr<std::uint8_t[]> datagram(new (std::nothrow) std::uint8_t[datagram_length]);
    if (!oid_copy || !datagram)
        return finish(ZEPHRAN_QUERY_NO_MEMORY);
    std::memcpy(oid_copy.get(), oid, name_length);
    frame.oid = oid_copy.get();
    frame.datagram = datagram.get();

    BuildSnmpRequest(frame, community);
    QueryReason reason;
    ReceivedAnswer received;
    *response =
        ExchangeSnmpDatagram(frame, device, community, reason, tracing ? &received : nullptr);
    if (tracing) {
        record.request = frame.datagram;
        record.request_length = static_cast<std::size_t>(frame.total_length);
        if (received.count > 0) {
            record.answer = received.octets;
            record.answer_length = received.count;
        }
    }
    if (response->status != 0 && reason.code == ZEPHRAN_QUERY_OK)
        reason = QueryReason{ZEPHRAN_QUERY_RECEIVE, 0};
    return finish(reason.code, reason.detail);
}

} // namespace zephran
