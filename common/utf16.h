// UTF-16 (what Windows keeps its environment, registry and command line in)
// to UTF-8 (what the SNMPv3 settings are) and back. Portable code, so that
// it is tested natively too.
#ifndef ZEPHRAN_COMMON_UTF16_H
#define ZEPHRAN_COMMON_UTF16_H

#include <cstddef>
#include <cstdint>

namespace zephran {

// What the conversions give for input that is not text of their form.
inline constexpr std::size_t kNotUnicode = SIZE_MAX;

// The UTF-8 of `count` UTF-16 units: the octets it takes, written to `out`
// only when that many fit in `capacity` (out may then be null), or
// kNotUnicode for a lone surrogate.
std::size_t Utf16ToUtf8(const char16_t* text, std::size_t count, char* out,
                        std::size_t capacity) noexcept;

// The UTF-16 of `count` UTF-8 octets, as above; kNotUnicode for octets that
// are not UTF-8 (overlong or truncated forms, surrogates, past U+10FFFF).
std::size_t Utf8ToUtf16(const char* text, std::size_t count, char16_t* out,
                        std::size_t capacity) noexcept;

} // namespace zephran

#endif
