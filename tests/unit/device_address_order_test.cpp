// The comparisons every part of the library matches device addresses by:
// the sweep's sort and look-up, the engine cache and discovery's found
// devices. One table of pairs, each with what every comparison must say.
#include "snmp/device_address.h"

#include <gtest/gtest.h>

#include <cstring>

namespace zephran {
namespace {

DeviceSocketAddress Four(std::uint8_t a, std::uint8_t d, std::uint16_t port = 161) {
    DeviceSocketAddress out;
    const std::uint8_t octets[4] = {a, 0, 2, d};
    std::memcpy(out.octets, octets, sizeof octets);
    out.port = NetworkOrder16(port);
    return out;
}

DeviceSocketAddress Six(std::uint8_t first, std::uint8_t last, std::uint16_t port = 161,
                        std::uint32_t zone = 0) {
    DeviceSocketAddress out;
    out.family = DeviceFamily::kIpv6;
    out.octets[0] = first;
    out.octets[15] = last;
    out.port = NetworkOrder16(port);
    out.scope_id = zone;
    return out;
}

// ::ffff:192.0.2.D as it stands before UnmapIpv4.
DeviceSocketAddress Mapped(std::uint8_t d) {
    DeviceSocketAddress out = Six(0, d);
    const std::uint8_t prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    std::memcpy(out.octets, prefix, sizeof prefix);
    out.octets[12] = 192;
    out.octets[14] = 2;
    return out;
}

// An IPv4 address whose unused octets hold what an earlier IPv6 address left.
DeviceSocketAddress FourWithStaleTail(std::uint8_t d) {
    DeviceSocketAddress out = Four(192, d);
    out.octets[9] = 0xAB;
    out.octets[15] = 0xCD;
    return out;
}

int Sign(int c) {
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

TEST(CompareDeviceAddresses, EachComparisonOnEachPair) {
    const struct {
        const char* what;
        DeviceSocketAddress a, b;
        int hosts, keys, addresses; // the sign each Compare* gives for (a, b)
        bool device, target;        // IsDeviceAddress(a, b), IsSameTarget(a, b)
    } cases[] = {
        {"one IPv4 address", Four(192, 5), Four(192, 5), 0, 0, 0, true, true},
        {"IPv4, lower address", Four(192, 5), Four(192, 6), -1, -1, -1, false, false},
        {"IPv4, the first octet counts most", Four(10, 9), Four(192, 1), -1, -1, -1, false, false},
        {"IPv4, ports as numbers", Four(192, 5, 255), Four(192, 5, 256), 0, -1, -1, true, false},
        {"IPv4, higher port", Four(192, 5, 1161), Four(192, 5, 161), 0, 1, 1, true, false},
        {"IPv4 unused octets ignored", FourWithStaleTail(5), Four(192, 5), 0, 0, 0, true, true},
        {"IPv4 before IPv6", Four(255, 255), Six(0, 0), -1, -1, -1, false, false},
        {"mapped is IPv6 until unmapped", Mapped(5), Four(192, 5), 1, 1, 1, false, false},
        {"two mapped spellings", Mapped(5), Mapped(5), 0, 0, 0, true, true},
        {"one IPv6 address", Six(0x20, 5), Six(0x20, 5), 0, 0, 0, true, true},
        {"IPv6, last octet", Six(0x20, 5), Six(0x20, 6), -1, -1, -1, false, false},
        {"IPv6, first octet counts most", Six(0x20, 9), Six(0xFE, 1), -1, -1, -1, false, false},
        {"IPv6, another port", Six(0x20, 5, 1161), Six(0x20, 5, 162), 0, 1, 1, true, false},
        {"same zone", Six(0xFE, 1, 161, 2), Six(0xFE, 1, 161, 2), 0, 0, 0, true, true},
        {"another zone", Six(0xFE, 1, 161, 2), Six(0xFE, 1, 161, 3), 0, 0, -1, false, false},
        {"zone asked, none answering", Six(0xFE, 1, 161, 4), Six(0xFE, 1), 0, 0, 1, true, true},
        {"none asked, a zone answering", Six(0xFE, 1), Six(0xFE, 1, 161, 4), 0, 0, -1, true, true},
        {"port decides before zone", Six(0xFE, 1, 161, 9), Six(0xFE, 1, 162, 1), 0, -1, -1, false,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Sign(CompareDeviceHosts(c.a, c.b)), c.hosts);
        EXPECT_EQ(Sign(CompareDeviceKeys(c.a, c.b)), c.keys);
        EXPECT_EQ(Sign(CompareDeviceAddresses(c.a, c.b)), c.addresses);
        EXPECT_EQ(IsDeviceAddress(c.a, c.b), c.device);
        EXPECT_EQ(IsSameTarget(c.a, c.b), c.target);
        // Every order is antisymmetric; the matching tests are symmetric.
        EXPECT_EQ(Sign(CompareDeviceHosts(c.b, c.a)), -c.hosts);
        EXPECT_EQ(Sign(CompareDeviceKeys(c.b, c.a)), -c.keys);
        EXPECT_EQ(Sign(CompareDeviceAddresses(c.b, c.a)), -c.addresses);
        EXPECT_EQ(IsDeviceAddress(c.b, c.a), c.device);
        EXPECT_EQ(IsSameTarget(c.b, c.a), c.target);
    }
}

// A mapped source, once unmapped as every socket's source is, is the IPv4
// target on every comparison.
TEST(CompareDeviceAddresses, AnUnmappedSourceIsTheIpv4Target) {
    DeviceSocketAddress from = Mapped(5);
    from.scope_id = 3;
    from.port = NetworkOrder16(1161);
    UnmapIpv4(from);
    const DeviceSocketAddress target = Four(192, 5, 1161);
    EXPECT_EQ(CompareDeviceAddresses(target, from), 0);
    EXPECT_TRUE(IsSameTarget(target, from));
}

} // namespace
} // namespace zephran
