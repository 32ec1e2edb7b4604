#include "common/read_registry_string.h"

#include <windows.h>

#include <cstring>

int ReadRegistryString(const char* key_path, const char* value_name, char* output, bool* found) {
    if (found != nullptr)
        *found = false;
    if (key_path == nullptr || output == nullptr)
        return 0;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key_path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return 0;
    char value[kRegistryStringCapacity];
    DWORD size = static_cast<DWORD>(kRegistryStringCapacity);
    const LONG status =
        RegQueryValueExA(key, value_name, nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(key);
    if (found != nullptr)
        *found = status == ERROR_SUCCESS || status == ERROR_MORE_DATA;
    if (status != ERROR_SUCCESS || size > kRegistryStringCapacity)
        return 0;
    // A value stored without its terminator is still text, as long as there
    // is room to end it; one that fills the whole buffer is not.
    std::size_t length = size;
    if (const void* zero = std::memchr(value, '\0', size))
        length = static_cast<std::size_t>(static_cast<const char*>(zero) - value);
    else if (size == kRegistryStringCapacity)
        return 0;
    std::memcpy(output, value, length);
    output[length] = '\0';
    return 1;
}
