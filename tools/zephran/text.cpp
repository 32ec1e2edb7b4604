#include "text.h"

#include <cstdio>

namespace zephran_tool {

namespace {

bool IsContinuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

bool IsControl(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// Bidirectional embeddings, overrides and isolates: raw, they reorder what
// a person sees around them (a name can be shown back to front).
bool IsBidiControl(char32_t c) {
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

void AppendEscapedOctet(std::string& out, unsigned char c) {
    char escaped[5];
    std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
    out += escaped;
}

} // namespace

// `at` must lie below text.size(). *code_point is written only when the result is not 0.
std::size_t Utf8SequenceAt(const std::string& text, std::size_t at, char32_t* code_point) {
    const auto octet = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = octet(at);
    std::size_t length;
    char32_t value;
    char32_t smallest;
    if (lead < 0x80) {
        *code_point = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1F, smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, smallest = 0x10000;
    } else {
        return 0;
    }
    // Tested before the loop, so that a sequence cut short by the end of the text is never indexed
    // past it.
    if (text.size() - at < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if (!IsContinuation(octet(at + i)))
            return 0;
        // Each continuation octet adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        value = (value << 6) | (octet(at + i) & 0x3F);
    }
    // Overlong forms, surrogates and values past Unicode are not UTF-8.
    if (value < smallest || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF)
        return 0;
    *code_point = value;
    return length;
}

std::string TerminalText(const std::string& octets) {
    std::string out;
    out.reserve(octets.size());
    for (std::size_t i = 0; i < octets.size();) {
        char32_t c = 0;
        const std::size_t n = Utf8SequenceAt(octets, i, &c);
        if (n == 0 || IsControl(c)) {
            // A control character may span two octets: U+0085 comes as C2 85 and is shown as
            // \xc2\x85.
            for (std::size_t k = 0; k < (n == 0 ? 1 : n); ++k)
                AppendEscapedOctet(out, static_cast<unsigned char>(octets[i + k]));
            // Only one octet is skipped after a bad one, so C3 41 gives \xc3 and then a plain A.
            i += n == 0 ? 1 : n;
            continue;
        }
        if (IsBidiControl(c)) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(c));
            out += escaped;
        } else {
            out.append(octets, i, n);
        }
        i += n;
    }
    return out;
}

bool IsBidiControlOrLineSeparator(char32_t c) {
    return IsBidiControl(c) || c == 0x2028 || c == 0x2029;
}

std::string HexOctets(const std::string& octets) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(octets.size() * 2);
    for (const char octet : octets) {
        const auto c = static_cast<unsigned char>(octet);
        out += kDigits[c >> 4];
        out += kDigits[c & 0x0F];
    }
    return out;
}

} // namespace zephran_tool
