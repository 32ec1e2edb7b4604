// The texts that CallStatusmonitor composes: the device text, the status
// monitor's window titles and the monitor's command line.
#ifndef LUMORA_STATUS_TEXTS_H
#define LUMORA_STATUS_TEXTS_H

#include <cstddef>

// The device text, in bytes with its NUL: the first 15 bytes of the caller's
// string, room for a dotted IPv4 address. Longer input is cut.
inline constexpr std::size_t kDeviceTextCapacity = 16;

// One window title, in bytes with its NUL: at most 259 bytes. A title that
// would be longer is not composed, and so not searched for: a cut title
// could only ever name some other device's window. With the longest prefix
// (21 bytes) that leaves display names of up to 238 bytes for all three.
inline constexpr std::size_t kStatusTitleCapacity = 260;

inline constexpr std::size_t kStatusTitleCount = 3;

// The prefixes in search order, as fixed narrow bytes: English (ASCII),
// Japanese (code page 932), French (code page 1252).
extern const char* const kStatusTitlePrefixes[kStatusTitleCount];

// The longest program path: what the registry value's 256 bytes hold.
inline constexpr std::size_t kProgramPathMaxLength = 255;

// The device text quoted at its longest: every byte a double quote, each
// escaped, and the pair around them.
inline constexpr std::size_t kQuotedDeviceTextMaxLength = 2 * (kDeviceTextCapacity - 1) + 2;

// The command line, in bytes with its NUL: room for the longest path in its
// quotes, the blank and the longest quoted device text, so that whatever the
// registry holds can be started. Anything longer is refused, never cut: a
// cut line would start some other program or hand over some other argument.
inline constexpr std::size_t kCommandLineCapacity =
    1 + kProgramPathMaxLength + 1 + 1 + kQuotedDeviceTextMaxLength + 1;

// The system's test for the first byte of a double-byte character in the
// ANSI code page. Such a byte and the one after it are one character: its
// second byte may be 0x5C, which is no backslash there.
using LeadByteTest = bool (*)(unsigned char byte);

// Copies at most kDeviceTextCapacity - 1 bytes of `text` and ends them.
void CopyDeviceText(const char* text, char (&device)[kDeviceTextCapacity]) noexcept;

// `prefix` followed at once by `display_name`. Gives false, and an empty
// title, when the two do not fit kStatusTitleCapacity.
bool ComposeStatusTitle(const char* prefix, const char* display_name,
                        char (&title)[kStatusTitleCapacity]) noexcept;

// The program path, one blank and the device text as exactly one argument.
// The path goes in double quotes unless the stored value already is quoted;
// the device text is quoted by the standard Windows argument rules when it
// is empty or holds a blank, a tab, a line break or a double quote, and goes
// on unchanged otherwise. Characters are read by `is_lead_byte`. Gives
// false, and an empty line, when the path is empty, holds a double quote
// other than its own enclosing pair, or the whole does not fit
// kCommandLineCapacity.
bool ComposeCommandLine(const char* program_path, const char* device_text,
                        LeadByteTest is_lead_byte, char (&line)[kCommandLineCapacity]) noexcept;

#endif
