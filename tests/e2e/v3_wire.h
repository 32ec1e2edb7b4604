// SNMPv3 on the wire as the tests' own devices speak it, at noAuthNoPriv:
// the fields of a request read out, a Report and a GetResponse built for it,
// and the hostile datagrams a receive path must pass over. Independent of the
// library's codec (RFC 3412 and 3414 read afresh), header only.
#ifndef ZEPHRAN_TESTS_E2E_V3_WIRE_H
#define ZEPHRAN_TESTS_E2E_V3_WIRE_H

#include "support/ber_builder.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zephran_test {

// A BER element, and the elements one after another in n octets (empty
// unless they fill the n octets exactly).
struct BerElement {
    std::uint8_t tag = 0;
    const std::uint8_t* content = nullptr;
    std::size_t length = 0;
};

inline std::vector<BerElement> Elements(const std::uint8_t* p, std::size_t n) {
    std::vector<BerElement> out;
    std::size_t i = 0;
    while (i < n) {
        if (n - i < 2)
            return {};
        BerElement t;
        t.tag = p[i++];
        std::size_t length = p[i++];
        if (length & 0x80) {
            std::size_t k = length & 0x7f;
            if (k == 0 || k > 2 || n - i < k)
                return {};
            for (length = 0; k > 0; --k)
                length = length << 8 | p[i++];
        }
        if (n - i < length)
            return {};
        t.content = p + i;
        t.length = length;
        i += length;
        out.push_back(t);
    }
    return out;
}

inline std::vector<BerElement> Elements(const BerElement& t) {
    return Elements(t.content, t.length);
}

inline std::uint32_t UnsignedOf(const BerElement& t) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < t.length; ++i)
        v = v << 8 | t.content[i];
    return v;
}

inline Octets OctetsOf(const BerElement& t) {
    return Octets(t.content, t.content + t.length);
}

// An INTEGER in its shortest form.
inline Octets V3Integer(std::uint32_t n) {
    Octets content;
    do {
        content.insert(content.begin(), static_cast<std::uint8_t>(n & 0xFF));
        n >>= 8;
    } while (n != 0);
    if (content[0] & 0x80)
        content.insert(content.begin(), 0x00);
    return Tlv(0x02, content);
}

// What an SNMPv3 message says in the clear: its header and security
// parameters always, its scoped PDU when that is not encrypted.
struct V3Fields {
    bool read = false;
    bool plaintext = false; // the scoped PDU's fields below were read
    std::uint32_t msg_id = 0;
    int flags = -1;
    Octets engine_id;
    Octets user;
    Octets context_name;
    std::uint8_t pdu_tag = 0;
    std::uint32_t request_id = 0;
    bool no_variables = false; // an empty variable list
};

inline V3Fields ReadV3Fields(const Octets& octets) {
    V3Fields f;
    const std::vector<BerElement> top = Elements(octets.data(), octets.size());
    if (top.size() != 1 || top[0].tag != 0x30)
        return f;
    const std::vector<BerElement> message = Elements(top[0]);
    if (message.size() != 4 || message[0].length != 1 || message[0].content[0] != 3)
        return f;
    const std::vector<BerElement> header = Elements(message[1]);
    const std::vector<BerElement> usm_wrapper = Elements(message[2]);
    if (header.size() != 4 || header[2].length != 1 || usm_wrapper.size() != 1)
        return f;
    const std::vector<BerElement> usm = Elements(usm_wrapper[0]);
    if (usm.size() != 6)
        return f;
    f.msg_id = UnsignedOf(header[0]);
    f.flags = header[2].content[0];
    f.engine_id = OctetsOf(usm[0]);
    f.user = OctetsOf(usm[3]);
    f.read = true;
    const std::vector<BerElement> scoped =
        message[3].tag == 0x30 ? Elements(message[3]) : std::vector<BerElement>{};
    const std::vector<BerElement> pdu =
        scoped.size() == 3 ? Elements(scoped[2]) : std::vector<BerElement>{};
    if (pdu.size() != 4)
        return f;
    f.context_name = OctetsOf(scoped[1]);
    f.pdu_tag = scoped[2].tag;
    f.request_id = UnsignedOf(pdu[0]);
    f.no_variables = pdu[3].tag == 0x30 && pdu[3].length == 0;
    f.plaintext = true;
    return f;
}

// The message ID of a request of ours: it always takes four octets.
inline std::uint32_t MsgIdOf(const Octets& octets) {
    return ReadV3Fields(octets).msg_id;
}

