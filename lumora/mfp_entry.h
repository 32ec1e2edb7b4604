// Splitting the entries of the MFP list's "Devices" section, and the walk
// over the section as the platform's section reader delivers it.
#ifndef LUMORA_MFP_ENTRY_H
#define LUMORA_MFP_ENTRY_H

#include <cstddef>

// The section buffer, in bytes. The platform cuts a larger section and
// reports 30,718; entries beyond the cut are simply not seen.
inline constexpr std::size_t kMfpSectionCapacity = 30720;

// The count the section reader gives for a section it cut. The cut falls
// anywhere, so the last entry before it may be only a part of itself
// ("Trunc=a,b,10.1.1.123" read as "Trunc=a,b,10.1.1.1") and is passed over.
inline constexpr std::size_t kMfpCutSectionCount = kMfpSectionCapacity - 2;

// One entry as copied out of the section, in bytes with its NUL: at most
// 1,023 characters are kept. A longer entry is cut there, and it can still
// match when its third "," lies within the kept part; when the cut falls
// before the third ",", the third field is not known whole and the entry is
// passed over.
inline constexpr std::size_t kMfpEntryCapacity = 1024;

// The name (before the first "="), in bytes with its NUL: at most 255
// characters. An entry with a longer name is passed over: a cut name would
// raise the window of some other device.
inline constexpr std::size_t kMfpNameCapacity = 256;

// The third field, in bytes with its NUL: at most 255 characters. A longer
// one cannot equal any device text, so its entry is passed over.
inline constexpr std::size_t kMfpFieldCapacity = 256;

enum class MfpEntrySplit {
    kUsable,       // name and third field are both whole
    kNoName,       // no "=" before the scan stopped: the entry names nothing
    kNameTooLong,  // the name does not fit kMfpNameCapacity
    kFieldTooLong, // the third field does not fit kMfpFieldCapacity
    kFieldCut,     // the entry was cut before its third field ended
};

struct MfpEntryParts {
    char name[kMfpNameCapacity];
    char third_field[kMfpFieldCapacity];
};

// Splits one NUL-ended entry in one scan from its first character: the name
// is everything before the first "=", commas are counted from the first
// character (the name's included), and the third field runs from the second
// "," to the third one or to the end. `entry_was_cut` tells that the entry
// was longer than what `entry` holds. Both parts of `parts` are always
// NUL-ended; they are meaningful only for kUsable.
MfpEntrySplit SplitMfpEntry(const char* entry, bool entry_was_cut, MfpEntryParts& parts) noexcept;

// The comparison of a third field with the device text; 0 means equal.
using MfpCompare = int (*)(const char* third_field, const char* device);

// Walks the `count` bytes of `section` (entries each ended by a NUL) in
// order, copying each entry into `entry` (kMfpEntryCapacity bytes), and
// gives 1 for the first usable entry whose third field equals `device`,
// with its name copied into `name` (kMfpNameCapacity bytes). Gives 0 and an
// empty `name` when none does. `count` is taken as at most
// kMfpSectionCapacity; from kMfpCutSectionCount on, the section counts as
// cut and its last entry is not used.
int FindMfpName(const char* section, std::size_t count, const char* device, MfpCompare compare,
                char* entry, char* name) noexcept;

#endif
