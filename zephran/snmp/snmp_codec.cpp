// SNMPv1 codec. Requests are written front to back from their layout;
// answers are compared with the one shape the library accepts, in a single
// forward pass that never reads past the octets received.
#include "snmp/snmp_codec.h"
#include "snmp/ber_reader.h"

#include <cstring>

namespace zephran {

const std::uint8_t kRequestKinds[2] = {kGetRequestTag, kGetNextRequestTag};

namespace {

// Writes a request front to back into room its layout measured.
struct Writer {
    std::uint8_t* at;

    void Put(std::uint8_t octet) { *at++ = octet; }

    void PutBytes(const std::uint8_t* octets, std::size_t n) {
        std::memcpy(at, octets, n);
        at += n;
    }

    // A tag and its definite length in the form BerLengthOctets counted.
    void PutHeader(std::uint8_t tag, std::size_t length) {
        Put(tag);
        const std::size_t octets = BerLengthOctets(length);
        if (octets > 1)
            Put(static_cast<std::uint8_t>(0x80 | (octets - 1)));
        for (std::size_t i = octets - 1; i-- > 0;)
            Put(static_cast<std::uint8_t>(length >> (8 * i)));
        if (octets == 1)
            Put(static_cast<std::uint8_t>(length));
    }

    void PutSmallInteger(std::uint8_t value) {
        PutHeader(0x02, 1);
        Put(value);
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
    BuildSnmpRequest(frame, community.octets, community.length);
}

void BuildSnmpRequest(const SnmpRequestFrame& frame, const std::uint8_t* community,
                      std::size_t community_length) {
    const std::size_t name_length = static_cast<std::size_t>(frame.oid_length);
    const SnmpRequestLayout layout = LayOutSnmpRequest(name_length, community_length);
    Writer w{frame.datagram};
    w.PutHeader(0x30, layout.message);
    w.PutSmallInteger(0x00); // version-1
    w.PutHeader(0x04, community_length);
    w.PutBytes(community, community_length);
    w.PutHeader(frame.pdu_tag, layout.pdu);
    w.PutSmallInteger(static_cast<std::uint8_t>(frame.request_id));
    w.PutSmallInteger(0x00); // error-status
    w.PutSmallInteger(0x00); // error-index
    w.PutHeader(0x30, layout.varbind_list);
    w.PutHeader(0x30, layout.varbind);
    w.PutHeader(0x06, name_length);
    w.PutBytes(frame.oid, name_length);
    w.PutHeader(0x05, 0); // NULL value
}

SnmpResponse ParseSnmpResponse(const std::uint8_t* octets, std::size_t count,
                               const SnmpCommunity& community, QueryReason* reason) {
    SnmpResponse response;
    SetFailureForm(response);
    QueryReason ignored;
    QueryReason& why = reason != nullptr ? *reason : ignored;
    auto refuse = [&](ZephranQueryError code, std::int32_t detail = 0) {
        why = QueryReason{code, detail};
        return response;
    };
    auto malformed = [&](ZephranMessageField field) {
        return refuse(ZEPHRAN_QUERY_MALFORMED, field);
    };
    why = QueryReason{};
    if (count > kMaxResponseLength)
        return refuse(ZEPHRAN_QUERY_ANSWER_TOO_LONG);
    if (octets == nullptr)
        return malformed(ZEPHRAN_FIELD_MESSAGE);

    Reader r{octets, count, 0};
    std::size_t message_length = 0;
    if (!r.Expect(0x30) || !r.ReadLength(message_length))
        return malformed(ZEPHRAN_FIELD_MESSAGE);
    const std::size_t body = r.pos();
    // A datagram shorter than its own message length is truncated.
    if (message_length > count - body)
        return malformed(ZEPHRAN_FIELD_MESSAGE);

    // version-1 is 02 01 00 exactly; another one-octet version is an agent
    // that speaks another SNMP.
    std::uint8_t version = 0;
    if (!r.Expect(0x02) || !r.Expect(0x01) || !r.Take(version))
        return malformed(ZEPHRAN_FIELD_VERSION);
    if (version != 0x00)
        return refuse(ZEPHRAN_QUERY_VERSION, version);

    // The community's length in the very form the request wrote it (short
    // below 128, else 81 xx); any other well-formed string is another
    // community.
    std::size_t length = 0;
    if (!r.Expect(0x04))
        return malformed(ZEPHRAN_FIELD_COMMUNITY);
    const std::size_t length_at = r.pos();
    if (!r.ReadLength(length) || !r.Has(length))
        return malformed(ZEPHRAN_FIELD_COMMUNITY);
    if (r.pos() - length_at != BerLengthOctets(community.length) || length != community.length ||
        std::memcmp(r.Here(), community.octets, length) != 0)
        return refuse(ZEPHRAN_QUERY_COMMUNITY);
    r.Skip(length);

    ParseResponsePdu(r, body + message_length, static_cast<std::uint32_t>(kSnmpRequestId), response,
                     why);
    return response;
}

bool ParseResponsePdu(Reader& r, std::size_t end, std::uint32_t request_id, SnmpResponse& response,
                      QueryReason& why) {
    SetFailureForm(response);
    why = QueryReason{};
    auto refuse = [&](ZephranQueryError code, std::int32_t detail = 0) {
        why = QueryReason{code, detail};
        return false;
    };
    auto malformed = [&](ZephranMessageField field) {
        return refuse(ZEPHRAN_QUERY_MALFORMED, field);
    };
    // Octets still owed to the enclosing message; a length check that does
    // not match this exactly fails.
    auto remaining = [&]() -> std::size_t {
        return r.pos() <= end ? end - r.pos() : static_cast<std::size_t>(-1);
    };
    std::size_t length = 0;
    if (!r.Has(1))
        return malformed(ZEPHRAN_FIELD_PDU);
    if (r.Peek() != kGetResponseTag)
        return refuse(ZEPHRAN_QUERY_PDU, r.Peek());
    r.Skip(1);
    if (!r.ReadLength(length) || length != remaining())
        return malformed(ZEPHRAN_FIELD_PDU);

    std::uint32_t number = 0;
    if (!r.ReadSmallInteger(number))
        return malformed(ZEPHRAN_FIELD_REQUEST_ID);
    if (number != request_id)
        return refuse(ZEPHRAN_QUERY_REQUEST_ID);
    if (!r.ReadSmallInteger(number))
        return malformed(ZEPHRAN_FIELD_ERROR_STATUS);
    if (number != 0)
        return refuse(ZEPHRAN_QUERY_ERROR_STATUS, static_cast<std::int32_t>(number));
    // An index without an error is no answer the library knows how to read.
    if (!r.ReadSmallInteger(number) || number != 0)
        return malformed(ZEPHRAN_FIELD_ERROR_INDEX);
    if (!r.Expect(0x30) || !r.ReadLength(length) || length != remaining())
        return malformed(ZEPHRAN_FIELD_VARBIND_LIST);
    if (!r.Expect(0x30) || !r.ReadLength(length) || length != remaining())
        return malformed(ZEPHRAN_FIELD_VARBIND);

    // name: the tag is passed over when present, and the length is read from
    // the low seven bits of one octet. Both are deliberate: the names this
    // library asks for are short, and agents that drop the tag or set the top
    // bit of a short length are still answered.
    if (r.Has(1) && r.Peek() == 0x06)
        r.Skip(1);
    std::uint8_t name_octet = 0;
    if (!r.Take(name_octet))
        return malformed(ZEPHRAN_FIELD_NAME);
    const std::size_t name_length = name_octet & 0x7F;
    if (name_length > kResponseOidCapacity || !r.Has(name_length))
        return malformed(ZEPHRAN_FIELD_NAME);
    // Not compared with the name asked for: a GetNext answer names the next
    // object, and that is what the table walk reads.
    std::uint8_t oid[kResponseOidCapacity];
    std::memcpy(oid, r.Here(), name_length);
    r.Skip(name_length);

    std::uint8_t tag = 0;
    if (!r.Take(tag))
        return malformed(ZEPHRAN_FIELD_VALUE);
    std::size_t value_length = 0;
    switch (tag) {
    case 0x05:
        if (!r.Expect(0x00))
            return malformed(ZEPHRAN_FIELD_VALUE);
        break;
    case 0x04:
        if (!r.ReadLength(value_length))
            return malformed(ZEPHRAN_FIELD_VALUE);
        break;
    case 0x02: {
        // One octet, low seven bits, as for the name: integers are short.
        std::uint8_t length_octet = 0;
        if (!r.Take(length_octet))
            return malformed(ZEPHRAN_FIELD_VALUE);
        value_length = length_octet & 0x7F;
        break;
    }
    default:
        return refuse(ZEPHRAN_QUERY_VALUE_TYPE, tag);
    }
    if (value_length > kResponseValueCapacity || !r.Has(value_length))
        return malformed(ZEPHRAN_FIELD_VALUE);
    // The value is checked against the octets received, not against the
    // VarBind's length, and what follows it is not read: the enclosing
    // lengths were already held to the message's end.

    std::memcpy(response.oid, oid, name_length);
    response.oid_length = static_cast<std::int16_t>(name_length);
    std::memcpy(response.value, r.Here(), value_length);
    response.value_length = static_cast<std::int16_t>(value_length);
    response.value_type = tag;
    response.status = 0;
    return true;
}

namespace {

// A length too large to hold, or the indefinite form: what it covers runs to
// the end of what was received.
constexpr std::size_t kToTheEnd = static_cast<std::size_t>(-1);

// Passes over a tag of any form; false when the octets end first.
bool SkipAnyTag(const std::uint8_t* octets, std::size_t count, std::size_t& at) noexcept {
    if (at >= count)
        return false;
    if ((octets[at++] & 0x1F) == 0x1F) {
        while (at < count && (octets[at] & 0x80) != 0)
            ++at;
        ++at;
    }
    return at <= count;
}

// Reads a length of any form, kToTheEnd for one too large to hold or the
// indefinite form; false when the octets end first.
bool ReadAnyLength(const std::uint8_t* octets, std::size_t count, std::size_t& at,
                   std::size_t& value) noexcept {
    if (at >= count)
        return false;
    const std::uint8_t first = octets[at++];
    if (first < 0x80) {
        value = first;
        return true;
    }
    const std::size_t digits = first & 0x7F;
    value = digits == 0 ? kToTheEnd : 0;
    for (std::size_t i = 0; i < digits; ++i, ++at) {
        if (at >= count)
            return false;
        if (value > (kToTheEnd >> 8))
            value = kToTheEnd;
        else if (value != kToTheEnd)
            value = (value << 8) | octets[at];
    }
    return true;
}

} // namespace

bool LocateCommunityField(const std::uint8_t* octets, std::size_t count, std::size_t& offset,
                          std::size_t& length) noexcept {
    if (octets == nullptr)
        return false;
    std::size_t at = 0;
    std::size_t skip = 0;
    if (!SkipAnyTag(octets, count, at) || !ReadAnyLength(octets, count, at, skip) ||
        !SkipAnyTag(octets, count, at) || !ReadAnyLength(octets, count, at, skip))
        return false;
    if (skip == kToTheEnd || skip > count - at) {
        // A version that claims all the rest may hold the community.
        offset = at;
        length = count - at;
        return true;
    }
    at += skip;
    std::size_t field = 0;
    if (!SkipAnyTag(octets, count, at) || !ReadAnyLength(octets, count, at, field))
        return false;
    offset = at;
    length = field < count - at ? field : count - at;
    return true;
}

std::size_t PutObjectIdArc(std::uint64_t arc, std::uint8_t* out, std::size_t capacity) noexcept {
    std::size_t n = 1;
    for (std::uint64_t rest = arc >> 7; rest != 0; rest >>= 7)
        ++n;
    if (n > capacity)
        return 0;
    for (std::size_t i = n; i-- > 0; arc >>= 7)
        out[i] = static_cast<std::uint8_t>((arc & 0x7F) | (i + 1 < n ? 0x80 : 0x00));
    return n;
}

int CompareObjectIds(const std::uint8_t* a, std::size_t a_length, const std::uint8_t* b,
                     std::size_t b_length) {
    ObjectIdArcs left(a, a_length), right(b, b_length);
    for (;;) {
        std::uint64_t arc_a = 0, arc_b = 0;
        const bool more_a = left.Next(arc_a);
        const bool more_b = right.Next(arc_b);
        if (!more_a || !more_b)
            return more_a ? 1 : more_b ? -1 : 0;
        if (arc_a != arc_b)
            return arc_a < arc_b ? -1 : 1;
    }
}

} // namespace zephran
