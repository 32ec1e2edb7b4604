// UTF-16 to UTF-8 and back, as the Windows settings and the tool's command
// line are converted: whole characters or nothing.
#include "common/utf16.h"

#include <gtest/gtest.h>

#include <string>

using namespace zephran;

namespace {

// Converts in two calls: with no buffer to learn the length, then into exactly that many octets.
// The second call must report the same count.
std::string ToUtf8(const std::u16string& text) {
    const std::size_t n = Utf16ToUtf8(text.data(), text.size(), nullptr, 0);
    // Has to come before `n` is used as a size. The text returned matches no expected value, so a
    // refusal shows up as a plain mismatch.
    if (n == kNotUnicode)
        return "<not unicode>";
    std::string out(n, '\0');
    EXPECT_EQ(Utf16ToUtf8(text.data(), text.size(), out.data(), n), n);
    return out;
}

// The same two calls the other way. `n` counts UTF-16 units, not characters: U+1F5A8 gives 2.
std::u16string ToUtf16(const std::string& text) {
    const std::size_t n = Utf8ToUtf16(text.data(), text.size(), nullptr, 0);
    if (n == kNotUnicode)
        return u"<not utf-8>";
    std::u16string out(n, u'\0');
    EXPECT_EQ(Utf8ToUtf16(text.data(), text.size(), out.data(), n), n);
    return out;
}

TEST(Utf16, EveryLengthOfCharacterRoundTrips) {
    // The row of five characters sits on the edges where the UTF-8 length steps up: 7F to 80 from
    // one octet to two, 7FF to 800 from two to three.
    const struct {
        std::u16string wide;
        std::string utf8;
    } cases[] = {
        {u"", ""},
        {u"plain", "plain"},
        {u"gr\u00FCn", "gr\xC3\xBCn"},                 // 2 octets
        {u"\u30D1\u30B9", "\xE3\x83\x91\xE3\x82\xB9"}, // 3 octets
        {u"\U0001F5A8", "\xF0\x9F\x96\xA8"},           // a surrogate pair, 4 octets
        {u"\u007F\u0080\u07FF\u0800\uFFFF", "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
        {u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ToUtf8(c.wide), c.utf8);
        EXPECT_EQ(ToUtf16(c.utf8), c.wide);
    }
}

TEST(Utf16, WhatIsNoTextIsRefusedNotReplaced) {
    // A high surrogate at the end, a low one at the start, and a high one ahead of a valid pair,
    // which must not rescue it. The measuring call already refuses them.
    for (const std::u16string& wide : {std::u16string(u"a\xD800"), std::u16string(u"\xDC00z"),
                                       std::u16string(u"\xD800\xD800\xDC00x")})
        EXPECT_EQ(Utf16ToUtf8(wide.data(), wide.size(), nullptr, 0), kNotUnicode);
    for (const std::string& utf8 : {
             std::string("\xC0\xAF"),         // overlong '/'
             std::string("\xE0\x80\xAF"),     // overlong, 3 octets
             std::string("\xED\xA0\x80"),     // a surrogate
             std::string("\xF4\x90\x80\x80"), // past U+10FFFF
             std::string("\xE3\x83"),         // cut short
             std::string("\x80"),             // a lone continuation
             std::string("a\xFF"
                         "b"),            // never in UTF-8
             std::string("\xE3\x41\x91"), // a continuation missing
         })
        EXPECT_EQ(Utf8ToUtf16(utf8.data(), utf8.size(), nullptr, 0), kNotUnicode);
}

TEST(Utf16, AShortBufferIsNeverOverrunAndTheNeedIsTold) {
    const std::u16string wide = u"\u30D1\u30B9\u30EF";
    // The fifth octet is a guard: the call is told of four.
    char out[5] = {'#', '#', '#', '#', '#'};
    // Three characters of three octets need 9. The first fits into four octets, the second would
    // end at six, so just the first is expected.
    EXPECT_EQ(Utf16ToUtf8(wide.data(), wide.size(), out, 4), 9u);
    EXPECT_EQ(out[4], '#');
    EXPECT_EQ(std::string(out, 3), "\xE3\x83\x91");
    char16_t units[2] = {u'#', u'#'};
    // The character needs a surrogate pair, two units, and there is room for one.
    EXPECT_EQ(Utf8ToUtf16("\xF0\x9F\x96\xA8", 4, units, 1), 2u);
    EXPECT_EQ(units[1], u'#');
}

} // namespace
