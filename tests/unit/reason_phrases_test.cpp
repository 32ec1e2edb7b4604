// Each failure reason's token and phrase say what zephran.h says the code
// means: the words that tell it from every other reason are in its own
// phrase and in no other, so that two phrases swapped (or one moved to a
// neighbouring code) show here.
#include "snmp/reason_names.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace {

// One row of the table. The token must equal the library's exactly, while words need only occur
// somewhere in the phrase, with the same case and spacing.
struct Meaning {
    ZephranQueryError code;
    const char* token;
    const char* words; // what zephran.h says of the code, in the phrase's words
};

// Every code except ZEPHRAN_QUERY_OK needs one row. Choose words narrow enough to occur in a
// single phrase: "another" alone would fit both the community and the request-id rows, so each
// carries its noun as well. Rows are looked up by code, so their order does not matter.
const Meaning kMeanings[] = {
    {ZEPHRAN_QUERY_TIMEOUT, "timeout", "no answer within 3000 ms"},
    {ZEPHRAN_QUERY_RESOLVE, "resolve", "cannot be resolved"},
    {ZEPHRAN_QUERY_SEND, "send", "could not be sent"},
    {ZEPHRAN_QUERY_ANSWER_TOO_LONG, "answer-too-long", "longer than 1,472 octets"},
    {ZEPHRAN_QUERY_MALFORMED, "malformed", "malformed"},
    {ZEPHRAN_QUERY_VERSION, "version", "not SNMPv1"},
    {ZEPHRAN_QUERY_COMMUNITY, "community", "another community"},
    {ZEPHRAN_QUERY_REQUEST_ID, "request-id", "another request"},
    {ZEPHRAN_QUERY_PDU, "pdu", "not a GetResponse"},
    {ZEPHRAN_QUERY_ERROR_STATUS, "error-status", "answered with error-status"},
    {ZEPHRAN_QUERY_VALUE_TYPE, "value-type", "has a type"},
    {ZEPHRAN_QUERY_COMMUNITY_SETTING, "community-setting", "1 to 255 octets"},
    {ZEPHRAN_QUERY_RECEIVE, "receive", "could not be received"},
    {ZEPHRAN_QUERY_WALK, "walk", "did not move on"},
    {ZEPHRAN_QUERY_ARGUMENT, "argument", "an argument"},
    {ZEPHRAN_QUERY_BUFFER_TOO_SMALL, "buffer-too-small", "did not fit"},
    {ZEPHRAN_QUERY_NO_MEMORY, "no-memory", "out of memory"},
    {ZEPHRAN_QUERY_ADDRESS_FORM, "address-form", "none of the forms"},
    {ZEPHRAN_QUERY_V3_SETTING, "v3-setting", "SNMPv3 setting cannot be used"},
    {ZEPHRAN_QUERY_V3_UNKNOWN_USER, "v3-unknown-user", "does not know the SNMPv3 user"},
    {ZEPHRAN_QUERY_V3_WRONG_DIGEST, "v3-wrong-digest", "refused the authentication"},
    {ZEPHRAN_QUERY_V3_DECRYPTION, "v3-decryption", "could not decrypt"},
    {ZEPHRAN_QUERY_V3_TIME_WINDOW, "v3-time-window", "clock could not be synchronised"},
    {ZEPHRAN_QUERY_V3_SECURITY_LEVEL, "v3-security-level", "at this security level"},
    {ZEPHRAN_QUERY_V3_UNKNOWN_ENGINE, "v3-unknown-engine", "engine could not be discovered"},
    {ZEPHRAN_QUERY_V3_CRYPTO, "v3-crypto", "cryptography could not be loaded"},
};

TEST(ReasonPhrases, EachPhraseSaysWhatItsCodeMeansAndNoOtherDoes) {
    // Comparing the row count with the last code's value works because the codes are expected to
    // run from 1 without gaps: 26 rows go with a last code of 26. A code added at the end stops
    // the test here until it has a row.
    ASSERT_EQ(std::size(kMeanings), static_cast<std::size_t>(zephran::kLastQueryError))
        << "a code without its meaning here";
    for (const Meaning& m : kMeanings) {
        SCOPED_TRACE(std::string(m.token) + " (" + std::to_string(m.code) + ")");
        const zephran::ReasonName name = zephran::NameOfQueryReason(m.code);
        // A null phrase has to end the test, since building a std::string from a null pointer is
        // undefined.
        ASSERT_NE(name.phrase, nullptr);
        EXPECT_STREQ(name.token, m.token);
        EXPECT_THAT(std::string(name.phrase), ::testing::HasSubstr(m.words)) << "its own phrase";
        for (const Meaning& other : kMeanings) {
            // The row's own phrase does contain the words, as just checked, so it is left out of
            // the search.
            if (other.code == m.code)
                continue;
            const char* phrase = zephran::NameOfQueryReason(other.code).phrase;
            ASSERT_NE(phrase, nullptr);
            // If the send and receive phrases were swapped, "could not be sent" would be missing
            // from its own phrase above and found here in the phrase of receive, which names the
            // other code involved.
            EXPECT_THAT(std::string(phrase), ::testing::Not(::testing::HasSubstr(m.words)))
                << "the phrase of " << other.token;
        }
    }
}

} // namespace
