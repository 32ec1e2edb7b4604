// The trace line's masking for communities of any length and any octets,
// and the one table of reason names behind the trace and the tool.
#include "snmp/reason_names.h"
#include "snmp/trace.h"
#include "support/ber_builder.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace zephran_test {
namespace {

using zephran::TraceRecord;

// Holds the text and octets that Line's record points into, so a case can be kept in a table and
// formatted later. Left as it is, it stands for an exchange with neither request nor answer, not
// SNMPv3.
struct Traced {
    std::string address = "192.0.2.5";
    std::string name = kSysDescrOid;
    Octets request;
    Octets answer;
    zephran::QueryReason reason{};
    bool snmpv3 = false;
};

// Formats one line for `t`, masking by `community`. That need not be the community inside the
// datagrams: several tests pass another one, to tell masking by position from masking by content.
std::string Line(const Traced& t, const Octets& community) {
    // Needs a name of its own: the record keeps a bare pointer into it until FormatTraceLine
    // returns.
    const Octets oid = EncodeOid(t.name);
    TraceRecord record{};
    record.address = t.address.c_str();
    // The tag of a GetRequest, which the expected lines show as "get".
    record.pdu_tag = 0xA0;
    record.oid = oid.data();
    record.oid_length = oid.size();
    // An empty vector may return any pointer from data(), so a datagram that is not there is
    // passed as null with length 0.
    record.request = t.request.empty() ? nullptr : t.request.data();
    record.request_length = t.request.size();
    record.answer = t.answer.empty() ? nullptr : t.answer.data();
    record.answer_length = t.answer.size();
    record.reason = t.reason;
    record.snmpv3 = t.snmpv3;
    // The clock's epoch keeps the line the same from run to run; no expectation looks at the time.
    return zephran::FormatTraceLine(record, community.data(), community.size(),
                                    std::chrono::system_clock::time_point{});
}

// The hex dump of `n` masked octets, with no space at either end: Stars(3) is "** ** **". Callers
// put the neighbouring octets around it, so that one star pair too many or too few breaks the
// match.
std::string Stars(std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i)
        out += i == 0 ? "**" : " **";
    return out;
}

Octets Request(const Octets& community, const std::string& name = kSysDescrOid) {
    SnmpMessage m = GetRequestMessage(name);
    m.community = community;
    return m.Build();
}

// Takes the value as raw octets in an OCTET STRING (0x04), which replaces the text SysDescrAnswer
// was given, so a test can put the community itself into the value.
Octets Answer(const Octets& community, const Octets& value) {
    SnmpMessage m = SysDescrAnswer("");
    m.community = community;
    m.value = Tlv(0x04, value);
    return m.Build();
}

// One line to format: every piece of `shown` must be in it and no piece of `hidden`. `community`
// is what the line is masked by.
struct LengthCase {
    const char* what;
    Octets community;
    Traced traced;
    std::vector<std::string> shown;
    std::vector<std::string> hidden;
};

