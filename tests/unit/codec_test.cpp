// Request encoding octet for octet, and the positional check of answers.
#include "snmp/snmp_codec.h"
#include "support/ber_builder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace zephran;

namespace {

using Bytes = std::vector<std::uint8_t>;

const SnmpCommunity kTavern{{'t', 'a', 'v', 'e', 'r', 'n'}, 6};
const Bytes kSysDescrOid = {0x2B, 0x06, 0x01, 0x02, 0x01, 0x01, 0x01, 0x00};

// Builds a request through the SnmpCommunity overload and returns just its octets. The caller
// supplies the buffer and all lengths, so total_length must be worked out from the same name and
// community that are then encoded.
Bytes Encode(const Bytes& oid, std::uint8_t tag, const SnmpCommunity& community = kTavern) {
    SnmpRequestFrame frame{};
    frame.request_id = kSnmpRequestId;
    frame.pdu_tag = tag;
    frame.oid = oid.data();
    frame.oid_length = static_cast<std::int16_t>(oid.size());
    frame.total_length = static_cast<std::int16_t>(SnmpRequestLength(oid.size(), community.length));
    // Four spare octets filled with 0xEE act as a guard: any write beyond the request changes one
    // of them, and the loop below reports its position.
    Bytes datagram(static_cast<std::size_t>(frame.total_length) + 4, 0xEE);
    frame.datagram = datagram.data();
    BuildSnmpRequest(frame, community);
    // Nothing past total_length may be written.
    for (std::size_t i = static_cast<std::size_t>(frame.total_length); i < datagram.size(); ++i)
        EXPECT_EQ(datagram[i], 0xEE) << "octet " << i << " written past the request";
    // Drops the guard octets so that callers can compare the result with a whole expected message.
    datagram.resize(static_cast<std::size_t>(frame.total_length));
    return datagram;
}

using zephran_test::Concat;
using zephran_test::LengthForm;
using zephran_test::SnmpMessage;
using zephran_test::Tlv;

// A valid answer to start from: sysDescr.0 = "hello".
SnmpMessage Answer() {
    SnmpMessage m;
    m.value = {0x04, 0x05, 'h', 'e', 'l', 'l', 'o'};
    return m;
}

SnmpResponse Parse(const Bytes& d, const SnmpCommunity& community = kTavern) {
    return ParseSnmpResponse(d.data(), d.size(), community);
}

// The form a refused answer must have: status -1 and a name buffer that is zero throughout, so
// that no part of a half-read name is left for a caller to use.
void ExpectFailureForm(const SnmpResponse& r) {
    EXPECT_EQ(r.status, -1);
    for (std::uint8_t o : r.oid)
        EXPECT_EQ(o, 0);
}

} // namespace

// The lengths nest: the name has 8 octets, the VarBind 12 (0x0C), the list 14 (0x0E), the PDU 25
// (0x19) and the message 38 (0x26), which with its own tag and length makes 40.
TEST(BuildSnmpRequest, SysDescrGetRequestIsTheFortyOctetMessage) {
    const Bytes expected = {0x30, 0x26, 0x02, 0x01, 0x00, 0x04, 0x06, 't',  'a',  'v',
                            'e',  'r',  'n',  0xA0, 0x19, 0x02, 0x01, 0x11, 0x02, 0x01,
                            0x00, 0x02, 0x01, 0x00, 0x30, 0x0E, 0x30, 0x0C, 0x06, 0x08,
                            0x2B, 0x06, 0x01, 0x02, 0x01, 0x01, 0x01, 0x00, 0x05, 0x00};
    EXPECT_EQ(Encode(kSysDescrOid, 0xA0), expected);

    Bytes next = expected;
    // Offset 13 is the PDU tag, after 2 octets of message header, 3 of version and 8 of community.
    // It is the only octet in which GetNextRequest differs from GetRequest.
    next[13] = 0xA1;
    EXPECT_EQ(Encode(kSysDescrOid, 0xA1), next);
}

TEST(BuildSnmpRequest, SeventeenOctetNameGivesFortyNineOctetsWithItsLengths) {
    const Bytes finisher = {0x2B, 0x06, 0x01, 0x04, 0x01, 0x9E, 0x4D, 0x83, 0x15,
                            0x01, 0x06, 0x0A, 0x01, 0x01, 0x09, 0x01, 0x01};
    const Bytes d = Encode(finisher, 0xA0);
    ASSERT_EQ(d.size(), 49u);
    // From the inside out: the name has 17 octets (0x11), the VarBind 2 + 17 + 2 = 21 (0x15), the
    // list 23 (0x17), the PDU 9 + 2 + 23 = 34 (0x22) and the message 3 + 8 + 2 + 34 = 47 (0x2F).
    EXPECT_EQ(d[1], 0x2F);
    EXPECT_EQ(d[14], 0x22);
    EXPECT_EQ(d[25], 0x17);
    EXPECT_EQ(d[27], 0x15);
    EXPECT_EQ(d[29], 0x11);
    EXPECT_EQ(Bytes(d.begin() + 30, d.begin() + 47), finisher);
    EXPECT_EQ(Bytes(d.end() - 2, d.end()), (Bytes{0x05, 0x00}));
}

