// Device texts are octets, not characters: they may hold terminal control
// sequences or bytes that are not UTF-8. These show them without harm.
#ifndef ZEPHRAN_TOOL_TEXT_H
#define ZEPHRAN_TOOL_TEXT_H

#include <cstddef>
#include <string>

namespace zephran_tool {

// The length of the well-formed UTF-8 sequence that starts at `at` (and its
// code point), or 0 when the octet there starts none.
std::size_t Utf8SequenceAt(const std::string& text, std::size_t at, char32_t* code_point);

// For a terminal, a text cell or a log line: well-formed UTF-8 stays as it is,
// control characters (C0, DEL, C1) and octets that are not UTF-8 become \xNN,
// and the bidirectional controls (U+202A to U+202E, U+2066 to U+2069) \u202E.
std::string TerminalText(const std::string& octets);

// The code points JSON has to escape beyond its own controls: the
// bidirectional controls, and U+2028 and U+2029, on which many line readers
// split.
bool IsBidiControlOrLineSeparator(char32_t code_point);

// The octets as lower-case hex digits, two per octet.
std::string HexOctets(const std::string& octets);

} // namespace zephran_tool

#endif
