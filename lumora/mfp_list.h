// LookupMfpName: a device text's display name from the status monitor's
// MFP list (Windows).
#ifndef LUMORA_MFP_LIST_H
#define LUMORA_MFP_LIST_H

#include <cstddef>

// The list file's full path, in bytes with its NUL. The folder value holds
// at most 255 characters, so the path always fits; it is checked all the
// same.
inline constexpr std::size_t kMfpPathCapacity = 1024;

inline constexpr char kMfpListKey[] = "SOFTWARE\\Brivane\\Orlenta\\Network MFPList";
inline constexpr char kMfpListValue[] = "IniFilePath";

// Gives 1 and the matching entry's name in `name` (at least 256 bytes), or 0
// and an empty `name`: no folder value (also one that fills its 256 bytes
// without an end), no list, no section, no usable matching entry, or no
// memory for the working buffers.
int LookupMfpName(const char* device, char* name) noexcept;

#endif