TEST(BuildSnmpRequest, CommunityAndLongestNameGoWhereTheyBelong) {
    const SnmpCommunity other{{'S', 'e', 'c', 'r', '3', 't'}, 6};
    // The octet 0x01 is a complete one-octet arc, so the filler is a well-formed name of any
    // length once the first octet is 0x2B, which stands for 1.3.
    Bytes oid(kMaxRequestOidLength, 0x01);
    oid[0] = 0x2B;
    const Bytes d = Encode(oid, 0xA1, other);
    ASSERT_EQ(d.size(), SnmpRequestLength(kMaxRequestOidLength));
    // The community's content starts at offset 7: two octets of message header, three of version,
    // then its own tag and length.
    EXPECT_EQ(std::string(d.begin() + 7, d.begin() + 13), "Secr3t");
    EXPECT_EQ(d[1], 0x7F); // still the short form
    EXPECT_EQ(d[29], kMaxRequestOidLength);
}

namespace {

// A second reading of a request, with no knowledge of its layout: one BER
// element at `at` (tag, definite length in any of the three forms, content),
// which must end within `end`.
struct Element {
    std::uint8_t tag = 0;
    // Counted from the start of the datagram, not of the element, so the end() of one element can
    // be compared directly with that of another or used as the next place to read.
    std::size_t content = 0; // offset of the content
    std::size_t length = 0;
    std::size_t end() const { return content + length; }
};

// Fills e and returns true only if the element fits before `end`, which the caller sets to the end
// of the enclosing element. After false, e may be partly filled and must not be used.
bool ReadElement(const Bytes& d, std::size_t at, std::size_t end, Element& e) {
    // Tag and first length octet are the least an element needs; without this check the two reads
    // below could run off the vector.
    if (at + 2 > end)
        return false;
    e.tag = d[at++];
    std::size_t length = d[at++];
    if (length == 0x81 || length == 0x82) {
        // The low seven bits say how many length octets follow, here 1 or 2. With 81 C8 one octet
        // follows and the length is 200; 82 00 C8 also gives 200, but is refused below because it
        // is under 256.
        const std::size_t n = length & 0x7F;
        if (at + n > end)
            return false;
        length = 0;
        for (std::size_t i = 0; i < n; ++i)
            length = (length << 8) | d[at++];
        // Shortest form only: a request has no reason for a longer one.
        if (length < (n == 1 ? 0x80u : 0x100u))
            return false;
    } else if (length >= 0x80) {
        // Refuses 0x80, the indefinite form, and first octets from 0x83 up, which a request of
        // this size has no need of.
        return false;
    }
    e.content = at;
    e.length = length;
    // The header fitted, but the content may still run past the enclosing element, so this last
    // check decides.
    return e.end() <= end;
}

// What a request says, read back element by element; each element must end
// exactly where the one enclosing it ends.
struct DecodedRequest {
    // Only the parts that vary between requests are handed back. The fixed ones, such as the
    // version and the two zero integers, are checked in DecodeRequest and dropped.
    Bytes community;
    std::uint8_t pdu_tag = 0;
    Bytes request_id;
    Bytes name;
};

::testing::AssertionResult DecodeRequest(const Bytes& d, DecodedRequest& out) {
    // Names the first element that failed, so a failing assertion shows where the layout went
    // wrong.
    auto bad = [](const char* where) { return ::testing::AssertionFailure() << where; };
    // The elements are read in wire order, and each read starts from an offset found by an earlier
    // one. The order of the conditions matters: || stops at the first failure, before a
    // half-filled element is used.
    Element message, version, community, pdu, id, status, index, list, bind, name, value;
    if (!ReadElement(d, 0, d.size(), message) || message.tag != 0x30 || message.end() != d.size())
        return bad("message");
    if (!ReadElement(d, message.content, message.end(), version) || version.tag != 0x02 ||
        Bytes(d.begin() + version.content, d.begin() + version.end()) != Bytes{0x00})
        return bad("version");
    if (!ReadElement(d, version.end(), message.end(), community) || community.tag != 0x04)
        return bad("community");
    // The PDU must close the message exactly. Its tag is not judged here but handed out, since
    // both request kinds are decoded by this function.
    if (!ReadElement(d, community.end(), message.end(), pdu) || pdu.end() != message.end())
        return bad("pdu");
    // The request-id may have any value and length here, as the caller compares it. Error-status
    // and error-index must be one zero octet each, as the encoder writes them.
    if (!ReadElement(d, pdu.content, pdu.end(), id) || id.tag != 0x02 ||
        !ReadElement(d, id.end(), pdu.end(), status) || status.tag != 0x02 || status.length != 1 ||
        d[status.content] != 0 || !ReadElement(d, status.end(), pdu.end(), index) ||
        index.tag != 0x02 || index.length != 1 || d[index.content] != 0)
        return bad("request-id, error-status, error-index");
    if (!ReadElement(d, index.end(), pdu.end(), list) || list.tag != 0x30 ||
        list.end() != pdu.end())
        return bad("varbind-list");
    if (!ReadElement(d, list.content, list.end(), bind) || bind.tag != 0x30 ||
        bind.end() != list.end())
        return bad("varbind");
    if (!ReadElement(d, bind.content, bind.end(), name) || name.tag != 0x06)
        return bad("name");
    // A request carries no value, so its place holds a NULL of length 0 that also ends the
    // VarBind.
    if (!ReadElement(d, name.end(), bind.end(), value) || value.tag != 0x05 || value.length != 0 ||
        value.end() != bind.end())
        return bad("value");
    auto octets = [&](const Element& e) {
        return Bytes(d.begin() + static_cast<std::ptrdiff_t>(e.content),
                     d.begin() + static_cast<std::ptrdiff_t>(e.end()));
    };
    // The result is written only after the whole message has passed, so a failed decode leaves
    // `out` as it was.
    out.community = octets(community);
    out.pdu_tag = pdu.tag;
    out.request_id = octets(id);
    out.name = octets(name);
    return ::testing::AssertionSuccess();
}

// Does what Encode does, through the overload that takes the community as pointer and length, so
// the lengths tried are not bound to the SnmpCommunity type. The same 0xEE guard follows the
// request.
Bytes EncodeWithCommunity(const Bytes& oid, std::uint8_t tag, const Bytes& community) {
    SnmpRequestFrame frame{};
    frame.request_id = kSnmpRequestId;
    frame.pdu_tag = tag;
    frame.oid = oid.data();
    frame.oid_length = static_cast<std::int16_t>(oid.size());
    const std::size_t length = SnmpRequestLength(oid.size(), community.size());
    frame.total_length = static_cast<std::int16_t>(length);
    Bytes datagram(length + 4, 0xEE);
    frame.datagram = datagram.data();
    BuildSnmpRequest(frame, community.data(), community.size());
    for (std::size_t i = length; i < datagram.size(); ++i)
        EXPECT_EQ(datagram[i], 0xEE) << "octet " << i << " written past the request";
    datagram.resize(length);
    return datagram;
}

} // namespace

