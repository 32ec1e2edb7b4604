// SNMPv1 codec. Requests are a fixed template with seven one-octet patches;
// answers are compared with the one shape the library accepts, in a single
// forward pass that never reads past the octets received.
#include "snmp/snmp_codec.h"

#include <cstring>

namespace zephran {

const std::uint8_t kRequestKinds[2] = {kGetRequestTag, kGetNextRequestTag};

namespace {

// Offsets 1, 13, 14, 17, 25, 27 and 29 are patched per request; the
// community goes to 7..12.
// clang-format off
constexpr std::uint8_t kRequestTemplate[kTemplateLength] = {
    0x30, 0x00,                         // Message SEQUENCE, length
    0x02, 0x01, 0x00,                   // version-1
    0x04, 0x06, 0, 0, 0, 0, 0, 0,       // community
    0x00, 0x00,                         // PDU tag, length
    0x02, 0x01, 0x00,                   // request-id
    0x02, 0x01, 0x00,                   // error-status
    0x02, 0x01, 0x00,                   // error-index
    0x30, 0x00,                         // VarBindList
    0x30, 0x00,                         // VarBind
    0x06, 0x00,                         // name
};
// clang-format on
constexpr std::size_t kCommunityOffset = 7;

// A cursor over the received octets; every read is checked against the end.
struct Reader {
    const std::uint8_t* data;
    std::size_t count;
    std::size_t pos;

    bool Has(std::size_t n) const { return n <= count - pos; }

    bool Expect(std::uint8_t octet) {
        if (!Has(1) || data[pos] != octet)
            return false;
        ++pos;
        return true;
    }

    bool ExpectBytes(const std::uint8_t* octets, std::size_t n) {
        if (!Has(n) || std::memcmp(data + pos, octets, n) != 0)
            return false;
        pos += n;
        return true;
    }

    // Definite length in short form, 81 xx or 82 xx xx.
    bool ReadLength(std::size_t& length) {
        if (!Has(1))
            return false;
        const std::uint8_t first = data[pos++];
        if (first < 0x80) {
            length = first;
            return true;
        }
        if (first == 0x81) {
            if (!Has(1))
                return false;
            length = data[pos++];
            return true;
        }
        if (first == 0x82) {
            if (!Has(2))
                return false;
            length = (std::size_t{data[pos]} << 8) | data[pos + 1];
            pos += 2;
            return true;
        }
        return false;
    }

    // An INTEGER whose value must be `expected`, in any BER encoding of one
    // to four content octets (agents differ in how many they use).
    bool ExpectSmallInteger(std::uint8_t expected) {
        std::size_t n = 0;
        if (!Expect(0x02) || !ReadLength(n))
            return false;
        if (n < 1 || n > 4 || !Has(n))
            return false;
        for (std::size_t i = 0; i + 1 < n; ++i) {
            if (data[pos + i] != 0x00)
                return false;
        }
        if (data[pos + n - 1] != expected)
            return false;
        pos += n;
        return true;
    }
};

} // namespace

void SetFailureForm(SnmpResponse& response) {
    response.status = -1;
    std::memset(response.oid, 0, sizeof response.oid);
    response.oid_length = 0;
    response.value_length = 0;
    response.value_type = 0;
}

void BuildSnmpRequest(const SnmpRequestFrame& frame, const SnmpCommunity& community) {
    const int t = frame.total_length;
    const int l = frame.oid_length;
    std::uint8_t* d = frame.datagram;
    std::memset(d, 0, static_cast<std::size_t>(t));
    std::memcpy(d, kRequestTemplate, kTemplateLength);
    std::memcpy(d + kCommunityOffset, community.octets, kCommunityLength);
    std::memcpy(d + kTemplateLength, frame.oid, static_cast<std::size_t>(l));
    d[kTemplateLength + l] = 0x05;
    d[kTemplateLength + l + 1] = 0x00;
    d[1] = static_cast<std::uint8_t>(t - 2);
    d[13] = frame.pdu_tag;
    d[14] = static_cast<std::uint8_t>(t - 15);
    d[17] = static_cast<std::uint8_t>(frame.request_id);
    d[25] = static_cast<std::uint8_t>(t - 26);
    d[27] = static_cast<std::uint8_t>(t - 28);
    d[29] = static_cast<std::uint8_t>(l);
}

SnmpResponse ParseSnmpResponse(const std::uint8_t* octets, std::size_t count,
                               const SnmpCommunity& community) {
    SnmpResponse response;
    SetFailureForm(response);
    if (octets == nullptr || count > kMaxResponseLength)
        return response;

    Reader r{octets, count, 0};
    std::size_t message_length = 0;
    if (!r.Expect(0x30) || !r.ReadLength(message_length))
        return response;
    const std::size_t body = r.pos; // "used" counts from here
    // A datagram shorter than its own message length is truncated.
    if (message_length > count - body)
        return response;
    // Octets still owed to the message; a length check that does not match
    // this exactly fails.
    auto remaining = [&]() -> std::size_t {
        const std::size_t used = r.pos - body;
        return used <= message_length ? message_length - used : static_cast<std::size_t>(-1);
    };

    static constexpr std::uint8_t kVersion1[] = {0x02, 0x01, 0x00};
    if (!r.ExpectBytes(kVersion1, sizeof kVersion1))
        return response;
    if (!r.Expect(0x04) || !r.Expect(static_cast<std::uint8_t>(kCommunityLength)) ||
        !r.ExpectBytes(community.octets, kCommunityLength))
        return response;

    std::size_t length = 0;
    if (!r.Expect(kGetResponseTag) || !r.ReadLength(length) || length != remaining())
        return response;
    if (!r.ExpectSmallInteger(static_cast<std::uint8_t>(kSnmpRequestId)) ||
        !r.ExpectSmallInteger(0x00) || !r.ExpectSmallInteger(0x00))
        return response;
    if (!r.Expect(0x30) || !r.ReadLength(length) || length != remaining())
        return response;
    if (!r.Expect(0x30) || !r.ReadLength(length) || length != remaining())
        return response;

    // name: the tag is passed over when present; its length is one octet.
    if (r.Has(1) && r.data[r.pos] == 0x06)
        ++r.pos;
    if (!r.Has(1))
        return response;
    const std::size_t name_length = r.data[r.pos++] & 0x7F;
    if (name_length > kResponseOidCapacity || !r.Has(name_length))
        return response;
    std::uint8_t oid[kResponseOidCapacity];
    std::memcpy(oid, r.data + r.pos, name_length);
    r.pos += name_length;

    if (!r.Has(1))
        return response;
    const std::uint8_t tag = r.data[r.pos++];
    std::size_t value_length = 0;
    switch (tag) {
    case 0x05:
        if (!r.Expect(0x00))
            return response;
        break;
    case 0x04:
        if (!r.ReadLength(value_length))
            return response;
        break;
    case 0x02:
        if (!r.Has(1))
            return response;
        value_length = r.data[r.pos++] & 0x7F;
        break;
    default:
        return response;
    }
    if (value_length > kResponseValueCapacity || !r.Has(value_length))
        return response;

    std::memcpy(response.oid, oid, name_length);
    response.oid_length = static_cast<std::int16_t>(name_length);
    std::memcpy(response.value, r.data + r.pos, value_length);
    response.value_length = static_cast<std::int16_t>(value_length);
    response.value_type = tag;
    response.status = 0;
    return response;
}

} // namespace zephran
