// Fuzz target: any "Devices" section a status-monitor list can hold is
// walked within its buffers, and a match names an entry that has one.
#include "mfp_entry.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

int Compare(const char* third_field, const char* device) {
    return std::strcmp(third_field, device);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > kMfpSectionCapacity)
        return 0;
    // The first octet picks the device text length; the rest is the section.
    const std::size_t device_length = data[0] % 16;
    if (size - 1 < device_length)
        return 0;
    char device[16] = {};
    std::memcpy(device, data + 1, device_length);
    device[device_length] = '\0';
    const std::vector<char> section(data + 1 + device_length, data + size);

    // Guard octets after each output buffer show a write past it.
    constexpr std::size_t kGuard = 64;
    std::vector<char> entry(kMfpEntryCapacity + kGuard, 0x5A);
    std::vector<char> name(kMfpNameCapacity + kGuard, 0x5A);
    const int found =
        FindMfpName(section.data(), section.size(), device, Compare, entry.data(), name.data());
    for (std::size_t i = 0; i < kGuard; ++i) {
        if (entry[kMfpEntryCapacity + i] != 0x5A || name[kMfpNameCapacity + i] != 0x5A)
            std::abort();
    }
    if (std::memchr(name.data(), '\0', kMfpNameCapacity) == nullptr)
        std::abort();
    if (found != 0 && found != 1)
        std::abort();
    if (found == 0 && name[0] != '\0')
        std::abort();
    return 0;
}