TEST(TraceLine, MasksACommunityOfAnyLengthInEveryFormItTakes) {
    const Octets eight = TextOctets("longcomm");
    // 0xE9 is 233, or 1 * 128 + 105, so as an arc it is encoded 81 69. The two of them make these
    // six octets eight in an object name, hence Stars(8) against six masked arcs.
    const Octets latin = Bytes({0xE9, 't', 0xE9, 'a', 'b', 'c'}); // arcs of 128 and more
    // The first two arcs share one octet, 40 * 1 + 3 = 43 = 0x2b. Four arcs are thus three octets
    // in the name's encoding but four in the community field.
    const Octets joined = Bytes({0x01, 0x03, 0x06, 0x01});        // "1.3.6.1" as arcs: 2b 06 01
    // One octet shorter than the shortest community masked outside its own field; "tave" below,
    // with four, is masked in the address.
    const Octets three = TextOctets("abc");
    // Above 127 a length takes the long form, so the field begins 04 81 ff.
    const Octets long_255(255, 'k');
    auto with = [](std::string address, std::string name, Octets request, Octets answer) {
        Traced t;
        t.address = std::move(address);
        t.name = std::move(name);
        t.request = std::move(request);
        t.answer = std::move(answer);
        return t;
    };
    // The first row's answer carries "public", not the row's community: its six octets are masked
    // for being the community field, while "longcomm" is masked wherever it turns up. In the row
    // of three octets, address, name and value keep "abc" in the clear, and the answer's "xyz" is
    // masked by its place alone.
    const LengthCase cases[] = {
        {"eight octets in the address, the name and an answer's value",
         eight,
         with("longcomm.example", "1.3.6.1.4.1.108.111.110.103.99.111.109.109",
              Request(eight, "1.3.6.1.4.1.108.111.110.103.99.111.109.109"),
              Answer(TextOctets("public"), TextOctets("say longcomm"))),
         {" ********.example get 1.3.6.1.4.1.*.*.*.*.*.*.*.* request=", "04 08 " + Stars(8) + " a0",
          "04 06 " + Stars(6) + " a2", "20 " + Stars(8) + " reason="},
         {Hex(eight), "108.111.110.103.99.111.109.109", "longcomm", Hex(TextOctets("public"))}},
        {"octets of 128 and more, which an object name holds in two octets each",
         latin,
         with("192.0.2.5", "1.3.6.1.4.1.233.116.233.97.98.99",
              Request(latin, "1.3.6.1.4.1.233.116.233.97.98.99"), Octets{}),
         {"get 1.3.6.1.4.1.*.*.*.*.*.* request=", "2b 06 01 04 01 " + Stars(8) + " 05 00"},
         {"81 69 74 81 69 61 62 63", "233.116.233.97.98.99"}},
        {"a community whose first octets are the first two arcs",
         joined,
         with("192.0.2.5", "1.3.6.1.2.1.1.1.0", Request(joined), Octets{}),
         {"get *.*.*.*.2.1.1.1.0 request=", "04 04 " + Stars(4) + " a0",
          "06 08 " + Stars(3) + " 02 01 01 01 00"},
         {"1.3.6.1.2", "2b 06 01 02"}},
        {"four octets as the dotted address",
         TextOctets("tave"),
         with("116.97.118.101", kSysDescrOid, Octets{}, Octets{}),
         {" *.*.*.* get "},
         {"116.97.118.101"}},
        {"three octets: the community fields only",
         three,
         with("abc.example", "1.3.6.1.4.1.97.98.99", Request(three, "1.3.6.1.4.1.97.98.99"),
              Answer(TextOctets("xyz"), TextOctets("abc"))),
         {" abc.example get 1.3.6.1.4.1.97.98.99 request=", "04 03 " + Stars(3) + " a0",
          "04 03 " + Stars(3) + " a2", "04 03 61 62 63 reason="},
         {"78 79 7a"}},
        {"255 octets",
         long_255,
         with(std::string(255, 'k'), kSysDescrOid, Request(long_255), Answer(long_255, long_255)),
         {" " + std::string(255, '*') + " get ", "04 81 ff " + Stars(255) + " a0",
          "04 81 ff " + Stars(255) + " a2"},
         {"6b 6b", "kk"}},
    };
    for (const LengthCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string line = (Line(c.traced, c.community));
        // Both lists are needed: `shown` alone would pass with the secret left at another spot,
        // `hidden` alone with an empty line.
        for (const std::string& want : c.shown)
            EXPECT_NE(line.find(want), std::string::npos) << "no \"" << want << "\" in " << line;
        for (const std::string& secret : c.hidden)
            EXPECT_EQ(line.find(secret), std::string::npos) << "\"" << secret << "\" in " << line;
    }
}