// Only six octets are accepted as the setting today, but the layout follows
// the community's length: every name the library may ask for stays askable,
// with long-form lengths where the community needs them.
TEST(BuildSnmpRequest, CommunityOfAnyLengthGivesAWellFormedRequestThatReadsBack) {
    Bytes longest(kMaxRequestOidLength, 0x01);
    longest[0] = 0x2B;
    const Bytes names[] = {{0x2B}, kSysDescrOid, longest};
    // 127 is the last community length that fits the short form and 128 the first that needs 81. 6
    // is the usual setting, 7 its neighbour, and 1 and 255 are the ends of the range.
    for (const std::size_t community_length : {1u, 6u, 7u, 127u, 128u, 255u}) {
        Bytes community(community_length);
        // Letters that change from octet to octet show a shifted or repeated copy, which one
        // repeated letter would hide.
        for (std::size_t i = 0; i < community_length; ++i)
            community[i] = static_cast<std::uint8_t>('a' + i % 26);
        for (const Bytes& name : names) {
            for (const std::uint8_t tag : {kGetRequestTag, kGetNextRequestTag}) {
                SCOPED_TRACE("community " + std::to_string(community_length) + ", name " +
                             std::to_string(name.size()) + ", tag " + std::to_string(tag));
                const Bytes d = EncodeWithCommunity(name, tag, community);
                DecodedRequest read;
                ASSERT_TRUE(DecodeRequest(d, read));
                EXPECT_EQ(read.community, community);
                EXPECT_EQ(read.pdu_tag, tag);
                // 0x11 is 17 in a single octet, the value the encoder writes for kSnmpRequestId.
                EXPECT_EQ(read.request_id, Bytes{0x11});
                EXPECT_EQ(read.name, name);
                // The same message as the test's own builder writes.
                zephran_test::SnmpMessage expected;
                expected.community = community;
                expected.pdu_tag = tag;
                expected.request_id = {0x02, 0x01, 0x11};
                expected.name = name;
                // Comparing whole messages also covers what DecodeRequest does not return.
                EXPECT_EQ(d, expected.Build());
            }
        }
    }
}

TEST(BuildSnmpRequest, SixOctetCommunityKeepsEveryLengthShortUpToTheLongestName) {
    const Bytes six = {'t', 'a', 'v', 'e', 'r', 'n'};
    for (std::size_t n = 1; n <= static_cast<std::size_t>(kMaxRequestOidLength); ++n) {
        SCOPED_TRACE(n);
        const Bytes name(n, 0x01);
        const Bytes d = EncodeWithCommunity(name, kGetRequestTag, six);
        // Everything around the name takes 32 octets as long as all lengths are short: 8 octets of
        // name give the 40-octet message, 17 give 49.
        ASSERT_EQ(d.size(), n + 32);
        // Both overloads must give the same octets for the same community.
        EXPECT_EQ(d, Encode(name, kGetRequestTag));
        DecodedRequest read;
        ASSERT_TRUE(DecodeRequest(d, read));
        // The total less the message's own two header octets. For the longest name this is 97 + 30
        // = 127, the largest length the short form can hold.
        EXPECT_EQ(d[1], n + 30); // the message's length, in one octet
    }
}

