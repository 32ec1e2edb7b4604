// Answers captured from net-snmp's snmpd, decoded by the codec. They pin the
// codec to what a real agent sends, including its one-octet request-id.
#include "snmp/integer_value.h"
#include "snmp/snmp_codec.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#ifndef ZEPHRAN_FIXTURES_DIR
#error "ZEPHRAN_FIXTURES_DIR must name the tests/fixtures folder"
#endif

namespace zephran {
namespace {

// Hex text, two digits per octet; lines starting with '#' say what was asked.
std::vector<std::uint8_t> LoadAnswer(const std::string& name) {
    std::ifstream in(std::string(ZEPHRAN_FIXTURES_DIR) + "/" + name);
    std::vector<std::uint8_t> octets;
    // ASSERT cannot be used in a function that returns a value, so the failure is recorded and an
    // empty vector returned. Callers must check for that before they index or parse the answer.
    if (!in) {
        ADD_FAILURE() << "cannot open fixture " << name;
        return octets;
    }
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '#')
            continue;
        std::istringstream words(line);
        std::string word;
        while (words >> word) {
            // This check has to come before std::stoul, which would read "4g" as 4 and throw on
            // "zz". The casts matter because std::isxdigit is undefined for negative char values.
            if (word.size() != 2 || !std::isxdigit(static_cast<unsigned char>(word[0])) ||
                !std::isxdigit(static_cast<unsigned char>(word[1]))) {
                ADD_FAILURE() << name << ": not an octet: " << word;
                // The octets read so far are dropped, so a damaged fixture does not pass for a
                // shorter answer.
                return {};
            }
            octets.push_back(static_cast<std::uint8_t>(std::stoul(word, nullptr, 16)));
        }
    }
    return octets;
}

// The text must fit SnmpCommunity's octets, as the copy checks no bound. The terminating zero is
// not copied; length alone marks the end.
SnmpCommunity Community(const char* text) {
    SnmpCommunity c;
    c.length = std::strlen(text);
    std::memcpy(c.octets, text, c.length);
    return c;
}

// The community inside the captured answers, which the parser compares octet by octet and with
// regard to case.
const SnmpCommunity kTavern = Community("tavern");

std::vector<std::uint8_t> Oid(const SnmpResponse& r) {
    // Two pointers in braces select the vector's range constructor, so this copies oid_length
    // octets; a length of 0 gives an empty vector.
    return {r.oid, r.oid + r.oid_length};
}
std::vector<std::uint8_t> Value(const SnmpResponse& r) {
    return {r.value, r.value + r.value_length};
}

// 1.3.6.1.2.1.1.1.0 in BER, where the first two arcs share one octet: 1 * 40 + 3 = 43 = 0x2B.
const std::vector<std::uint8_t> kSysDescr0 = {0x2B, 0x06, 0x01, 0x02, 0x01, 0x01, 0x01, 0x00};

TEST(SnmpdAnswers, SysDescrIsAnOctetString) {
    const std::vector<std::uint8_t> answer = LoadAnswer("snmpd_sysdescr.hex");
    // Stops here if the fixture could not be loaded, because the next lines index into the vector.
    ASSERT_FALSE(answer.empty());
    // snmpd writes the request-id with one content octet.
    ASSERT_EQ(answer[15], 0x02);
    // Offset 15 follows from the layout: 2 octets of sequence header, 3 of version, 8 of community
    // (04 06 and "tavern") and 2 of PDU header. The tag 02 stands there and its length 01 here.
    ASSERT_EQ(answer[16], 0x01);
    const SnmpResponse r = ParseSnmpResponse(answer.data(), answer.size(), kTavern);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(Oid(r), kSysDescr0);
    // 4 is the BER tag of an OCTET STRING, and the 2 expected for the memory size is that of an
    // INTEGER.
    EXPECT_EQ(r.value_type, 4);
    const std::string text = "ZEPHRAN peer printer";
    EXPECT_EQ(Value(r), std::vector<std::uint8_t>(text.begin(), text.end()));
}

TEST(SnmpdAnswers, MemorySizeIsAThreeOctetInteger) {
    const std::vector<std::uint8_t> answer = LoadAnswer("snmpd_memsize.hex");
    ASSERT_FALSE(answer.empty());
    const SnmpResponse r = ParseSnmpResponse(answer.data(), answer.size(), kTavern);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(Oid(r),
              (std::vector<std::uint8_t>{0x2B, 0x06, 0x01, 0x02, 0x01, 0x19, 0x02, 0x02, 0x00}));
    EXPECT_EQ(r.value_type, 2);
    EXPECT_EQ(Value(r), (std::vector<std::uint8_t>{0x04, 0x00, 0x00}));
    // The parser hands on the raw content octets and ReadIntegerValue makes the number: 04 00 00
    // is 4 * 65536 = 262144.
    EXPECT_EQ(ReadIntegerValue(r.value, r.value_length), 262144);
}

// A well-formed answer that reports an error gets the same status -1 as a broken one. The name
// must be cleared as well, in its length and in every octet of the array, so that a caller who
// overlooks the status finds no name to use.
TEST(SnmpdAnswers, NoSuchNameFails) {
    const std::vector<std::uint8_t> answer = LoadAnswer("snmpd_nosuchname.hex");
    ASSERT_FALSE(answer.empty());
    const SnmpResponse r = ParseSnmpResponse(answer.data(), answer.size(), kTavern);
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(Oid(r), std::vector<std::uint8_t>{});
    for (std::uint8_t o : r.oid)
        EXPECT_EQ(o, 0);
}

// The parser is not told which name was asked for, so it reports the one in the answer. Comparing
// the two is left to the caller, which suits a GetNext, where they are meant to differ.
TEST(SnmpdAnswers, GetNextReportsTheNameThatFollows) {
    const std::vector<std::uint8_t> answer = LoadAnswer("snmpd_getnext_sysdescr.hex");
    ASSERT_FALSE(answer.empty());
    const SnmpResponse r = ParseSnmpResponse(answer.data(), answer.size(), kTavern);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(Oid(r), kSysDescr0) << "asked for 1.3.6.1.2.1.1.1, answered with .0";
}

// The same real answers are refused for a community off by one octet or by
// case, and when cut short anywhere.
TEST(SnmpdAnswers, AlteredRealAnswersFail) {
    for (const char* name : {"snmpd_sysdescr.hex", "snmpd_memsize.hex"}) {
        SCOPED_TRACE(name);
        const std::vector<std::uint8_t> answer = LoadAnswer(name);
        ASSERT_FALSE(answer.empty());
        EXPECT_EQ(ParseSnmpResponse(answer.data(), answer.size(), Community("Tavern")).status, -1);
        EXPECT_EQ(ParseSnmpResponse(answer.data(), answer.size(), Community("taverm")).status, -1);
        // Tries every shorter length from size - 1 down to 1 octet. Passing a smaller size over
        // the same buffer leaves the missing octets in memory, so the parser has to go by the size
        // it is given.
        for (std::size_t cut = 1; cut < answer.size(); ++cut) {
            const SnmpResponse r = ParseSnmpResponse(answer.data(), answer.size() - cut, kTavern);
            EXPECT_EQ(r.status, -1) << "cut by " << cut;
        }
    }
}

} // namespace
} // namespace zephran
