// The exchange with the network replaced by the fuzz input. Kept thin: the
// answer still goes through the library's own decoder.
#include "fuzz/fuzz_transport.h"

#include "snmp/snmp_request.h"
#include "support/ber_builder.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace zephran_fuzz {

namespace {

const std::uint8_t* g_data = nullptr;
std::size_t g_size = 0;
std::size_t g_at = 0;
std::size_t g_requests = 0;

bool Take(std::size_t n, const std::uint8_t** out) {
    if (g_size - g_at < n)
        return false;
    *out = g_data + g_at;
    g_at += n;
    return true;
}

bool TakeOctet(std::uint8_t* out) {
    const std::uint8_t* p;
    if (!Take(1, &p))
        return false;
    *out = *p;
    return true;
}

// The next datagram the device sends; false when it sends none.
bool NextAnswer(const zephran::SnmpCommunity& community, std::vector<std::uint8_t>& answer) {
    std::uint8_t kind;
    if (!TakeOctet(&kind))
        return false;
    const std::uint8_t* p;
    if ((kind & 1) == 0) {
        std::uint8_t hi, lo;
        if (!TakeOctet(&hi) || !TakeOctet(&lo))
            return false;
        const std::size_t n = (std::size_t{hi} << 8 | lo) % (zephran::kMaxResponseLength + 1);
        if (!Take(n, &p))
            return false;
        answer.assign(p, p + n);
        return true;
    }
    std::uint8_t name_length, tag, value_length;
    const std::uint8_t* name;
    const std::uint8_t* value;
    if (!TakeOctet(&name_length) || !Take(name_length, &name) || !TakeOctet(&tag) ||
        !TakeOctet(&value_length) || !Take(value_length, &value))
        return false;
    // A well-formed GetResponse around the fuzzed name and value.
    zephran_test::SnmpMessage message;
    message.community.assign(community.octets, community.octets + community.length);
    message.name.assign(name, name + name_length);
    message.value = zephran_test::Tlv(tag, {value, value + value_length});
    answer = message.Build();
    return true;
}

} // namespace

void FeedAnswers(const std::uint8_t* data, std::size_t size) {
    g_data = data;
    g_size = size;
    g_at = 0;
    g_requests = 0;
}

std::size_t RequestsSent() {
    return g_requests;
}

} // namespace zephran_fuzz

namespace zephran {

SnmpResponse ExchangeSnmpDatagram(const SnmpRequestFrame& frame, const DeviceSocketAddress&,
                                  const SnmpCommunity& community, QueryReason& reason,
                                  ReceivedAnswer* received) {
    // What goes out must be what the codec promises, whatever came back before.
    // The name sits just before the closing NULL.
    const std::size_t name_length = static_cast<std::size_t>(frame.oid_length);
    if (frame.oid_length < 1 || frame.oid_length > kMaxRequestOidLength ||
        static_cast<std::size_t>(frame.total_length) != SnmpRequestLength(name_length) ||
        frame.datagram[0] != 0x30 || frame.datagram[1] != frame.total_length - 2 ||
        std::memcmp(frame.datagram + frame.total_length - 2 - frame.oid_length, frame.oid,
                    name_length))
        std::abort();
    ++zephran_fuzz::g_requests;
    SnmpResponse response;
    SetFailureForm(response);
    std::vector<std::uint8_t> answer;
    if (!zephran_fuzz::NextAnswer(community, answer)) {
        reason = QueryReason{ZEPHRAN_QUERY_TIMEOUT, 0};
        return response;
    }
    if (answer.empty()) {
        reason = QueryReason{ZEPHRAN_QUERY_MALFORMED, ZEPHRAN_FIELD_MESSAGE};
        return response;
    }
    if (received != nullptr) {
        std::memcpy(received->octets, answer.data(), answer.size());
        received->count = answer.size();
    }
    // An exact-size copy, so that a read past the datagram is seen.
    std::unique_ptr<std::uint8_t[]> octets(new std::uint8_t[answer.size()]);
    std::memcpy(octets.get(), answer.data(), answer.size());
    return ParseSnmpResponse(octets.get(), answer.size(), community, &reason);
}

} // namespace zephran
