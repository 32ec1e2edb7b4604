// Reading an answer's value octets as a number.
#ifndef ZEPHRAN_SNMP_INTEGER_VALUE_H
#define ZEPHRAN_SNMP_INTEGER_VALUE_H

#include <cstdint>

namespace zephran {

// The value octets as the content of a BER INTEGER, sign-extended to 32 bits.
std::int32_t ReadIntegerValue(const std::uint8_t* value, std::int16_t value_length);

} // namespace zephran

#endif
