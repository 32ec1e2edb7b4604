// The dotted-address check and the version table: pure, no platform calls.
#include "address/printer_address.h"

#include "snmp/device_address.h"

#include <cstring>

namespace zephran {

namespace {

constexpr std::size_t kDottedQuadShortest = 7;
constexpr std::size_t kDottedQuadLongest = 15;
constexpr unsigned kGroupLargest = 255;
constexpr int kDotsInQuad = 3;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

bool CheckDottedQuad(const char* text) noexcept {
    if (text == nullptr)
        return false;
    // Bounded, so that an unterminated text is not read past its longest form.
    std::size_t length = 0;
    // Stops at 16 at the latest, which stands for "too long" in the test below.
    while (length <= kDottedQuadLongest && text[length] != '\0')
        ++length;
    if (length < kDottedQuadShortest || length > kDottedQuadLongest)
        return false;
    for (std::size_t i = 0; i < length; ++i) {
        if (!IsDigit(text[i]) && text[i] != '.')
            return false;
    }
    // Refuses a leading dot. Later groups are checked right after their dot, so no group can be
    // empty.
    if (!IsDigit(text[0]))
        return false;
    int dots = 0;
    std::size_t i = 0;
    for (;;) {
        // At most 15 digits, so the value cannot overflow before the check.
        unsigned value = 0;
        while (i < length && IsDigit(text[i])) {
            value = value * 10 + static_cast<unsigned>(text[i] - '0');
            if (value > kGroupLargest)
                return false;
            ++i;
        }
        // The end is reached only after a digit, so the dot count settles it: "1.2.3.4.5" has four
        // dots and fails.
        if (i == length)
            return dots == kDotsInQuad;
        // Only digits and dots remain, so this is a dot.
        ++dots;
        ++i;
        // Refuses a dot at the end, as in "10.20.30.", and two in a row, as in "10..20.30".
        if (i == length || !IsDigit(text[i]))
            return false;
    }
}

void FormatDottedQuad(const unsigned char (&bytes)[4], char* output) noexcept {
    DeviceSocketAddress address; // IPv4, no zone
    std::memcpy(address.octets, bytes, kIpv4Octets);
    address.port = NetworkOrder16(kSnmpPort); // the port a text leaves out
    FormatDeviceAddress(address, output, kDottedQuadCapacity);
}

// The code stops at NT 5.2: 5.1 gives 6, but 6.2 gives 0, the same as an unknown platform. A 0
// therefore does not mean that the system is old.
int PlatformVersionCode(const PlatformVersion& v) noexcept {
    if (v.platform_id == kPlatformNt) {
        if (v.major <= 4)
            return 4;
        if (v.major == 5) {
            switch (v.minor) {
            case 0:
                return 5;
            case 1:
                return 6;
            case 2:
                return 7;
            default:
                return 0;
            }
        }
        return 0;
    }
    if (v.platform_id == kPlatformWin9x) {
        if (v.major != 4)
            return 0;
        switch (v.minor) {
        case 0:
            return 1;
        case 10:
            return 2;
        case 90:
            return 3;
        default:
            return 0;
        }
    }
    return 0;
}

// Tests the numbers themselves, since PlatformVersionCode gives 0 for NT 6.2, which does keep such
// ports.
bool KeepsStandardTcpIpPorts(const PlatformVersion& v) noexcept {
    return v.platform_id == kPlatformNt && v.major >= 5;
}

} // namespace zephran
