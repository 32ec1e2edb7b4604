// The device address of a query: the text every query export takes (IPv4,
// a host name or an IPv6 literal, with an optional port), the forms it may
// take, and the socket address a request goes to.
#ifndef ZEPHRAN_SNMP_DEVICE_ADDRESS_H
#define ZEPHRAN_SNMP_DEVICE_ADDRESS_H

#include <cstddef>
#include <cstdint>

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

// Whether a datagram from `from` comes from the device: the same family and
// address and, where both carry a zone, the same zone. The port is not
// looked at: an agent may answer from a port other than the one asked.
bool IsDeviceAddress(const DeviceSocketAddress& device, const DeviceSocketAddress& from) noexcept;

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

// Host order to network order without a platform header.
std::uint16_t NetworkOrder16(std::uint16_t host) noexcept;

} // namespace zephran

#endif
