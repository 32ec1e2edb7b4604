// Fuzz target: ReadIntegerValue against a model that first drops the octets
// which only repeat the sign, then reads what is left if it fits 32 bits.
#include "queries/integer_value.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

std::int32_t ModelInteger(const std::uint8_t* v, std::size_t n) {
    if (n == 0)
        return 0;
    std::size_t first = 0;
    while (n - first > 1 && ((v[first] == 0x00 && (v[first + 1] & 0x80) == 0) ||
                             (v[first] == 0xFF && (v[first + 1] & 0x80) != 0)))
        ++first;
    if (n - first > 4)
        return 0; // beyond 32 bits
    std::int64_t x = (v[first] & 0x80) ? -1 : 0;
    for (std::size_t i = first; i < n; ++i)
        x = x * 256 + v[i];
    return static_cast<std::int32_t>(x);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Longer than any answer's value.
    if (size > 1472)
        return 0;
    std::unique_ptr<std::uint8_t[]> value(new std::uint8_t[size]);
    if (size > 0)
        std::memcpy(value.get(), data, size);
    const auto length = static_cast<std::int16_t>(size);
    if (zephran::ReadIntegerValue(value.get(), length) != ModelInteger(value.get(), size))
        std::abort();
    return 0;
}
