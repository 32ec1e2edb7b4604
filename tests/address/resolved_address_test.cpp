// GetResolvedAddress: the one text form of the address a target text names,
// the form a found device's address has, and what it says about texts it
// cannot use.
#include "zephran/zephran.h"
#include "tests/address/expect_address.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using namespace zephran_test;

struct FormCase {
    const char* text;
    const char* form; // nullptr: refused with `reason`
    int reason;
};

// The buffer is poisoned first: on success it holds the form and its
// terminator, on failure "".
void ExpectForm(const FormCase& c) {
    SCOPED_TRACE(c.text);
    char form[ZEPHRAN_DEVICE_ADDRESS_SIZE + 8];
    std::memset(form, kUntouched, sizeof form);
    const int result = GetResolvedAddress(c.text, form, ZEPHRAN_DEVICE_ADDRESS_SIZE);
    int detail = -1;
    const int reason = GetLastQueryError(&detail);
    if (c.form != nullptr) {
        ASSERT_EQ(result, 1) << "reason " << reason;
        EXPECT_EQ(reason, ZEPHRAN_QUERY_OK);
        ASSERT_NE(std::memchr(form, '\0', ZEPHRAN_DEVICE_ADDRESS_SIZE), nullptr);
        EXPECT_EQ(std::string(form), c.form);
        // The form is a text the library takes, and it is its own form.
        char again[ZEPHRAN_DEVICE_ADDRESS_SIZE];
        ASSERT_EQ(GetResolvedAddress(form, again, sizeof again), 1);
        EXPECT_EQ(std::string(again), c.form);
    } else {
        EXPECT_EQ(result, 0);
        EXPECT_EQ(reason, c.reason);
        EXPECT_EQ(detail, 0);
        EXPECT_EQ(form[0], '\0');
    }
    EXPECT_EQ(form[ZEPHRAN_DEVICE_ADDRESS_SIZE], kUntouched);
}

TEST(GetResolvedAddress, EachTextGivesTheFormOfWhatItNames) {
    ASSERT_NO_FATAL_FAILURE(RequireIsolatedNetwork());
    const FormCase cases[] = {
        // IPv4: the port only when it is not 161; inet_addr's other spellings.
        {"192.0.2.7", "192.0.2.7", 0},
        {"192.0.2.7:161", "192.0.2.7", 0},
        {"192.0.2.7:1161", "192.0.2.7:1161", 0},
        {"192.0.2.7:00161", "192.0.2.7", 0},
        {"127.1", "127.0.0.1", 0},
        {"0x7f.0.0.1:65535", "127.0.0.1:65535", 0},
        {"localhost", "127.0.0.1", 0},
        // A mapped IPv4 address is the IPv4 address.
        {"::ffff:192.0.2.7", "192.0.2.7", 0},
        {"[::ffff:192.0.2.7]", "192.0.2.7", 0},
        {"[::FFFF:c000:207]:161", "192.0.2.7", 0},
        {"[::ffff:192.0.2.7]:1161", "192.0.2.7:1161", 0},
        // IPv6: bare when on 161, bracketed with any other port.
        {"::1", "::1", 0},
        {"[::1]", "::1", 0},
        {"[::1]:161", "::1", 0},
        {"[::1]:1161", "[::1]:1161", 0},
        {"::1:161", "::1:161", 0}, // a bare literal carries no port
        {"0:0:0:0:0:0:0:1", "::1", 0},
        {"::", "::", 0},
        {"2001:DB8:0:0:0:0:0:7", "2001:db8::7", 0},
        {"2001:0db8:0000:0001:0000:0000:0000:0001", "2001:db8:0:1::1", 0},
        {"2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1", 0},    // the first of equal runs
        {"2001:db8:0:1:0:0:0:1", "2001:db8:0:1::1", 0},      // the longest run
        {"2001:db8:1:1:1:1:0:1", "2001:db8:1:1:1:1:0:1", 0}, // one zero group stays
        {"1:2:3:4:5:6:7::", "1:2:3:4:5:6:7:0", 0},
        {"ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", 0},
        {"::ffff:0:192.0.2.7", "::ffff:0:c000:207", 0}, // not mapped: another prefix
        // A zone, as its number (loopback is interface 1).
        {"fe80::1%1", "fe80::1%1", 0},
        {"[fe80::1%1]:161", "fe80::1%1", 0},
        {"[fe80::1%1]:1161", "[fe80::1%1]:1161", 0},
        // Texts that are no address, and names that resolve to none.
        {"", nullptr, ZEPHRAN_QUERY_ADDRESS_FORM},
        {"192.0.2.7:0", nullptr, ZEPHRAN_QUERY_ADDRESS_FORM},
        {"192.0.2.7:65536", nullptr, ZEPHRAN_QUERY_ADDRESS_FORM},
        {"192.0.2.7:", nullptr, ZEPHRAN_QUERY_ADDRESS_FORM},
        {"[::1", nullptr, ZEPHRAN_QUERY_ADDRESS_FORM},
        {"[::1]x", nullptr, ZEPHRAN_QUERY_ADDRESS_FORM},
        {"[192.0.2.7]", nullptr, ZEPHRAN_QUERY_ADDRESS_FORM},
        {"fe80::1%4000000", nullptr, ZEPHRAN_QUERY_ADDRESS_FORM}, // no such interface
        {"no-such-printer.invalid", nullptr, ZEPHRAN_QUERY_RESOLVE},
        {"no-such-printer.invalid:1161", nullptr, ZEPHRAN_QUERY_RESOLVE},
    };
    for (const FormCase& c : cases)
        ExpectForm(c);
}