// A plaintext noAuthNoPriv message answering `request` from `engine`: a PDU
// of `pdu_tag` with one variable.
inline Octets V3Answer(const V3Fields& request, std::uint32_t msg_id, const Octets& engine,
                       std::uint8_t pdu_tag, const Octets& name, const Octets& value) {
    const Octets header = Tlv(
        0x30, Concat({V3Integer(msg_id), V3Integer(1472), Tlv(0x04, Bytes({0x00})), V3Integer(3)}));
    const Octets usm =
        Tlv(0x04, Tlv(0x30, Concat({Tlv(0x04, engine), V3Integer(1), V3Integer(100),
                                    Tlv(0x04, request.user), Tlv(0x04, {}), Tlv(0x04, {})})));
    const Octets varbind = Tlv(0x30, Concat({Tlv(0x06, name), value}));
    const Octets pdu = Tlv(pdu_tag, Concat({V3Integer(request.request_id), V3Integer(0),
                                            V3Integer(0), Tlv(0x30, varbind)}));
    const Octets scoped =
        Tlv(0x30, Concat({Tlv(0x04, engine), Tlv(0x04, request.context_name), pdu}));
    return Tlv(0x30, Concat({V3Integer(3), header, usm, scoped}));
}

// usmStatsUnknownEngineIDs.0 and sysDescr.0, as OID content octets.
inline const Octets kUnknownEngineIdsOid = Bytes({0x2B, 6, 1, 6, 3, 15, 1, 1, 4, 0});
inline const Octets kSysDescrOidOctets = Bytes({0x2B, 6, 1, 2, 1, 1, 1, 0});

// The Report an engine sends to a discovery (or to a request for another
// engine), with `msg_id` (the request's unless a test forges another).
inline Octets V3Report(const V3Fields& request, std::uint32_t msg_id, const Octets& engine) {
    return V3Answer(request, msg_id, engine, 0xA8, kUnknownEngineIdsOid, Tlv(0x41, Bytes({0x01})));
}

inline Octets V3SysDescrResponse(const V3Fields& request, const Octets& engine,
                                 const std::string& text) {
    return V3Answer(request, request.msg_id, engine, 0xA2, kSysDescrOidOctets,
                    Tlv(0x04, TextOctets(text)));
}

// A device's own noAuthNoPriv answer: a Report to a discovery or to a request
// for another engine, and sysDescr.0 to a request for its own.
inline Octets V3DeviceAnswer(const Octets& datagram, const Octets& engine,
                             const std::string& text) {
    const V3Fields f = ReadV3Fields(datagram);
    if (!f.plaintext)
        return {};
    if (f.engine_id != engine)
        return V3Report(f, f.msg_id, engine);
    return V3SysDescrResponse(f, engine, text);
}

// 42 octets whose outer SEQUENCE ends at octet 24 while its security
// parameters claim to run on: a decoder that reads past the message takes
// what lies behind it in the receive buffer for lengths. msgFlags 0, so no
// key is needed; `msg_id` makes it pass the first check.
inline Octets PastItsEnd(std::uint32_t msg_id) {
    Octets o =
        Bytes({0x30, 0x16, 0x02, 0x01, 0x03, 0x30, 0x11, 0x02, 0x04, 0,    0,    0,    0,    0x02,
               0x03, 0x00, 0xFF, 0xE3, 0x04, 0x01, 0x00, 0x02, 0x01, 0x03, 0x04, 0x10, 0x30, 0x0E,
               0x04, 0x00, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00, 0x04, 0x00, 0x04, 0x00, 0x04, 0x00});
    for (std::size_t i = 0; i < 4; ++i)
        o[9 + i] = static_cast<std::uint8_t>(msg_id >> (24 - 8 * i));
    return o;
}

// The datagram that leaves those lengths behind it: 1,472 octets of
// 30 82 FF FF 04 82 FF FF, aligned so that a 0x30 sits at octet 42, right
// past the end of PastItsEnd.
inline Octets Planter() {
    static const std::uint8_t kStale[] = {0x30, 0x82, 0xFF, 0xFF, 0x04, 0x82, 0xFF, 0xFF};
    constexpr std::size_t kShift = (sizeof kStale - 42 % sizeof kStale) % sizeof kStale;
    Octets o(1472);
    for (std::size_t i = 0; i < o.size(); ++i)
        o[i] = kStale[(i + kShift) % sizeof kStale];
    return o;
}

} // namespace zephran_test

#endif
