// Device address texts and socket addresses, the same on every platform.
#include "snmp/device_address.h"

#include <cstring>

namespace zephran {

namespace {

constexpr std::uint32_t kLargestPort = 65535;

// Decimal digits only, 1 to 65535; the value is checked as it grows, so no
// run of digits can overflow it.
bool ParsePort(const char* text, std::uint16_t* port) {
    if (*text == '\0')
        return false;
    std::uint32_t value = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9')
            return false;
        value = value * 10 + static_cast<std::uint32_t>(*c - '0');
        if (value > kLargestPort)
            return false;
    }
    if (value == 0)
        return false;
    *port = static_cast<std::uint16_t>(value);
    return true;
}

bool CopyHost(const char* from, std::size_t length, DeviceAddressParts* parts) {
    if (length == 0 || length >= kDeviceHostCapacity)
        return false;
    std::memcpy(parts->host_buffer, from, length);
    parts->host_buffer[length] = '\0';
    parts->host = parts->host_buffer;
    return true;
}

} // namespace

bool SplitDeviceAddress(const char* text, DeviceAddressParts* parts) noexcept {
    if (text == nullptr || parts == nullptr || text[0] == '\0')
        return false;
    parts->kind = DeviceHostKind::kIpv4OrName;
    parts->port = kSnmpPort;
    parts->host = nullptr;

    if (text[0] == '[') {
        const char* close = std::strchr(text, ']');
        if (close == nullptr)
            return false;
        parts->kind = DeviceHostKind::kIpv6Literal;
        if (!CopyHost(text + 1, static_cast<std::size_t>(close - text - 1), parts))
            return false;
        if (close[1] == '\0')
            return true;
        return close[1] == ':' && ParsePort(close + 2, &parts->port);
    }

    const char* colon = std::strchr(text, ':');
    if (colon == nullptr) {
        // A plain host reaches the platform's look-up as the caller wrote it,
        // however long: no limit of ours may refuse a name the platform takes.
        parts->host = text;
        return true;
    }
    if (std::strchr(colon + 1, ':') != nullptr) {
        // Two colons or more: a bare IPv6 literal, which cannot carry a port.
        parts->kind = DeviceHostKind::kIpv6Literal;
        return CopyHost(text, std::strlen(text), parts);
    }
    return CopyHost(text, static_cast<std::size_t>(colon - text), parts) &&
           ParsePort(colon + 1, &parts->port);
}

bool FitsHostName(const char* host) noexcept {
    for (std::size_t i = 0; i < kDeviceHostCapacity; ++i) {
        if (host[i] == '\0')
            return true;
    }
    return false;
}

void UnmapIpv4(DeviceSocketAddress& address) noexcept {
    static constexpr std::uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (address.family != DeviceFamily::kIpv6 ||
        std::memcmp(address.octets, kMappedPrefix, sizeof kMappedPrefix) != 0)
        return;
    std::uint8_t four[kIpv4Octets];
    std::memcpy(four, address.octets + sizeof kMappedPrefix, kIpv4Octets);
    std::memset(address.octets, 0, sizeof address.octets);
    std::memcpy(address.octets, four, kIpv4Octets);
    address.family = DeviceFamily::kIpv4;
    address.scope_id = 0; // an IPv4 address has no zone
}

namespace {

// Appends decimal or hexadecimal digits of `value`, no leading zeros.
char* AppendNumber(char* p, std::uint32_t value, std::uint32_t base) {
    char digits[10];
    std::size_t n = 0;
    do {
        digits[n++] = "0123456789abcdef"[value % base];
        value /= base;
    } while (value > 0);
    while (n > 0)
        *p++ = digits[--n];
    return p;
}

// The eight groups with the longest run of zero groups (two or more, the
// first of equal runs) as "::".
char* AppendIpv6(char* p, const std::uint8_t* octets) {
    std::uint32_t groups[8];
    for (std::size_t i = 0; i < 8; ++i)
        groups[i] = (std::uint32_t{octets[2 * i]} << 8) | octets[2 * i + 1];
    std::size_t best = 8, best_length = 1;
    for (std::size_t i = 0; i < 8;) {
        std::size_t j = i;
        while (j < 8 && groups[j] == 0)
            ++j;
        if (j - i > best_length) {
            best = i;
            best_length = j - i;
        }
        i = j > i ? j : i + 1;
    }
    for (std::size_t i = 0; i < 8; ++i) {
        if (i == best) {
            *p++ = ':';
            *p++ = ':';
            i += best_length - 1;
            continue;
        }
        if (i > 0 && i != best + best_length)
            *p++ = ':';
        p = AppendNumber(p, groups[i], 16);
    }
    return p;
}

} // namespace

std::size_t FormatDeviceAddress(const DeviceSocketAddress& address, char* out,
                                std::size_t size) noexcept {
    char text[kDeviceAddressTextCapacity];
    char* p = text;
    const std::uint16_t port = NetworkOrder16(address.port); // the swap is its own inverse
    const bool six = address.family == DeviceFamily::kIpv6;
    const bool bracketed = six && port != kSnmpPort;
    if (bracketed)
        *p++ = '[';
    if (six) {
        p = AppendIpv6(p, address.octets);
        if (address.scope_id != 0) {
            *p++ = '%';
            p = AppendNumber(p, address.scope_id, 10);
        }
    } else {
        for (std::size_t i = 0; i < kIpv4Octets; ++i) {
            if (i > 0)
                *p++ = '.';
            p = AppendNumber(p, address.octets[i], 10);
        }
    }
    if (bracketed)
        *p++ = ']';
    if (port != kSnmpPort) {
        *p++ = ':';
        p = AppendNumber(p, port, 10);
    }
    const std::size_t length = static_cast<std::size_t>(p - text);
    if (out == nullptr || length + 1 > size)
        return 0;
    std::memcpy(out, text, length);
    out[length] = '\0';
    return length;
}

} // namespace zephran
