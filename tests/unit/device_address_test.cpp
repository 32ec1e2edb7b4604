// How a device address text splits into host and port, and which datagram
// sources count as the device.
#include "snmp/device_address.h"
#include "snmp/socket_address.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace zephran {
namespace {

// Each text must be accepted and split into the kind, host and port beside it. One colon outside
// brackets separates host from port, while two or more make the whole text an IPv6 literal, so
// only the bracketed form can give such a literal a port. Brackets are dropped from the host and a
// zone such as %2 stays in it. Port digits are read as decimal even with a leading zero: 0161 is
// 161. Without a port the result is 161.
TEST(SplitDeviceAddress, UsableForms) {
    const struct {
        std::string text;
        DeviceHostKind kind;
        std::string host;
        std::uint16_t port;
    } cases[] = {
        {"192.0.2.5", DeviceHostKind::kIpv4OrName, "192.0.2.5", 161},
        {"printer.example", DeviceHostKind::kIpv4OrName, "printer.example", 161},
        {"192.0.2.5:1161", DeviceHostKind::kIpv4OrName, "192.0.2.5", 1161},
        {"printer.example:1", DeviceHostKind::kIpv4OrName, "printer.example", 1},
        {"printer.example:65535", DeviceHostKind::kIpv4OrName, "printer.example", 65535},
        {"printer.example:0161", DeviceHostKind::kIpv4OrName, "printer.example", 161},
        {"2001:db8::5", DeviceHostKind::kIpv6Literal, "2001:db8::5", 161},
        {"::1", DeviceHostKind::kIpv6Literal, "::1", 161},
        // A bare literal has no port: its last group is part of the address.
        {"2001:db8::5:1161", DeviceHostKind::kIpv6Literal, "2001:db8::5:1161", 161},
        {"fe80::1%2", DeviceHostKind::kIpv6Literal, "fe80::1%2", 161},
        {"fe80::1%eth0", DeviceHostKind::kIpv6Literal, "fe80::1%eth0", 161},
        {"[2001:db8::5]", DeviceHostKind::kIpv6Literal, "2001:db8::5", 161},
        {"[2001:db8::5]:1161", DeviceHostKind::kIpv6Literal, "2001:db8::5", 1161},
        {"[fe80::1%2]:162", DeviceHostKind::kIpv6Literal, "fe80::1%2", 162},
        {std::string(255, 'h') + ":161", DeviceHostKind::kIpv4OrName, std::string(255, 'h'), 161},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        DeviceAddressParts parts;
        // ASSERT rather than EXPECT, because a refused text leaves no result in parts worth
        // comparing; the rows after it are then not run.
        ASSERT_TRUE(SplitDeviceAddress(c.text.c_str(), &parts));
        EXPECT_EQ(parts.kind, c.kind);
        // Wrapping the host in a std::string compares characters; EXPECT_EQ on two char pointers
        // would compare addresses.
        EXPECT_EQ(std::string(parts.host), c.host);
        EXPECT_EQ(parts.port, c.port);
    }
}

// What worked before reaches the platform as the caller's own text, however
// long, so nothing about it changes.
TEST(SplitDeviceAddress, TextWithoutColonOrBracketIsHandedOnUnchanged) {
    // 2000 characters is far beyond the 255 a host may have when a port follows it, so that limit
    // must not be applied to text that needs no cutting.
    const std::string long_name(2000, 'n');
    for (const std::string& text : {std::string("192.0.2.5"), long_name}) {
        DeviceAddressParts parts;
        ASSERT_TRUE(SplitDeviceAddress(text.c_str(), &parts));
        // Compared without the std::string wrapper used in UsableForms: for char pointers this
        // asks for the same address, so a copy with equal characters would fail.
        EXPECT_EQ(parts.host, text.c_str());
        EXPECT_EQ(parts.port, kSnmpPort);
    }
}

// Every text here must be refused as a whole, not read in part. Several sit just past a limit that
// UsableForms accepts: port 0 and 65536 around the range 1 to 65535, and a host of 256 characters
// where 255 pass. Others would slip through a lenient number parser, which takes a sign, a leading
// space, a 0x prefix or trailing letters. After a closing bracket only the end or a colon with a
// port may follow.
TEST(SplitDeviceAddress, TextsThatCanBeNoAddress) {
    const std::string cases[] = {
        "",
        "[::1",
        "[::1]:",
        "[::1]x",
        "[::1]]",
        "[::1]:0",
        "[::1]:65536",
        "[::1]:4294967457", // 2^32 + 161: must not wrap to 161
        "[::1]:+161",
        "[::1]: 161",
        "[]",
        "[]:161",
        "host:",
        "host:0",
        "host:65536",
        "host:16x",
        "host:-1",
        "host:0x10",
        ":161",
        ":",
        std::string(256, 'h') + ":161",
        "[" + std::string(256, '1') + "]",
    };
    for (const std::string& text : cases) {
        // The quotes make the empty text and the one with a space readable in a failure message.
        SCOPED_TRACE("\"" + text + "\"");
        DeviceAddressParts parts;
        EXPECT_FALSE(SplitDeviceAddress(text.c_str(), &parts));
    }
    DeviceAddressParts parts;
    // Null has its own check because the table holds std::string values, which cannot be made from
    // a null pointer.
    EXPECT_FALSE(SplitDeviceAddress(nullptr, &parts));
}

// Builds 192.0.2.last. The port is stored exactly as passed, with no conversion to network order,
// so a caller whose test reads the port back must pass NetworkOrder16(port). The family is left at
// the struct's default, which the tests expect to be IPv4.
DeviceSocketAddress Ipv4(std::uint8_t last, std::uint16_t port = 161) {
    DeviceSocketAddress a;
    const std::uint8_t octets[4] = {192, 0, 2, last};
    std::memcpy(a.octets, octets, sizeof octets);
    a.port = port;
    return a;
}

// Sets only the two outer octets and the zone. The octets between and the port keep the struct's
// defaults, so two addresses built here differ only by the arguments.
DeviceSocketAddress Ipv6(std::uint8_t first, std::uint8_t last, std::uint32_t scope) {
    DeviceSocketAddress a;
    a.family = DeviceFamily::kIpv6;
    a.octets[0] = first;
    a.octets[15] = last;
    a.scope_id = scope;
    return a;
}

// Builds ::ffff:192.0.2.last: ten zero octets, two of 0xFF, then the four octets that Ipv4(last)
// holds at the front. The family stays IPv6 until UnmapIpv4 changes it.
DeviceSocketAddress Mapped(std::uint8_t last) {
    DeviceSocketAddress a;
    a.family = DeviceFamily::kIpv6;
    const std::uint8_t octets[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 192, 0, 2, last};
    std::memcpy(a.octets, octets, sizeof octets);
    return a;
}

// Family and address octets must agree, and the port is ignored. Zones tell two addresses apart
// only when both are nonzero: 2 against 3 is refused, but 1 against 0 and 0 against 4 match. A
// mapped source does not match the IPv4 device with the same octets, so sources have to be
// unmapped before this comparison.
TEST(IsDeviceAddress, SameFamilyAddressAndZone) {
    const struct {
        const char* what;
        DeviceSocketAddress device;
        DeviceSocketAddress from;
        bool taken;
    } cases[] = {
        {"same IPv4 address", Ipv4(5), Ipv4(5), true},
        {"same IPv4 address, another port", Ipv4(5), Ipv4(5, 50000), true},
        {"another IPv4 address", Ipv4(5), Ipv4(6), false},
        {"IPv4 octets in an IPv6 source", Ipv4(5), Mapped(5), false},
        {"mapped device, mapped answer", Mapped(5), Mapped(5), true},
        {"mapped device, another mapped sender", Mapped(5), Mapped(6), false},
        {"same IPv6 address", Ipv6(0x20, 5, 0), Ipv6(0x20, 5, 0), true},
        {"another IPv6 address", Ipv6(0x20, 5, 0), Ipv6(0x20, 6, 0), false},
        {"link-local, same zone", Ipv6(0xFE, 1, 2), Ipv6(0xFE, 1, 2), true},
        {"link-local, another interface", Ipv6(0xFE, 1, 2), Ipv6(0xFE, 1, 3), false},
        {"zone given, answer without one", Ipv6(0, 1, 1), Ipv6(0, 1, 0), true},
        {"no zone given, answer with one", Ipv6(0xFE, 1, 0), Ipv6(0xFE, 1, 4), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(IsDeviceAddress(c.device, c.from), c.taken);
    }
}

// What arrives from, or resolves to, a mapped address is the IPv4 address,
// without the zone an IPv4 address cannot have; nothing else changes.
TEST(UnmapIpv4, OnlyTheMappedPrefixBecomesIpv4) {
    DeviceSocketAddress mapped = Mapped(7);
    // Zone and port get nonzero values first, so that the checks below can see the one cleared and
    // the other kept.
    mapped.scope_id = 3;
    mapped.port = NetworkOrder16(1161);
    UnmapIpv4(mapped);
    EXPECT_EQ(mapped.family, DeviceFamily::kIpv4);
    EXPECT_EQ(mapped.scope_id, 0u);
    EXPECT_EQ(mapped.port, NetworkOrder16(1161));
    EXPECT_TRUE(IsDeviceAddress(Ipv4(7), mapped));
    // Octets 4 to 15 must end as zeros. Before the call they held the 0xFF pair at 10 and 11 and
    // the IPv4 octets at 12 to 15, which have moved to the front.
    const std::uint8_t rest[12] = {};
    EXPECT_EQ(std::memcmp(mapped.octets + 4, rest, sizeof rest), 0);

    DeviceSocketAddress other = Mapped(7);
    // Octet 9 is the last of the ten that must be zero, so a check that looked only at the 0xFF
    // pair would wrongly convert this address.
    other.octets[9] = 1; // ::1:ffff:c000:207 is no mapped address
    const DeviceSocketAddress before = other;
    UnmapIpv4(other);
    EXPECT_EQ(other.family, DeviceFamily::kIpv6);
    EXPECT_EQ(std::memcmp(other.octets, before.octets, sizeof before.octets), 0);
}

// Every source the sockets give passes through here: an answer from a mapped
// address, on either socket, is looked up as the IPv4 address.
TEST(FromSocketAddress, AMappedSourceIsTheIpv4Address) {
    // sources and families are read by the same index: the mapped source must come back as IPv4,
    // the other two in the family they had.
    const DeviceSocketAddress sources[] = {Mapped(7), Ipv6(0xFE, 1, 2), Ipv4(7)};
    const DeviceFamily families[] = {DeviceFamily::kIpv4, DeviceFamily::kIpv6, DeviceFamily::kIpv4};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        DeviceSocketAddress source = sources[i];
        source.port = NetworkOrder16(1161);
        sockaddr_storage native;
        const SocketLength length = ToSocketAddress(source, native);
        DeviceSocketAddress got;
        ASSERT_TRUE(FromSocketAddress(reinterpret_cast<const sockaddr*>(&native), length, got));
        EXPECT_EQ(got.family, families[i]);
        EXPECT_EQ(got.port, NetworkOrder16(1161));
        // IsDeviceAddress ignores ports, which is why the port has its own check above.
        EXPECT_TRUE(IsDeviceAddress(i == 1 ? sources[1] : Ipv4(7), got));
    }
}

// The longest text there is fits kDeviceAddressTextCapacity exactly as
// counted; one octet less is refused whole.
TEST(FormatDeviceAddress, TheLongestTextFitsAndNoShorterBufferTakesIt) {
    // Every field is at its widest: no run of zeros to shorten, a ten-digit zone and a five-digit
    // port. That gives 1 + 39 + 1 + 10 + 1 + 1 + 5 = 58 characters, or 59 with the terminator.
    DeviceSocketAddress a;
    a.family = DeviceFamily::kIpv6;
    std::memset(a.octets, 0xFF, sizeof a.octets);
    a.scope_id = 4294967295u;
    a.port = NetworkOrder16(65535);
    const std::string longest = "[ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff%4294967295]:65535";
    ASSERT_LE(longest.size() + 1, kDeviceAddressTextCapacity);
    char text[kDeviceAddressTextCapacity + 1];
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(FormatDeviceAddress(a, text, longest.size() + 1), longest.size());
    EXPECT_EQ(std::string(text), longest);
    // Refilled so that the refused call can be shown to have left the first character alone.
    std::memset(text, 'x', sizeof text);
    // The size passed counts the terminator but the returned length does not: 59 gives 58, while
    // 58 is too small and gives 0.
    EXPECT_EQ(FormatDeviceAddress(a, text, longest.size()), 0u);
    EXPECT_EQ(text[0], 'x');
    EXPECT_EQ(FormatDeviceAddress(a, nullptr, sizeof text), 0u);

    // Port 161 is left out of the text, so only the nine characters of the address remain. The
    // port is converted here because Ipv4 stores it as given.
    const DeviceSocketAddress four = Ipv4(7, NetworkOrder16(161));
    EXPECT_EQ(FormatDeviceAddress(four, text, sizeof text), 9u);
    EXPECT_EQ(std::string(text), "192.0.2.7");
}

} // namespace
} // namespace zephran