TEST(ParseSnmpResponse, DecodesEachValueType) {
    struct Case {
        const char* what;
        Bytes value;
        std::int16_t type;
        Bytes octets;
    };
    // 200 is 0xC8, too long for the short form. The 82 form of the same length is not the shortest
    // one, yet it must be accepted in an answer.
    Bytes long_text(200, 'x');
    const Case cases[] = {
        {"octet string", {0x04, 0x03, 'a', 'b', 'c'}, 4, {'a', 'b', 'c'}},
        {"empty octet string", {0x04, 0x00}, 4, {}},
        {"integer, one octet", {0x02, 0x01, 0x03}, 2, {0x03}},
        {"integer, four octets", {0x02, 0x04, 0x00, 0x00, 0x00, 0x03}, 2, {0, 0, 0, 3}},
        {"null", {0x05, 0x00}, 5, {}},
        {"octet string, 81 form", Concat({{0x04, 0x81, 0xC8}, long_text}), 4, long_text},
        {"octet string, 82 form", Concat({{0x04, 0x82, 0x00, 0xC8}, long_text}), 4, long_text},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SnmpMessage a = Answer();
        a.value = c.value;
        const SnmpResponse r = Parse(a.Build());
        ASSERT_EQ(r.status, 0);
        // The type reported is the value's BER tag as a number: 4 for an octet string, 2 for an
        // integer, 5 for NULL.
        EXPECT_EQ(r.value_type, c.type);
        // Must hold before the next line, which uses the length to read from r.value. Integers
        // come back as raw octets, so 00 00 00 03 stays four octets long.
        ASSERT_EQ(r.value_length, static_cast<std::int16_t>(c.octets.size()));
        EXPECT_EQ(Bytes(r.value, r.value + r.value_length), c.octets);
        EXPECT_EQ(Bytes(r.oid, r.oid + r.oid_length), kSysDescrOid);
    }
}

TEST(ParseSnmpResponse, AcceptsLongFormLengthsOfEveryEnclosingElement) {
    for (LengthForm form : {LengthForm::kAtLeast81, LengthForm::kAtLeast82}) {
        SnmpMessage a = Answer();
        // Lengthens the length fields without changing the content, since agents may reserve two
        // or three octets for a length before they know it.
        a.AllForms(form);
        EXPECT_EQ(Parse(a.Build()).status, 0) << static_cast<int>(form);
    }
}

TEST(ParseSnmpResponse, AcceptsTheSmallIntegersInAnyEncodingOfOneToFourOctets) {
    // All four say 17: plain, padded with zero octets, and with the length itself in the 81 form.
    // The value counts, not its encoding.
    const Bytes encodings[] = {{0x02, 0x01, 0x11},
                               {0x02, 0x02, 0x00, 0x11},
                               {0x02, 0x04, 0x00, 0x00, 0x00, 0x11},
                               {0x02, 0x81, 0x01, 0x11}};
    for (const Bytes& id : encodings) {
        SnmpMessage a = Answer();
        a.request_id = id;
        // Zero in two octets here and in four below, so the three integers have different sizes
        // and the fields after them move. A decoder with fixed offsets would fail.
        a.error_status = {0x02, 0x02, 0x00, 0x00};
        a.error_index = {0x02, 0x04, 0x00, 0x00, 0x00, 0x00};
        EXPECT_EQ(Parse(a.Build()).status, 0) << id.size();
    }
}

