// The device address of a query: the text every query export takes (IPv4,
// a host name or an IPv6 literal, with an optional port), the forms it may
// take, and the socket address a request goes to.
#ifndef ZEPHRAN_SNMP_DEVICE_ADDRESS_H
#define ZEPHRAN_SNMP_DEVICE_ADDRESS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zephran {

inline constexpr std::uint16_t kSnmpPort = 161;
// The host part of a text that names a port or an IPv6 literal, terminator
// included: a host name is at most 253 characters, a literal with its zone
// far less.
inline constexpr std::size_t kDeviceHostCapacity = 256;
inline constexpr std::size_t kIpv4Octets = 4;
inline constexpr std::size_t kIpv6Octets = 16;

enum class DeviceFamily : std::uint8_t { kIpv4, kIpv6 };

// The device's socket address without platform headers. `octets` and `port`
// are in network order, as they go into the platform's socket address; an
// IPv4 address uses the first four octets. `scope_id` is an IPv6 zone (an
// interface index), 0 for none.
struct DeviceSocketAddress {
    DeviceFamily family = DeviceFamily::kIpv4;
    std::uint8_t octets[kIpv6Octets] = {};
    std::uint32_t scope_id = 0;
    std::uint16_t port = 0;
};

// How the host part of a text is to be read.
enum class DeviceHostKind : std::uint8_t {
    kIpv4OrName, // dotted IPv4 first, then a host name (IPv4, else IPv6)
    kIpv6Literal // numeric IPv6, optionally with a zone; never looked up
};

struct DeviceAddressParts {
    DeviceHostKind kind = DeviceHostKind::kIpv4OrName;
    // The text itself when it has no port and no brackets (so that a plain
    // address or name reaches the platform byte for byte), else `host_buffer`.
    const char* host = nullptr;
    char host_buffer[kDeviceHostCapacity];
    std::uint16_t port = kSnmpPort; // host order
};

// Splits a device address text: "192.0.2.5", "printer.example",
// "2001:db8::5", "fe80::1%2", "[2001:db8::5]", each but the bare IPv6
// literal optionally with ":PORT" (decimal, 1 to 65535). false when the text
// can be no address: an empty text or host, a bad port, an unclosed bracket, a host
// part too long. A text without a colon is handed on whole, however long:
// what inet_addr takes is taken as before (see FitsHostName for the rest).
bool SplitDeviceAddress(const char* text, DeviceAddressParts* parts) noexcept;

// Whether `host` is short enough to be a host name at all: a name is at most
// 253 characters, so a host part of kDeviceHostCapacity or more is no
// address and goes to no resolver.
bool FitsHostName(const char* host) noexcept;

// Host order to network order without a platform header.
inline std::uint16_t NetworkOrder16(std::uint16_t host) noexcept {
    const std::uint8_t octets[2] = {static_cast<std::uint8_t>(host >> 8),
                                    static_cast<std::uint8_t>(host & 0xFF)};
    std::uint16_t network;
    std::memcpy(&network, octets, sizeof network);
    return network;
}

// The comparisons of device addresses, each a step finer than the one
// before; inline, since a sweep sorts and looks up a /16 of targets by them.
// The octets compared are the family's own (an IPv4 address its first four).

// The octets of `a` that are its address: four for IPv4, sixteen for IPv6.
inline std::size_t AddressOctets(const DeviceSocketAddress& a) noexcept {
    return a.family == DeviceFamily::kIpv4 ? kIpv4Octets : kIpv6Octets;
}

// Orders by family and address alone: one host, whatever its port and zone.
inline int CompareDeviceHosts(const DeviceSocketAddress& a, const DeviceSocketAddress& b) noexcept {
    if (a.family != b.family)
        return a.family < b.family ? -1 : 1;
    return std::memcmp(a.octets, b.octets, AddressOctets(a));
}

// Orders by host, then port (as a number): the key an answer is looked up
// by, which leaves out the zone (see ZonesAgree).
inline int CompareDeviceKeys(const DeviceSocketAddress& a, const DeviceSocketAddress& b) noexcept {
    if (const int c = CompareDeviceHosts(a, b); c != 0)
        return c;
    const std::uint16_t pa = NetworkOrder16(a.port), pb = NetworkOrder16(b.port);
    return pa == pb ? 0 : (pa < pb ? -1 : 1);
}

// Orders by key, then zone: 0 only for one address exactly, so that every
// naming of one target (what its text form shows) sorts beside the others.
inline int CompareDeviceAddresses(const DeviceSocketAddress& a,
                                  const DeviceSocketAddress& b) noexcept {
    if (const int c = CompareDeviceKeys(a, b); c != 0)
        return c;
    return a.scope_id == b.scope_id ? 0 : (a.scope_id < b.scope_id ? -1 : 1);
}

// Whether the zones of an address asked and one answering can be one: the
// same link-local address on another interface is another device, and an
// answer that carries no zone (any global address) cannot differ.
inline bool ZonesAgree(const DeviceSocketAddress& device,
                       const DeviceSocketAddress& from) noexcept {
    return device.scope_id == 0 || from.scope_id == 0 || device.scope_id == from.scope_id;
}

// Whether a datagram from `from` comes from the device: the same host and
// agreeing zones. The port is not looked at: an agent may answer from a port
// other than the one asked.
inline bool IsDeviceAddress(const DeviceSocketAddress& device,
                            const DeviceSocketAddress& from) noexcept {
    return CompareDeviceHosts(device, from) == 0 && ZonesAgree(device, from);
}

// Whether a datagram from `from` comes from `target` on the port it was
// asked on: the same key and agreeing zones.
inline bool IsSameTarget(const DeviceSocketAddress& target,
                         const DeviceSocketAddress& from) noexcept {
    return CompareDeviceKeys(target, from) == 0 && ZonesAgree(target, from);
}

// An IPv4-mapped IPv6 address (::ffff:192.0.2.5) becomes the IPv4 address it
// stands for, so that both spellings are one device, asked over IPv4 and
// answering from it; any other address stays as it is.
void UnmapIpv4(DeviceSocketAddress& address) noexcept;

// The most a FormatDeviceAddress text takes, terminator included:
// "[" 39 hex digits and colons, "%" and a zone of 10 digits, "]:65535".
inline constexpr std::size_t kDeviceAddressTextCapacity = 60;

// The text a query export takes for `address`, the one form of it:
// "192.0.2.7", "2001:db8::7", "fe80::1%2" (the zone as its number), and
// with a port other than 161 "192.0.2.7:1161" or "[2001:db8::7]:1161".
// IPv6 in the RFC 5952 form: lower case, the longest run of two or more
// zero groups (the first of equal runs) as "::". Gives the text's length, or
// 0 (with nothing written) when it and its terminator do not fit `size`.
std::size_t FormatDeviceAddress(const DeviceSocketAddress& address, char* out,
                                std::size_t size) noexcept;

} // namespace zephran

#endif
