// Request encoding octet for octet, and the positional check of answers.
#include "snmp/snmp_codec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace zephran;

namespace {

using Bytes = std::vector<std::uint8_t>;

const SnmpCommunity kTavern{{'t', 'a', 'v', 'e', 'r', 'n'}};
const Bytes kSysDescrOid = {0x2B, 0x06, 0x01, 0x02, 0x01, 0x01, 0x01, 0x00};

Bytes Encode(const Bytes& oid, std::uint8_t tag, const SnmpCommunity& community = kTavern) {
    SnmpRequestFrame frame{};
    frame.request_id = kSnmpRequestId;
    frame.pdu_tag = tag;
    frame.oid = oid.data();
    frame.oid_length = static_cast<std::int16_t>(oid.size());
    frame.total_length = static_cast<std::int16_t>(oid.size() + kRequestOverhead);
    Bytes datagram(static_cast<std::size_t>(frame.total_length) + 4, 0xEE);
    frame.datagram = datagram.data();
    BuildSnmpRequest(frame, community);
    // Nothing past total_length may be written.
    for (std::size_t i = static_cast<std::size_t>(frame.total_length); i < datagram.size(); ++i)
        EXPECT_EQ(datagram[i], 0xEE) << "octet " << i << " written past the request";
    datagram.resize(static_cast<std::size_t>(frame.total_length));
    return datagram;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Definite length in the shortest form (or a forced long form).
Bytes Len(std::size_t n, int form = 0) {
    if (form == 0x82 || n > 0xFF)
        return {0x82, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
    if (form == 0x81 || n > 0x7F)
        return {0x81, static_cast<std::uint8_t>(n)};
    return {static_cast<std::uint8_t>(n)};
}

Bytes Tlv(std::uint8_t tag, const Bytes& content, int form = 0) {
    return Cat({{tag}, Len(content.size(), form), content});
}

// Knobs for building one GetResponse; the defaults make a valid answer.
struct Answer {
    Bytes community = {'t', 'a', 'v', 'e', 'r', 'n'};
    std::uint8_t pdu_tag = 0xA2;
    Bytes request_id = {0x02, 0x04, 0x00, 0x00, 0x00, 0x11};
    Bytes error_status = {0x02, 0x01, 0x00};
    Bytes error_index = {0x02, 0x01, 0x00};
    Bytes name = kSysDescrOid;
    Bytes value = {0x04, 0x05, 'h', 'e', 'l', 'l', 'o'};
    int message_form = 0, pdu_form = 0, list_form = 0, bind_form = 0;
    int message_delta = 0, pdu_delta = 0, list_delta = 0, bind_delta = 0;

    Bytes Build() const {
        Bytes bind_content = Cat({Tlv(0x06, name), value});
        Bytes bind = Cat({{0x30}, Len(bind_content.size() + bind_delta, bind_form), bind_content});
        Bytes list = Cat({{0x30}, Len(bind.size() + list_delta, list_form), bind});
        Bytes pdu_content = Cat({request_id, error_status, error_index, list});
        Bytes pdu = Cat({{pdu_tag}, Len(pdu_content.size() + pdu_delta, pdu_form), pdu_content});
        Bytes body = Cat({{0x02, 0x01, 0x00}, Tlv(0x04, community), pdu});
        return Cat({{0x30}, Len(body.size() + message_delta, message_form), body});
    }
};

SnmpResponse Parse(const Bytes& d, const SnmpCommunity& community = kTavern) {
    return ParseSnmpResponse(d.data(), d.size(), community);
}

void ExpectFailureForm(const SnmpResponse& r) {
    EXPECT_EQ(r.status, -1);
    for (std::uint8_t o : r.oid)
        EXPECT_EQ(o, 0);
}

} // namespace

TEST(BuildSnmpRequest, SysDescrGetRequestIsTheFortyOctetMessage) {
    const Bytes expected = {0x30, 0x26, 0x02, 0x01, 0x00, 0x04, 0x06, 't',  'a',  'v',
                            'e',  'r',  'n',  0xA0, 0x19, 0x02, 0x01, 0x11, 0x02, 0x01,
                            0x00, 0x02, 0x01, 0x00, 0x30, 0x0E, 0x30, 0x0C, 0x06, 0x08,
                            0x2B, 0x06, 0x01, 0x02, 0x01, 0x01, 0x01, 0x00, 0x05, 0x00};
    EXPECT_EQ(Encode(kSysDescrOid, 0xA0), expected);

    Bytes next = expected;
    next[13] = 0xA1;
    EXPECT_EQ(Encode(kSysDescrOid, 0xA1), next);
}

TEST(BuildSnmpRequest, SeventeenOctetNameGivesFortyNineOctetsWithItsLengths) {
    const Bytes finisher = {0x2B, 0x06, 0x01, 0x04, 0x01, 0x9E, 0x4D, 0x83, 0x15,
                            0x01, 0x06, 0x0A, 0x01, 0x01, 0x09, 0x01, 0x01};
    const Bytes d = Encode(finisher, 0xA0);
    ASSERT_EQ(d.size(), 49u);
    EXPECT_EQ(d[1], 0x2F);
    EXPECT_EQ(d[14], 0x22);
    EXPECT_EQ(d[25], 0x17);
    EXPECT_EQ(d[27], 0x15);
    EXPECT_EQ(d[29], 0x11);
    EXPECT_EQ(Bytes(d.begin() + 30, d.begin() + 47), finisher);
    EXPECT_EQ(Bytes(d.end() - 2, d.end()), (Bytes{0x05, 0x00}));
}

TEST(BuildSnmpRequest, CommunityAndLongestNameGoWhereTheyBelong) {
    const SnmpCommunity other{{'S', 'e', 'c', 'r', '3', 't'}};
    Bytes oid(kMaxRequestOidLength, 0x01);
    oid[0] = 0x2B;
    const Bytes d = Encode(oid, 0xA1, other);
    ASSERT_EQ(d.size(), kMaxRequestLength);
    EXPECT_EQ(std::string(d.begin() + 7, d.begin() + 13), "Secr3t");
    EXPECT_EQ(d[1], 0x7F); // still the short form
    EXPECT_EQ(d[29], kMaxRequestOidLength);
}

TEST(ParseSnmpResponse, DecodesEachValueType) {
    struct Case {
        const char* what;
        Bytes value;
        std::int16_t type;
        Bytes octets;
    };
    Bytes long_text(200, 'x');
    const Case cases[] = {
        {"octet string", {0x04, 0x03, 'a', 'b', 'c'}, 4, {'a', 'b', 'c'}},
        {"empty octet string", {0x04, 0x00}, 4, {}},
        {"integer, one octet", {0x02, 0x01, 0x03}, 2, {0x03}},
        {"integer, four octets", {0x02, 0x04, 0x00, 0x00, 0x00, 0x03}, 2, {0, 0, 0, 3}},
        {"null", {0x05, 0x00}, 5, {}},
        {"octet string, 81 form", Cat({{0x04, 0x81, 0xC8}, long_text}), 4, long_text},
        {"octet string, 82 form", Cat({{0x04, 0x82, 0x00, 0xC8}, long_text}), 4, long_text},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Answer a;
        a.value = c.value;
        const SnmpResponse r = Parse(a.Build());
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(r.value_type, c.type);
        ASSERT_EQ(r.value_length, static_cast<std::int16_t>(c.octets.size()));
        EXPECT_EQ(Bytes(r.value, r.value + r.value_length), c.octets);
        EXPECT_EQ(Bytes(r.oid, r.oid + r.oid_length), kSysDescrOid);
    }
}

TEST(ParseSnmpResponse, AcceptsLongFormLengthsOfEveryEnclosingElement) {
    for (int form : {0x81, 0x82}) {
        Answer a;
        a.message_form = a.pdu_form = a.list_form = a.bind_form = form;
        EXPECT_EQ(Parse(a.Build()).status, 0) << std::hex << form;
    }
}

TEST(ParseSnmpResponse, AcceptsTheSmallIntegersInAnyEncodingOfOneToFourOctets) {
    const Bytes encodings[] = {{0x02, 0x01, 0x11},
                               {0x02, 0x02, 0x00, 0x11},
                               {0x02, 0x04, 0x00, 0x00, 0x00, 0x11},
                               {0x02, 0x81, 0x01, 0x11}};
    for (const Bytes& id : encodings) {
        Answer a;
        a.request_id = id;
        a.error_status = {0x02, 0x02, 0x00, 0x00};
        a.error_index = {0x02, 0x04, 0x00, 0x00, 0x00, 0x00};
        EXPECT_EQ(Parse(a.Build()).status, 0) << id.size();
    }
}

TEST(ParseSnmpResponse, RejectsEveryDepartureFromTheExpectedShape) {
    struct Case {
        const char* what;
        void (*change)(Answer&);
    };
    const Case cases[] = {
        {"community differs in one octet", [](Answer& a) { a.community[5] = 'm'; }},
        {"community differs in case", [](Answer& a) { a.community[0] = 'T'; }},
        {"community of five octets", [](Answer& a) { a.community.pop_back(); }},
        {"GetRequest instead of GetResponse", [](Answer& a) { a.pdu_tag = 0xA0; }},
        {"request-id 18",
         [](Answer& a) {
             a.request_id = {0x02, 0x01, 0x12};
         }},
        {"request-id in five octets",
         [](Answer& a) { a.request_id = {0x02, 0x05, 0, 0, 0, 0, 0x11}; }},
        {"request-id with a non-zero high octet",
         [](Answer& a) {
             a.request_id = {0x02, 0x02, 0x01, 0x11};
         }},
        {"request-id without octets",
         [](Answer& a) {
             a.request_id = {0x02, 0x00};
         }},
        {"error-status noSuchName",
         [](Answer& a) {
             a.error_status = {0x02, 0x01, 0x02};
         }},
        {"error-status genErr in four octets",
         [](Answer& a) { a.error_status = {0x02, 0x04, 0, 0, 0, 0x05}; }},
        {"error-index 1",
         [](Answer& a) {
             a.error_index = {0x02, 0x01, 0x01};
         }},
        {"PDU length one short", [](Answer& a) { a.pdu_delta = -1; }},
        {"PDU length one long", [](Answer& a) { a.pdu_delta = 1; }},
        {"variable-bindings short of the end", [](Answer& a) { a.list_delta = -1; }},
        {"VarBind short of the end", [](Answer& a) { a.bind_delta = -2; }},
        {"Counter value",
         [](Answer& a) {
             a.value = {0x41, 0x01, 0x05};
         }},
        {"Gauge value",
         [](Answer& a) {
             a.value = {0x42, 0x01, 0x05};
         }},
        {"TimeTicks value",
         [](Answer& a) {
             a.value = {0x43, 0x01, 0x05};
         }},
        {"IpAddress value", [](Answer& a) { a.value = {0x40, 0x04, 127, 0, 0, 1}; }},
        {"OBJECT IDENTIFIER value",
         [](Answer& a) {
             a.value = {0x06, 0x02, 0x2B, 0x06};
         }},
        {"NULL with a content octet",
         [](Answer& a) {
             a.value = {0x05, 0x01, 0x00};
         }},
        {"octet string length 80 (indefinite)",
         [](Answer& a) {
             a.value = {0x04, 0x80, 'a', 0x00, 0x00};
         }},
        {"octet string length 83",
         [](Answer& a) { a.value = {0x04, 0x83, 0x00, 0x00, 0x01, 'a'}; }},
        {"octet string longer than the datagram",
         [](Answer& a) {
             a.value = {0x04, 0x05, 'a'};
         }},
        {"name longer than 97 octets", [](Answer& a) { a.name.assign(98, 0x01); }},
        {"lengths that all claim octets that never arrived",
         [](Answer& a) { a.message_delta = a.pdu_delta = a.list_delta = a.bind_delta = 5; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Answer a;
        c.change(a);
        ExpectFailureForm(Parse(a.Build()));
    }
}

TEST(ParseSnmpResponse, RejectsWrongVersionAndBadMessageLengths) {
    Bytes good = Answer{}.Build();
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
        ExpectFailureForm(ParseSnmpResponse(good.data(), n, kTavern));
    }

    // Octets after the message are not looked at.
    Bytes trailing = good;
    trailing.push_back(0xFF);
    EXPECT_EQ(Parse(trailing).status, 0);
}

TEST(ParseSnmpResponse, RejectsACommunityOtherThanTheConfiguredOne) {
    const SnmpCommunity other{{'p', 'u', 'b', 'l', 'i', 'c'}};
    Answer a;
    EXPECT_EQ(Parse(a.Build(), kTavern).status, 0);
    ExpectFailureForm(Parse(a.Build(), other));
}

TEST(ParseSnmpResponse, KeepsAnswerNamesLongerThanTwentyOctetsWhole) {
    Answer a;
    a.name.assign(97, 0x05);
    a.name[0] = 0x2B;
    a.value = {0x05, 0x00};
    const SnmpResponse r = Parse(a.Build());
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(Bytes(r.oid, r.oid + r.oid_length), a.name);
}

TEST(ParseSnmpResponse, TakesTheNameTheAgentSent) {
    Answer a;
    a.name = {0x2B, 0x06, 0x01, 0x02, 0x01, 0x01, 0x02, 0x00}; // sysObjectID.0
    const SnmpResponse r = Parse(a.Build());
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(Bytes(r.oid, r.oid + r.oid_length), a.name);
}

TEST(ParseSnmpResponse, DecodesTheLargestDatagramAndRefusesLarger) {
    // A text that brings the whole answer to exactly 1,472 octets.
    Answer a;
    a.value = {0x04, 0x82, 0x00, 0x00};
    const std::size_t base = a.Build().size();
    Bytes text;
    for (std::size_t n = 1400; n < kMaxResponseLength; ++n) {
        text.assign(n, 'z');
        a.value = Cat({{0x04}, Len(n), text});
        if (a.Build().size() >= kMaxResponseLength)
            break;
    }
    Bytes d = a.Build();
    ASSERT_EQ(d.size(), kMaxResponseLength) << "base " << base;
    const SnmpResponse r = Parse(d);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(static_cast<std::size_t>(r.value_length), text.size());

    d.push_back(0x00);
    ExpectFailureForm(Parse(d));
}
