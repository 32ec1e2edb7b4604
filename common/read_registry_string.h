// One string value under HKEY_LOCAL_MACHINE.
#ifndef ZEPHRAN_COMMON_READ_REGISTRY_STRING_H
#define ZEPHRAN_COMMON_READ_REGISTRY_STRING_H

#include <cstddef>

// Largest value read, in bytes, terminator included; the output must hold as
// many.
inline constexpr std::size_t kRegistryStringCapacity = 256;

// Copies the value's text up to its first zero byte into `output` and gives 1.
// Gives 0 and leaves `output` untouched when the key cannot be opened, the
// value is missing, or it does not fit kRegistryStringCapacity bytes with its
// terminator. With `found`, tells whether the value is there at all.
int ReadRegistryString(const char* key_path, const char* value_name, char* output,
                       bool* found = nullptr);

#endif
