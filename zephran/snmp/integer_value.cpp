#include "snmp/integer_value.h"

namespace zephran {

// Big-endian two's complement, sign-extended to 32 bits. No content octets
// (a NULL answer) read as 0, the result every export already gives for "no
// usable number". More than four octets are taken when the leading ones only
// extend the sign (00 00 00 00 03 is 3); a value that does not fit 32 bits
// reads as 0 rather than as its wrapped low octets, which could turn a huge
// size into a negative one.
std::int32_t ReadIntegerValue(const std::uint8_t* value, std::int16_t value_length) {
    if (value == nullptr || value_length < 1)
        return 0;
    const int extra = value_length > 4 ? value_length - 4 : 0;
    const std::uint8_t sign = (value[0] & 0x80) ? 0xFF : 0x00;
    for (int i = 0; i < extra; ++i) {
        if (value[i] != sign)
            return 0;
    }
    if (extra > 0 && ((value[extra] ^ sign) & 0x80))
        return 0;
    std::uint32_t n = sign ? 0xFFFFFFFFu : 0u;
    for (int i = extra; i < value_length; ++i)
        n = (n << 8) | value[i];
    return static_cast<std::int32_t>(n);
}

} // namespace zephran