// The answer's community field is found whatever the shape of what comes
// before it, and masked whatever it holds, also when its length runs past
// the datagram.
TEST(TraceLine, FindsTheAnswersCommunityFieldInAnyShape) {
    // Does not occur in the answers below, which hold "xyz" or no community at all. What is masked
    // there is masked by its position.
    const Octets tavern = TextOctets("tavern");
    // Five octets that stay readable when the community's length is right. When it runs past the
    // end they are masked with it: 3 + 5 = 8 star pairs.
    const Octets pdu = Bytes({0xA2, 0x03, 0x02, 0x01, 0x11});
    struct Shape {
        const char* what;
        Octets answer;
        std::string shown;
    };
    // In the second shape 1f says that the tag number follows, 81 goes on and 01 ends it, so the
    // next 01 is the length and 00 the version. In the fifth the version claims 0x20 = 32 octets
    // where six are left, and all six are masked. The truncated header ends before any community
    // field, so it is shown whole.
    const Shape shapes[] = {
        {"long-form lengths everywhere",
         Concat({Bytes({0x30, 0x84, 0x00, 0x00, 0x00, 0x13, 0x02, 0x82, 0x00, 0x01, 0x00, 0x04,
                        0x82, 0x00, 0x03}),
                 TextOctets("xyz"), pdu}),
         "30 84 00 00 00 13 02 82 00 01 00 04 82 00 03 ** ** ** a2 03 02 01 11"},
        {"a high tag number for the version",
         Concat({Bytes({0x30, 0x0f, 0x1f, 0x81, 0x01, 0x01, 0x00, 0x04, 0x03}), TextOctets("xyz"),
                 pdu}),
         "30 0f 1f 81 01 01 00 04 03 ** ** ** a2 03"},
        {"a community length past the end",
         Concat({Bytes({0x30, 0x0c, 0x02, 0x01, 0x00, 0x04, 0x7f}), TextOctets("xyz"), pdu}),
         "30 0c 02 01 00 04 7f ** ** ** ** ** ** ** **"},
        {"an indefinite community length",
         Concat({Bytes({0x30, 0x0c, 0x02, 0x01, 0x00, 0x04, 0x80}), TextOctets("xyz")}),
         "30 0c 02 01 00 04 80 ** ** ** reason="},
        {"a version that runs past the end",
         Bytes({0x30, 0x0c, 0x02, 0x20, 0x00, 0x04, 0x03, 0x78, 0x79, 0x7a}),
         "30 0c 02 20 ** ** ** ** ** ** reason="},
        {"a truncated header", Bytes({0x30, 0x0c, 0x02, 0x01, 0x00}),
         "answer=30 0c 02 01 00 reason="},
    };
    for (const Shape& s : shapes) {
        SCOPED_TRACE(s.what);
        Traced t;
        t.answer = s.answer;
        const std::string line = (Line(t, tavern));
        EXPECT_NE(line.find(s.shown), std::string::npos) << line;
        // The hex of "xyz", which must not show wherever the field was found to begin.
        EXPECT_EQ(line.find("78 79 7a"), std::string::npos) << line;
    }
}

TEST(TraceLine, NoCommunityMasksTheFieldsStill) {
    Traced t;
    t.answer = Answer(TextOctets("public"), TextOctets("x"));
    // An empty vector gives length 0, so there is nothing to search for and the field has to be
    // found by its place.
    const std::string line = (Line(t, Octets{}));
    EXPECT_NE(line.find("04 06 " + Stars(6) + " a2"), std::string::npos) << line;
}

// An SNMPv3 message for the user `user`: msgID, flags and the rest in the
// clear, as a discovery or a noAuthNoPriv request has them.
Octets V3Message(std::int32_t msg_id, std::uint8_t flags, const Octets& user) {
    // The header in its fixed order: message ID, largest message size, flags, security model 3.
    // The size's leading 00 keeps the INTEGER positive, since FF would set the sign bit.
    const Octets global =
        Tlv(0x30, Concat({Tlv(0x02, IntegerContent(msg_id)), Tlv(0x02, Bytes({0x00, 0xFF, 0xE3})),
                          Tlv(0x04, Bytes({flags})), Tlv(0x02, Bytes({0x03}))}));
    // The security parameters are a SEQUENCE wrapped in an OCTET STRING: engine ID, boots, time,
    // user, then the authentication and privacy parameters, empty because nothing is signed or
    // encrypted.
    const Octets security = Tlv(
        0x04, Tlv(0x30, Concat({Tlv(0x04, {}), Tlv(0x02, Bytes({0x00})), Tlv(0x02, Bytes({0x00})),
                                Tlv(0x04, user), Tlv(0x04, {}), Tlv(0x04, {})})));
    const Octets pdu =
        Tlv(0xA0, Concat({Tlv(0x02, IntegerContent(0x1234567)), Tlv(0x02, Bytes({0x00})),
                          Tlv(0x02, Bytes({0x00})), Tlv(0x30, {})}));
    // The empty engine ID and context name come before the PDU.
    const Octets scoped = Tlv(0x30, Concat({Tlv(0x04, {}), Tlv(0x04, {}), pdu}));
    return Tlv(0x30, Concat({Tlv(0x02, Bytes({0x03})), global, security, scoped}));
}

