#include "common/utf16.h"

namespace zephran {

namespace {

bool IsHighSurrogate(char32_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool IsLowSurrogate(char32_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

// Where a conversion writes: every unit is counted, and kept while it fits.
template <typename Unit> struct Sink {
    Unit* out;
    std::size_t capacity;
    std::size_t n = 0;

    void Put(char32_t unit) {
        if (out != nullptr && n < capacity)
            out[n] = static_cast<Unit>(unit);
        ++n;
    }
};

} // namespace

std::size_t Utf16ToUtf8(const char16_t* text, std::size_t count, char* out,
                        std::size_t capacity) noexcept {
    Sink<char> sink{out, capacity};
    auto put = [&](char32_t octet) { sink.Put(octet); };
    for (std::size_t i = 0; i < count; ++i) {
        char32_t c = text[i];
        if (IsHighSurrogate(c)) {
            if (i + 1 == count || !IsLowSurrogate(text[i + 1]))
                return kNotUnicode;
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char32_t>(text[++i]) - 0xDC00);
        } else if (IsLowSurrogate(c)) {
            return kNotUnicode;
        }
        if (c < 0x80) {
            put(c);
        } else if (c < 0x800) {
            put(0xC0 | (c >> 6));
            put(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            put(0xE0 | (c >> 12));
            put(0x80 | ((c >> 6) & 0x3F));
            put(0x80 | (c & 0x3F));
        } else {
            put(0xF0 | (c >> 18));
            put(0x80 | ((c >> 12) & 0x3F));
            put(0x80 | ((c >> 6) & 0x3F));
            put(0x80 | (c & 0x3F));
        }
    }
    return sink.n;
}

std::size_t Utf8ToUtf16(const char* text, std::size_t count, char16_t* out,
                        std::size_t capacity) noexcept {
    Sink<char16_t> sink{out, capacity};
    auto put = [&](char32_t unit) { sink.Put(unit); };
    for (std::size_t i = 0; i < count;) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t more = 0;
        char32_t c = 0, least = 0;
        if (lead < 0x80) {
            c = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            more = 1, c = lead & 0x1F, least = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            more = 2, c = lead & 0x0F, least = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            more = 3, c = lead & 0x07, least = 0x10000;
        } else {
            return kNotUnicode;
        }
        if (count - i - 1 < more)
            return kNotUnicode;
        for (std::size_t k = 1; k <= more; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return kNotUnicode;
            c = (c << 6) | (next & 0x3F);
        }
        if (c < least || c > 0x10FFFF || IsHighSurrogate(c) || IsLowSurrogate(c))
            return kNotUnicode;
        i += more + 1;
        if (c >= 0x10000) {
            put(0xD800 + ((c - 0x10000) >> 10));
            put(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            put(c);
        }
    }
    return sink.n;
}

} // namespace zephran