TEST(GetResolvedAddress, NullPointersAreTheArgumentReason) {
    char form[ZEPHRAN_DEVICE_ADDRESS_SIZE];
    std::memset(form, kUntouched, sizeof form);
    EXPECT_EQ(GetResolvedAddress(nullptr, form, sizeof form), 0);
    EXPECT_EQ(GetLastQueryError(nullptr), ZEPHRAN_QUERY_ARGUMENT);
    EXPECT_EQ(form[0], '\0');
    EXPECT_EQ(GetResolvedAddress("192.0.2.7", nullptr, sizeof form), 0);
    EXPECT_EQ(GetLastQueryError(nullptr), ZEPHRAN_QUERY_ARGUMENT);
    // A call that works clears the reason of the one before.
    EXPECT_EQ(GetResolvedAddress("192.0.2.7", form, sizeof form), 1);
    EXPECT_EQ(GetLastQueryError(nullptr), ZEPHRAN_QUERY_OK);
}

TEST(GetResolvedAddress, ABufferTooSmallGetsNoPartOfTheFormAndTheSizeItNeeds) {
    struct SizeCase {
        const char* text;
        std::uint32_t size;
        int result;
        int detail; // the size needed, when too small
    };
    // "[fe80::1%1]:1161" is 16 characters, 17 with its terminator.
    const SizeCase cases[] = {
        {"[fe80::1%1]:1161", 17, 1, 0}, {"[fe80::1%1]:1161", 16, 0, 17},
        {"[fe80::1%1]:1161", 1, 0, 17}, {"[fe80::1%1]:1161", 0, 0, 17},
        {"192.0.2.7:161", 10, 1, 0},    {"192.0.2.7:161", 9, 0, 10},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " in " + std::to_string(c.size));
        char form[32];
        std::memset(form, kUntouched, sizeof form);
        EXPECT_EQ(GetResolvedAddress(c.text, form, c.size), c.result);
        int detail = -1;
        const int reason = GetLastQueryError(&detail);
        if (c.result == 1) {
            EXPECT_EQ(reason, ZEPHRAN_QUERY_OK);
            EXPECT_EQ(std::strlen(form) + 1, c.size);
        } else {
            EXPECT_EQ(reason, ZEPHRAN_QUERY_BUFFER_TOO_SMALL);
            EXPECT_EQ(detail, c.detail);
            // Nothing but the empty text, and nothing at all in no room.
            EXPECT_EQ(form[0], c.size > 0 ? '\0' : kUntouched);
            EXPECT_EQ(form[1], kUntouched);
        }
        EXPECT_EQ(form[c.size], kUntouched);
    }
}

// A long form (no zone can be longer and resolve here) fits a found device's
// address.
TEST(GetResolvedAddress, TheLongestFormFitsAFoundDeviceAddress) {
    char form[ZEPHRAN_DEVICE_ADDRESS_SIZE];
    ASSERT_EQ(
        GetResolvedAddress("[ffff:ffff:ffff:ffff:ffff:ffff:ffff:fffe]:65535", form, sizeof form),
        1);
    EXPECT_EQ(std::string(form), "[ffff:ffff:ffff:ffff:ffff:ffff:ffff:fffe]:65535");
}

} // namespace