// SNMPv3 messages hold no community: their lines show every octet, msgID and
// flags included. The same octets in an SNMPv1 exchange are still masked
// where a community would be, whatever that field holds.
TEST(TraceLine, SnmpV3MessagesAreShownWhole) {
    // A message ID of four equal octets is easy to look for in the dump. Request and answer differ
    // in the flags alone.
    const Octets request = V3Message(0x5A5A5A5A, 0x04, TextOctets("zephran-user"));
    const Octets answer = V3Message(0x5A5A5A5A, 0x00, TextOctets("zephran-user"));
    Traced t;
    t.request = request;
    t.answer = answer;
    t.snmpv3 = true;
    const std::string line = Line(t, Octets{});
    EXPECT_NE(line.find(" request=" + Hex(request) + " answer=" + Hex(answer) + " reason="),
              std::string::npos)
        << line;
    // Covers the rest of the line too, such as the address and the object name.
    EXPECT_EQ(line.find("**"), std::string::npos) << line;

    // Nothing but the flag changes, so it is the record's flag that decides, not the version octet
    // 3 in the datagram.
    t.snmpv3 = false;
    const std::string v1 = Line(t, TextOctets("tavern"));
    // Read as SNMPv1, the field after the version is the header SEQUENCE, 30 11. Its content is 6
    // + 5 + 3 + 3 = 17 octets, message ID included.
    EXPECT_NE(v1.find(" 02 01 03 30 11 " + Stars(17) + " 04 "), std::string::npos) << v1;
    EXPECT_EQ(v1.find("5a 5a 5a 5a"), std::string::npos) << v1;
}

// Every code of the enum has a token and a phrase, and no two share one: the
// trace and the tool read them from the same table.
TEST(ReasonNames, EveryCodeHasItsOwnTokenAndPhrase) {
    std::set<std::string> tokens;
    std::set<std::string> phrases;
    // Relies on the codes running without a gap up to kLastQueryError, which has to move when a
    // code is added behind it; a gap would fail at the null phrase.
    for (int code = ZEPHRAN_QUERY_OK; code <= zephran::kLastQueryError; ++code) {
        const zephran::ReasonName name = zephran::NameOfQueryReason(code);
        // Ends the test at once, because the lines below make strings of these pointers.
        ASSERT_NE(name.phrase, nullptr) << code;
        // insert() reports false for a token already in the set, so this is the check for
        // duplicates.
        EXPECT_TRUE(tokens.insert(name.token).second) << name.token;
        EXPECT_TRUE(phrases.insert(name.phrase).second) << name.phrase;
        // Compares just the beginning, since some codes have their detail appended, as in
        // "version:1".
        EXPECT_EQ(zephran::TraceReasonText({static_cast<ZephranQueryError>(code), 0})
                      .substr(0, std::string(name.token).size()),
                  name.token);
    }
    // A code outside the enum gives a null phrase, which callers have to expect.
    EXPECT_EQ(zephran::NameOfQueryReason(99).phrase, nullptr);
    EXPECT_EQ(zephran::NameOfQueryReason(-1).phrase, nullptr);
    for (int field = ZEPHRAN_FIELD_MESSAGE; field <= ZEPHRAN_FIELD_VALUE; ++field)
        EXPECT_NE(zephran::NameOfMessageField(field).token, nullptr) << field;
    EXPECT_EQ(zephran::NameOfMessageField(0).token, nullptr);

    struct Token {
        zephran::QueryReason reason;
        const char* text;
    };
    // The detail's form depends on the code: a field's name for malformed, with "unknown" for a
    // number that is no field, decimal for the error status and the version, hex for the two tags,
    // and nothing for a timeout.
    const Token details[] = {
        {{ZEPHRAN_QUERY_MALFORMED, ZEPHRAN_FIELD_NAME}, "malformed:name"},
        {{ZEPHRAN_QUERY_MALFORMED, 77}, "malformed:unknown"},
        {{ZEPHRAN_QUERY_ERROR_STATUS, 2}, "error-status:2"},
        {{ZEPHRAN_QUERY_VERSION, 1}, "version:1"},
        {{ZEPHRAN_QUERY_PDU, 0xA0}, "pdu:0xa0"},
        {{ZEPHRAN_QUERY_VALUE_TYPE, 0x41}, "value-type:0x41"},
        {{ZEPHRAN_QUERY_TIMEOUT, 0}, "timeout"},
    };
    for (const Token& t : details)
        EXPECT_EQ(zephran::TraceReasonText(t.reason), t.text);
}

} // namespace
} // namespace zephran_test