TEST(ParseSnmpResponse, RejectsEveryDepartureFromTheExpectedShape) {
    // Each change makes a valid answer wrong in one respect, so a refusal can be put down to that
    // change. The lambdas capture nothing and therefore convert to plain function pointers.
    struct Case {
        const char* what;
        void (*change)(SnmpMessage&);
    };
    const Case cases[] = {
        {"community differs in one octet", [](SnmpMessage& a) { a.community[5] = 'm'; }},
        {"community differs in case", [](SnmpMessage& a) { a.community[0] = 'T'; }},
        {"community of five octets", [](SnmpMessage& a) { a.community.pop_back(); }},
        {"GetRequest instead of GetResponse", [](SnmpMessage& a) { a.pdu_tag = 0xA0; }},
        {"request-id 18",
         [](SnmpMessage& a) {
             // One above the expected 17, so an answer to some other request is not taken for this
             // one.
             a.request_id = {0x02, 0x01, 0x12};
         }},
        {"request-id in five octets",
         [](SnmpMessage& a) { a.request_id = {0x02, 0x05, 0, 0, 0, 0, 0x11}; }},
        {"request-id with a non-zero high octet",
         [](SnmpMessage& a) {
             // This is 0x0111, or 273. Its low octet equals the expected 0x11, so a check of the
             // last octet alone would let it through.
             a.request_id = {0x02, 0x02, 0x01, 0x11};
         }},
        {"request-id without octets",
         [](SnmpMessage& a) {
             // An integer with no content has no value at all and must not be read as zero or as
             // the octet that follows.
             a.request_id = {0x02, 0x00};
         }},
        {"error-status noSuchName",
         [](SnmpMessage& a) {
             // The agent reports that it has no such name; the value that still follows in the
             // message must not be taken as an answer.
             a.error_status = {0x02, 0x01, 0x02};
         }},
        {"error-status genErr in four octets",
         [](SnmpMessage& a) { a.error_status = {0x02, 0x04, 0, 0, 0, 0x05}; }},
        {"error-index 1",
         [](SnmpMessage& a) {
             a.error_index = {0x02, 0x01, 0x01};
         }},
        {"PDU length one short", [](SnmpMessage& a) { a.pdu_delta = -1; }},
        {"PDU length one long", [](SnmpMessage& a) { a.pdu_delta = 1; }},
        {"variable-bindings short of the end", [](SnmpMessage& a) { a.list_delta = -1; }},
        {"VarBind short of the end", [](SnmpMessage& a) { a.bind_delta = -2; }},
        {"Counter value",
         [](SnmpMessage& a) {
             // Same shape as a one-octet integer, but with an application tag. It is refused for
             // its type, as are the Gauge and TimeTicks below.
             a.value = {0x41, 0x01, 0x05};
         }},
        {"Gauge value",
         [](SnmpMessage& a) {
             a.value = {0x42, 0x01, 0x05};
         }},
        {"TimeTicks value",
         [](SnmpMessage& a) {
             a.value = {0x43, 0x01, 0x05};
         }},
        {"IpAddress value", [](SnmpMessage& a) { a.value = {0x40, 0x04, 127, 0, 0, 1}; }},
        {"OBJECT IDENTIFIER value",
         [](SnmpMessage& a) {
             a.value = {0x06, 0x02, 0x2B, 0x06};
         }},
        {"NULL with a content octet",
         [](SnmpMessage& a) {
             // The length agrees with the content, but a NULL must be empty, so this is refused
             // although all enclosing lengths add up.
             a.value = {0x05, 0x01, 0x00};
         }},
        {"octet string length 80 (indefinite)",
         [](SnmpMessage& a) {
             // The two zero octets at the end would close an indefinite-length value, but this
             // form is not supported and must not be searched for its end.
             a.value = {0x04, 0x80, 'a', 0x00, 0x00};
         }},
        {"octet string length 83",
         [](SnmpMessage& a) { a.value = {0x04, 0x83, 0x00, 0x00, 0x01, 'a'}; }},
        {"octet string longer than the datagram",
         [](SnmpMessage& a) {
             // Claims five octets and brings one, so trusting the length would read past the end
             // of the datagram.
             a.value = {0x04, 0x05, 'a'};
         }},
        {"name longer than 97 octets", [](SnmpMessage& a) { a.name.assign(98, 0x01); }},
        {"lengths that all claim octets that never arrived",
         [](SnmpMessage& a) { a.message_delta = a.pdu_delta = a.list_delta = a.bind_delta = 5; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SnmpMessage a = Answer();
        c.change(a);
        ExpectFailureForm(Parse(a.Build()));
    }
}

TEST(ParseSnmpResponse, RejectsWrongVersionAndBadMessageLengths) {
    Bytes good = Answer().Build();
    // Shows that the unchanged message decodes; otherwise the refusals below would prove nothing.
    ASSERT_EQ(Parse(good).status, 0);

    Bytes v2c = good;
    v2c[4] = 0x01; // version octet
    ExpectFailureForm(Parse(v2c));

    Bytes indefinite = good;
    indefinite[1] = 0x80;
    ExpectFailureForm(Parse(indefinite));

    // Every prefix of a valid answer is a truncated one.
    for (std::size_t n = 0; n < good.size(); ++n) {
        SCOPED_TRACE(n);
        // Passes the full buffer with a smaller length, from 0 up to one octet short. The decoder
        // must go by that length and not by what happens to lie behind it.
        ExpectFailureForm(ParseSnmpResponse(good.data(), n, kTavern));
    }

    // Octets after the message are not looked at.
    Bytes trailing = good;
    trailing.push_back(0xFF);
    // The message's own length decides where it ends, so the extra octet neither spoils the answer
    // nor becomes part of it.
    EXPECT_EQ(Parse(trailing).status, 0);
}

TEST(ParseSnmpResponse, RejectsACommunityOtherThanTheConfiguredOne) {
    // Has six octets like the community in the answer, so only its content can tell the two apart.
    const SnmpCommunity other{{'p', 'u', 'b', 'l', 'i', 'c'}, 6};
    SnmpMessage a = Answer();
    EXPECT_EQ(Parse(a.Build(), kTavern).status, 0);
    ExpectFailureForm(Parse(a.Build(), other));
}

// The length must not exceed the room in octets; the callers here stay within kMaxCommunityLength.
// Letters repeat after 26, and octets beyond the length stay zero.
SnmpCommunity CommunityOf(std::size_t length) {
    SnmpCommunity c{};
    for (std::size_t i = 0; i < length; ++i)
        c.octets[i] = static_cast<std::uint8_t>('a' + i % 26);
    c.length = length;
    return c;
}

// Uses the stored length, since the octets carry no terminator to stop at.
std::string TextOf(const SnmpCommunity& c) {
    return std::string(c.octets, c.octets + c.length);
}

// The lengths around each change of form, and the ends of the range.
constexpr std::size_t kCommunityLengths[] = {1, 6, 7, 127, 128, 200, 255};

TEST(BuildSnmpRequest, ACommunityOfOneTo255OctetsIsWrittenWholeWithItsLengthsInTheShortestForm) {
    const Bytes oid = zephran_test::EncodeOid("1.3.6.1.2.1.1.1.0");
    for (const std::size_t n : kCommunityLengths) {
        SCOPED_TRACE(n);
        const SnmpCommunity c = CommunityOf(n);
        // The test's own builder, which knows nothing of the codec's layout.
        EXPECT_EQ(Encode(oid, 0xA0, c),
                  zephran_test::GetRequestMessage("1.3.6.1.2.1.1.1.0", TextOf(c)).Build());
        // A buffer of kMaxRequestLength octets must be enough for any community length tried here.
        EXPECT_LE(Encode(oid, 0xA0, c).size(), kMaxRequestLength);
    }
    // The longest name with the longest community still fits the limit.
    Bytes longest(kMaxRequestOidLength, 0x01);
    longest[0] = 0x2B;
    // Checked for equality, so the constant is exactly the worst case: raising either maximum
    // without raising it would fail here.
    EXPECT_EQ(Encode(longest, 0xA1, CommunityOf(kMaxCommunityLength)).size(), kMaxRequestLength);
}

TEST(ParseSnmpResponse, TakesTheCommunityOnlyInTheFormTheRequestWritesIt) {
    for (const std::size_t n : kCommunityLengths) {
        SCOPED_TRACE(n);
        const SnmpCommunity c = CommunityOf(n);
        SnmpMessage a = Answer();
        a.community.assign(c.octets, c.octets + n);
        EXPECT_EQ(Parse(a.Build(), c).status, 0);
        // The same octets with a longer length form are another encoding.
        a.community_form = n < 0x80 ? LengthForm::kAtLeast81 : LengthForm::kAtLeast82;
        QueryReason reason;
        // Below 128 octets the shortest form is a single length octet, so 81 is already too long;
        // from 128 to 255 the shortest is 81, so 82 is used.
        const Bytes longer = a.Build();
        ExpectFailureForm(ParseSnmpResponse(longer.data(), longer.size(), c, &reason));
        // The reason is a wrong community and not a malformed message, although the longer form is
        // valid BER.
        EXPECT_EQ(reason.code, ZEPHRAN_QUERY_COMMUNITY);
        // One octet more or less is another community.
        a.community_form = LengthForm::kShortest;
        a.community.push_back('z');
        ExpectFailureForm(Parse(a.Build(), c));
        // The vector holds n + 1 octets at this point, so this leaves one fewer than configured.
        // For n = 1 it is an empty community, which must be refused too.
        a.community.resize(n - 1);
        ExpectFailureForm(Parse(a.Build(), c));
    }
}

TEST(ParseSnmpResponse, KeepsAnswerNamesAsLongAsTheLongestRequestNameWhole) {
    SnmpMessage a = Answer();
    // 97 octets is the longest name accepted; the refused case above has 98. Together they fix the
    // limit from both sides.
    a.name.assign(97, 0x05);
    a.name[0] = 0x2B;
    a.value = {0x05, 0x00};
    const SnmpResponse r = Parse(a.Build());
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(Bytes(r.oid, r.oid + r.oid_length), a.name);
}

TEST(ParseSnmpResponse, TakesTheNameTheAgentSent) {
    SnmpMessage a = Answer();
    a.name = {0x2B, 0x06, 0x01, 0x02, 0x01, 0x01, 0x02, 0x00}; // sysObjectID.0
    const SnmpResponse r = Parse(a.Build());
    ASSERT_EQ(r.status, 0);
    // The parser is given no name to compare with, so it reports whatever name arrived. Matching
    // it with the name asked for is left to the caller.
    EXPECT_EQ(Bytes(r.oid, r.oid + r.oid_length), a.name);
}

TEST(ParseSnmpResponse, DecodesTheLargestDatagramAndRefusesLarger) {
    // A text that brings the whole answer to exactly 1,472 octets.
    SnmpMessage a = Answer();
    // An empty text with its length in the 82 form, the form the long texts below need. The size
    // measured from it only serves the failure message.
    a.value = {0x04, 0x82, 0x00, 0x00};
    const std::size_t base = a.Build().size();
    Bytes text;
    // One more octet of text makes the message one octet longer, because all lengths in this range
    // already take two octets after 82. The loop therefore cannot step over the exact size.
    for (std::size_t n = 1400; n < kMaxResponseLength; ++n) {
        text.assign(n, 'z');
        a.value = Tlv(0x04, text);
        if (a.Build().size() >= kMaxResponseLength)
            break;
    }
    Bytes d = a.Build();
    ASSERT_EQ(d.size(), kMaxResponseLength) << "base " << base;
    const SnmpResponse r = Parse(d);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(static_cast<std::size_t>(r.value_length), text.size());

    // An octet after the message is otherwise ignored, so this datagram can only be refused for
    // being longer than kMaxResponseLength.
    d.push_back(0x00);
    ExpectFailureForm(Parse(d));
}

TEST(CompareObjectIds, OrdersArcByArcNotOctetByOctet) {
    struct Case {
        const char* what;
        Bytes a;
        Bytes b;
        // Only the sign of the result is promised, so the expected values are -1, 0 and 1 and the
        // result is reduced to its sign before comparing.
        int sign;
    };
    const Case cases[] = {
        {"equal", {0x2B, 0x06, 0x01}, {0x2B, 0x06, 0x01}, 0},
        {"prefix first", {0x2B, 0x06}, {0x2B, 0x06, 0x01}, -1},
        {"longer after its prefix", {0x2B, 0x06, 0x01}, {0x2B, 0x06}, 1},
        {"smaller last arc", {0x2B, 0x06, 0x01}, {0x2B, 0x06, 0x02}, -1},
        {"127 before 128", {0x2B, 0x7F}, {0x2B, 0x81, 0x00}, -1},
        // 256 is 82 00, 16384 is 81 80 00: octet order would put 256 after.
        {"256 before 16384", {0x2B, 0x82, 0x00}, {0x2B, 0x81, 0x80, 0x00}, -1},
        {"16384 after 256", {0x2B, 0x81, 0x80, 0x00}, {0x2B, 0x82, 0x00}, 1},
        {"both empty", {}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Octet order fails for arcs of different widths: 82 00 is 2 * 128 = 256 and 81 80 00 is 1
        // * 16384, yet 0x82 is greater than 0x81.
        const int got = CompareObjectIds(c.a.data(), c.a.size(), c.b.data(), c.b.size());
        EXPECT_EQ((got > 0) - (got < 0), c.sign);
    }
}

TEST(ObjectIdArcs, ReadsEachArcAsBerWritesIt) {
    const struct {
        const char* what;
        Bytes octets;
        // Arcs as the octets give them: 0x2B comes back as 43 and is not split into 1 and 3. For
        // 9E 4D the sum is 30 * 128 + 77 = 3917.
        std::vector<std::uint64_t> arcs;
    } cases[] = {
        {"none", {}, {}},
        {"enterprise 3917", {0x2B, 0x06, 0x01, 0x04, 0x01, 0x9E, 0x4D}, {43, 6, 1, 4, 1, 3917}},
        {"127 and 128", {0x7F, 0x81, 0x00}, {127, 128}},
        {"a zero arc", {0x2B, 0x00, 0x05}, {43, 0, 5}},
        {"16384", {0x81, 0x80, 0x00}, {16384}},
        {"2^63 + 1",
         {0x81, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01},
         {(1ull << 63) + 1}},
        // The last arc's closing octet is missing: it ends with the octets.
        {"cut short", {0x2B, 0x9E}, {43, 30}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ObjectIdArcs arcs(c.octets.data(), c.octets.size());
        std::vector<std::uint64_t> read;
        // The return value ends the loop, not the arc, since zero is a valid arc in the middle of
        // a name.
        for (std::uint64_t arc = 0; arcs.Next(arc);)
            read.push_back(arc);
        EXPECT_EQ(read, c.arcs);
    }
}

TEST(PutObjectIdArc, WritesTheShortestFormAndNothingThatDoesNotFit) {
    const struct {
        std::uint64_t arc;
        Bytes octets;
    } cases[] = {
        {0, {0x00}},
        {1, {0x01}},
        {127, {0x7F}},
        {128, {0x81, 0x00}},
        {3917, {0x9E, 0x4D}},
        {16383, {0xFF, 0x7F}},
        {16384, {0x81, 0x80, 0x00}},
        {~0ull, {0x81, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arc);
        // The longest arc takes ten octets, because 64 bits at seven to an octet need 10. Twelve
        // leave at least two guard octets behind it.
        Bytes out(12, 0xEE);
        ASSERT_EQ(PutObjectIdArc(c.arc, out.data(), out.size()), c.octets.size());
        EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(c.octets.size())),
                  c.octets);
        EXPECT_EQ(out[c.octets.size()], 0xEE) << "written past the arc";
        // Read back by the one reader of arcs.
        ObjectIdArcs arcs(out.data(), c.octets.size());
        std::uint64_t read = 0;
        ASSERT_TRUE(arcs.Next(read));
        EXPECT_EQ(read, c.arc);
        // The octets written must make up one arc with nothing left over, so a second read finds
        // the end.
        EXPECT_FALSE(arcs.Next(read));
        // One octet less room: nothing at all is written.
        Bytes tight(c.octets.size() - 1 + 1, 0xEE);
        // The buffer is as large as the arc, but the room stated is one octet less. A write that
        // ignores the limit then changes an 0xEE instead of touching foreign memory. For one-octet
        // arcs the room is zero.
        EXPECT_EQ(PutObjectIdArc(c.arc, tight.data(), c.octets.size() - 1), 0u);
        EXPECT_EQ(tight, Bytes(tight.size(), 0xEE));
    }
}

// Shapes the decoder refuses still show where their community would be: a
// trace must never print another community because its header is odd.
TEST(LocateCommunityField, FindsTheFieldBehindAnyHeaderShape) {
    const Bytes answer = Answer().Build();
    Bytes set = answer;
    // 0x31 is the tag of a SET. The decoder would refuse it, but the layout behind it is
    // unchanged, so the community is still at offset 7.
    set[0] = 0x31;
    Bytes integer_community = answer;
    // Offset 5 is the community's tag. The field is found by its place after the version, whatever
    // tag it carries.
    integer_community[5] = 0x02;
    // The second version octet moves the community's content from offset 7 to 8; a fixed offset
    // would start on its length octet.
    const Bytes wide_version = {0x30, 0x0C, 0x02, 0x02, 0x00, 0x00, 0x04,
                                0x06, 'p',  'u',  'b',  'l',  'i',  'c'};
    const Bytes long_form_version = {0x30, 0x0C, 0x02, 0x81, 0x01, 0x00, 0x04,
                                     0x06, 'p',  'u',  'b',  'l',  'i',  'c'};
    const Bytes message_length_83 = {0x30, 0x83, 0x00, 0x00, 0x0B, 0x02, 0x01, 0x00,
                                     0x04, 0x06, 'p',  'u',  'b',  'l',  'i',  'c'};
    // A version whose length runs past the datagram may hide the community.
    const Bytes version_past_the_end = {0x30, 0x0C, 0x02, 0x40, 0x00, 0x04, 0x06, 'p', 'u', 'b'};
    // Where the version ends is unknown, so everything from its content onward counts as
    // community: offset 4 and the remaining 6 of 10 octets. Hiding too much is preferred to
    // showing part of a community.
    const Bytes indefinite_version = {0x30, 0x0C, 0x02, 0x80, 0x00, 0x04, 0x03, 'p', 'u', 'b'};
    SnmpMessage long_form = Answer();
    long_form.AllForms(LengthForm::kAtLeast82);
    SnmpMessage wide = Answer();
    // 200 octets need the 81 form for the message length and for the community's own length, which
    // moves the content two octets on, to offset 9.
    wide.community = Bytes(200, 'w');
    SnmpMessage other = Answer();
    other.community = {'o', 't', 'h', 'e', 'r', '!', '!'};
    other.version = {0x02, 0x01, 0x07}; // a version the decoder refuses
    const Bytes request = Encode(kSysDescrOid, kGetRequestTag);
    Bytes cut = Answer().Build();
    // Three of the six community octets are left, from offset 7 to 9. The length reported must be
    // these three, not the six announced, or a caller would run past the end.
    cut.resize(10); // inside the community
    const struct {
        const char* what;
        Bytes message;
        std::size_t offset;
        std::size_t length;
    } cases[] = {
        {"the library's request", request, 7, 6},
        {"an answer", Answer().Build(), 7, 6},
        {"an answer whose message length is 82 xx xx", long_form.Build(), 9, 6},
        {"a 200-octet community, 81 C8", wide.Build(), 9, 200},
        {"another community in an answer of another version", other.Build(), 7, 7},
        {"a datagram cut inside the community", cut, 7, 3},
        {"a SET instead of a SEQUENCE", set, 7, 6},
        {"an INTEGER where the community is", integer_community, 7, 6},
        {"a version of two octets", wide_version, 8, 6},
        {"a version length in the 81 form", long_form_version, 8, 6},
        {"a message length in the 83 form", message_length_83, 10, 6},
        {"a version whose length runs past the end", version_past_the_end, 4, 6},
        {"a version of indefinite length", indefinite_version, 4, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // 99 matches no expected offset or length, so a result that was not written shows up in
        // the checks below.
        std::size_t offset = 99, length = 99;
        ASSERT_TRUE(LocateCommunityField(c.message.data(), c.message.size(), offset, length));
        EXPECT_EQ(offset, c.offset);
        EXPECT_EQ(length, c.length);
    }
}

TEST(LocateCommunityField, FindsNothingWhereTheHeaderEndsFirst) {
    const Bytes answer = Answer().Build();
    // In these cases the octets end before a community could begin: its length is missing or cut
    // short, or the first tag goes on to the end, as 81 and 82 both announce another tag octet.
    const struct {
        const char* what;
        Bytes octets;
    } cases[] = {
        {"empty", {}},
        {"one octet", {0x30}},
        {"the header cut before the community's length", Bytes(answer.begin(), answer.begin() + 6)},
        {"a long-form community length cut short",
         {0x30, 0x10, 0x02, 0x01, 0x00, 0x04, 0x82, 0x01}},
        {"a high tag number that never ends", {0x3F, 0x81, 0x82}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::size_t offset = 99, length = 99;
        EXPECT_FALSE(LocateCommunityField(c.octets.data(), c.octets.size(), offset, length));
    }
    std::size_t offset = 0, length = 0;
    // A null pointer must be refused even when the length claims 40 octets.
    EXPECT_FALSE(LocateCommunityField(nullptr, 40, offset, length));
}
