// The one BER writer of the test code: SNMPv1 messages built from their
// parts, each part open to change, so that every fault a test needs is a
// message with one part altered. Independent of the library's codec, so that
// what the library sends and accepts is checked against a second idea of the
// wire format. Header only: Windows test programs use it without a library.
#ifndef ZEPHRAN_TESTS_SUPPORT_BER_BUILDER_H
#define ZEPHRAN_TESTS_SUPPORT_BER_BUILDER_H

#include "support/printer_objects.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace zephran_test {

using Octets = std::vector<std::uint8_t>;

// The form a definite length is written in: the shortest one, or at least
// the 81 xx or 82 xx xx form (agents use them where short would do).
enum class LengthForm { kShortest, kAtLeast81, kAtLeast82 };

inline Octets EncodeLength(std::size_t length, LengthForm form = LengthForm::kShortest) {
    if (length < 0x80 && form == LengthForm::kShortest)
        return {static_cast<std::uint8_t>(length)};
    Octets digits;
    for (std::size_t l = length; l != 0; l >>= 8)
        digits.insert(digits.begin(), static_cast<std::uint8_t>(l & 0xFF));
    const std::size_t least = form == LengthForm::kAtLeast82 ? 2 : 1;
    while (digits.size() < least)
        digits.insert(digits.begin(), 0x00);
    digits.insert(digits.begin(), static_cast<std::uint8_t>(0x80 | digits.size()));
    return digits;
}

// The parts end to end.
inline Octets Concat(std::initializer_list<Octets> parts) {
    Octets out;
    for (const Octets& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Tag, length and content. `length_delta` is added to the length written (a
// length that lies on purpose); the content stays as given.
inline Octets Tlv(std::uint8_t tag, const Octets& content, LengthForm form = LengthForm::kShortest,
                  int length_delta = 0) {
    const std::size_t stated =
        static_cast<std::size_t>(static_cast<long long>(content.size()) + length_delta);
    return Concat({Octets{tag}, EncodeLength(stated, form), content});
}

// Shorthand for octet tables.
inline Octets Bytes(std::initializer_list<int> octets) {
    Octets out;
    for (int o : octets)
        out.push_back(static_cast<std::uint8_t>(o));
    return out;
}

inline Octets TextOctets(const std::string& text) {
    return Octets(text.begin(), text.end());
}

// "02 01 11"
inline std::string Hex(const Octets& octets) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t o : octets) {
        if (!out.empty())
            out += ' ';
        out += digits[o >> 4];
        out += digits[o & 0x0F];
    }
    return out;
}

// The arcs of a dotted identifier ("1.3.6.1"); throws on a malformed one.
inline std::vector<std::uint32_t> DottedArcs(const std::string& dotted) {
    std::vector<std::uint32_t> arcs;
    std::istringstream in(dotted);
    std::string part;
    while (std::getline(in, part, '.')) {
        if (part.empty())
            throw std::invalid_argument("bad object identifier: " + dotted);
        arcs.push_back(static_cast<std::uint32_t>(std::stoul(part)));
    }
    if (arcs.size() < 2)
        throw std::invalid_argument("bad object identifier: " + dotted);
    return arcs;
}

// Content octets of an OBJECT IDENTIFIER (no tag, no length).
inline Octets EncodeOid(const std::string& dotted) {
    const std::vector<std::uint32_t> arcs = DottedArcs(dotted);
    Octets out;
    auto put = [&out](std::uint32_t arc) {
        // A 32-bit arc needs at most five groups of seven bits.
        constexpr int kMaxArcGroups = 5;
        std::uint8_t groups[kMaxArcGroups];
        int n = 0;
        do {
            groups[n++] = static_cast<std::uint8_t>(arc & 0x7F);
            arc >>= 7;
        } while (arc != 0 && n < kMaxArcGroups);
        while (n > 1)
            out.push_back(static_cast<std::uint8_t>(groups[--n] | 0x80));
        out.push_back(groups[0]);
    };
    put(arcs[0] * 40 + arcs[1]);
    for (std::size_t i = 2; i < arcs.size(); ++i)
        put(arcs[i]);
    return out;
}

// INTEGER content in the minimal two's complement form.
inline Octets IntegerContent(std::int32_t number) {
    Octets content;
    const auto n = static_cast<std::uint32_t>(number);
    for (int i = 3; i >= 0; --i)
        content.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
    // Drop leading octets that only repeat the sign.
    while (content.size() > 1 && ((content[0] == 0x00 && !(content[1] & 0x80)) ||
                                  (content[0] == 0xFF && (content[1] & 0x80))))
        content.erase(content.begin());
    return content;
}

// One SNMPv1 message with one variable binding. The defaults are the
// GetResponse a well-behaved device sends for sysDescr.0: version-1, the
// community "tavern", request-id 17 in four octets, no error, a NULL value.
// Fields marked "whole" hold tag, length and content, so a test can put any
// octets there.
struct SnmpMessage {
    Octets version = Bytes({0x02, 0x01, 0x00});                      // whole
    Octets community = TextOctets("tavern");                         // content
    std::uint8_t pdu_tag = 0xA2;                                     // GetResponse
    Octets request_id = Bytes({0x02, 0x04, 0x00, 0x00, 0x00, 0x11}); // whole
    Octets error_status = Bytes({0x02, 0x01, 0x00});                 // whole
    Octets error_index = Bytes({0x02, 0x01, 0x00});                  // whole
    Octets name = EncodeOid(kSysDescrOid);                           // content
    Octets value = Bytes({0x05, 0x00});                              // whole

    // Length forms of the four enclosing elements and of the community, and
    // amounts added to the lengths the enclosing ones state.
    LengthForm community_form = LengthForm::kShortest;
    LengthForm message_form = LengthForm::kShortest;
    LengthForm pdu_form = LengthForm::kShortest;
    LengthForm list_form = LengthForm::kShortest;
    LengthForm bind_form = LengthForm::kShortest;
    int message_delta = 0;
    int pdu_delta = 0;
    int list_delta = 0;
    int bind_delta = 0;

    // Every enclosing element in one length form.
    SnmpMessage& AllForms(LengthForm form) {
        message_form = pdu_form = list_form = bind_form = form;
        return *this;
    }

    Octets Build() const {
        const Octets bind = Tlv(0x30, Concat({Tlv(0x06, name), value}), bind_form, bind_delta);
        const Octets list = Tlv(0x30, bind, list_form, list_delta);
        const Octets pdu = Tlv(pdu_tag, Concat({request_id, error_status, error_index, list}),
                               pdu_form, pdu_delta);
        return Tlv(0x30, Concat({version, Tlv(0x04, community, community_form), pdu}), message_form,
                   message_delta);
    }
};

// The GetRequest a correct client sends for `dotted`: request-id 17 as
// 02 01 11, a NULL value.
inline SnmpMessage GetRequestMessage(const std::string& dotted,
                                     const std::string& community = "tavern") {
    SnmpMessage m;
    m.community = TextOctets(community);
    m.pdu_tag = 0xA0;
    m.request_id = Bytes({0x02, 0x01, 0x11});
    m.name = EncodeOid(dotted);
    return m;
}

// The GetResponse for sysDescr.0 carrying `text`.
inline SnmpMessage SysDescrAnswer(const std::string& text,
                                  const std::string& community = "tavern") {
    SnmpMessage m;
    m.community = TextOctets(community);
    m.value = Tlv(0x04, TextOctets(text));
    return m;
}

} // namespace zephran_test

#endif
