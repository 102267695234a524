#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using kelbo::platform::is_unicode_white_space;
using kelbo::platform::trim_unicode_space;

TEST(UnicodeWhiteSpace, ExactlyTheWhiteSpaceCharacters) {
    const char32_t white[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,  0x1680,
                              0x2000, 0x2005, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    for (char32_t c : white)
        EXPECT_TRUE(is_unicode_white_space(c)) << std::hex << static_cast<unsigned>(c);
    // Near misses: control characters, zero width space and joiners, the BOM, ideographic
    // characters next to U+3000.
    const char32_t other[] = {0x00,   0x08,   0x0E,   0x1F,   0x21,   0x84,   0x86,
                              0x9F,   0xA1,   0x180E, 0x1FFF, 0x200B, 0x200D, 0x2027,
                              0x202A, 0x2060, 0x2FFF, 0x3001, 0xFEFF, 0x1F600};
    for (char32_t c : other)
        EXPECT_FALSE(is_unicode_white_space(c)) << std::hex << static_cast<unsigned>(c);
}

TEST(UnicodeTrim, BothEndsOnly) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"", ""},
        {" \t\r\n", ""},
        {"\u3000\u00a0\u2029", ""},
        {" a b ", "a b"},
        {"\u3000项目\u3000", "项目"},
        {"\u0085x\u2000\u200a", "x"},
        {"a\u3000\u00a0b", "a\u3000\u00a0b"}, // inner space stays
        {"\u200Ba\u200B", "\u200Ba\u200B"},   // zero width: not white space
        {" \U0001F600 ", "\U0001F600"},       // four-byte characters
        {"\xe3\x80 ", "\xe3\x80"},            // a cut-off sequence is text
        {" \x80", "\x80"},                    // so is a lone continuation byte
        {"\xe2\xe2\x80\xa8", "\xe2"},         // a lead byte before U+2028
        {"\xc2\xa0\x80", "\x80"},             // U+00A0 goes, the stray byte stays
        {"\xc0\xa0 x", "\xc0\xa0 x"},         // overlong space is no space
        {"\xed\xa0\x80 ", "\xed\xa0\x80"},    // a surrogate is text
    };
    for (const auto& c : cases)
        EXPECT_EQ(trim_unicode_space(c.in), c.out) << c.in;
}

} // namespace
