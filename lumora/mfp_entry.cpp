#include "mfp_entry.h"

namespace {

// Appends one character to a part, or reports that it does not fit.
bool Append(char* part, std::size_t& length, std::size_t capacity, char c) noexcept {
    if (length + 1 >= capacity)
        return false;
    part[length++] = c;
    part[length] = '\0';
    return true;
}

} // namespace

MfpEntrySplit SplitMfpEntry(const char* entry, bool entry_was_cut, MfpEntryParts& parts) noexcept {
    parts.name[0] = '\0';
    parts.third_field[0] = '\0';
    std::size_t name_length = 0;
    std::size_t field_length = 0;
    bool name_ended = false;
    bool name_too_long = false;
    bool field_too_long = false;
    int commas = 0;
    const char* p = entry;
    for (; *p != '\0'; ++p) {
        const char c = *p;
        if (c == ',') {
            if (++commas == 3)
                break;
        } else if (commas == 2 && !field_too_long) {
            field_too_long = !Append(parts.third_field, field_length, kMfpFieldCapacity, c);
        }
        // A comma before the "=" belongs to the name as well as to the count.
        if (!name_ended) {
            if (c == '=')
                name_ended = true;
            else if (!name_too_long)
                name_too_long = !Append(parts.name, name_length, kMfpNameCapacity, c);
        }
    }
    // Reaching the end of a cut entry means the rest of it was never seen.
    if (entry_was_cut && *p == '\0')
        return MfpEntrySplit::kFieldCut;
    if (!name_ended)
        return MfpEntrySplit::kNoName;
    if (name_too_long)
        return MfpEntrySplit::kNameTooLong;
    if (field_too_long)
        return MfpEntrySplit::kFieldTooLong;
    return MfpEntrySplit::kUsable;
}

int FindMfpName(const char* section, std::size_t count, const char* device, MfpCompare compare,
                char* entry, char* name) noexcept {
    name[0] = '\0';
    if (count > kMfpSectionCapacity)
        count = kMfpSectionCapacity;
    const bool section_was_cut = count >= kMfpCutSectionCount;
    MfpEntryParts parts;
    std::size_t position = 0;
    while (position < count) {
        std::size_t length = 0;
        bool cut = false;
        for (; position < count && section[position] != '\0'; ++position) {
            if (length + 1 < kMfpEntryCapacity)
                entry[length++] = section[position];
            else
                cut = true;
        }
        entry[length] = '\0';
        // Whether the cut left its NUL or not, the entry ends at the cut.
        const bool last_of_cut_section = section_was_cut && position + 1 >= count;
        if (!last_of_cut_section && SplitMfpEntry(entry, cut, parts) == MfpEntrySplit::kUsable &&
            compare(parts.third_field, device) == 0) {
            std::size_t i = 0;
            for (; i + 1 < kMfpNameCapacity && parts.name[i] != '\0'; ++i)
                name[i] = parts.name[i];
            name[i] = '\0';
            return 1;
        }
        ++position; // past the entry's NUL
    }
    return 0;
}
