// Hex in and out for the vector tables.
#ifndef ZEPHRAN_TESTS_USM_SUPPORT_H
#define ZEPHRAN_TESTS_USM_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zephran_test {

using Bytes = std::vector<std::uint8_t>;

// Does not check its input: a character that is no hex digit gives a meaningless octet, and an odd
// last digit is dropped. Use it for literals only.
inline Bytes FromHex(const std::string& hex) {
    auto nibble = [](char c) -> std::uint8_t {
        if (c >= '0' && c <= '9')
            return static_cast<std::uint8_t>(c - '0');
        // Setting bit 0x20 turns upper case into lower: 'F' (0x46) becomes 'f' (0x66), which gives
        // 5 + 10 = 15.
        return static_cast<std::uint8_t>((c | 0x20) - 'a' + 10);
    };
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(nibble(hex[i]) << 4 | nibble(hex[i + 1])));
    return out;
}

inline std::string ToHex(const std::uint8_t* octets, std::size_t count) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        // High half first, in lower case; expected strings must be written the same way.
        out += kDigits[octets[i] >> 4];
        out += kDigits[octets[i] & 0x0F];
    }
    return out;
}

inline Bytes FromText(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

} // namespace zephran_test

#endif
