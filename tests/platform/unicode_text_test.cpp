#include "platform/unicode_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Keyword lists and list entries are typed by hand: malformed bytes at an
// end are kept as they are, never read past, and never taken for space.
TEST(UnicodeText, MalformedBytesAreNoSpaceAndNeverReadPast)
{
    const struct {
        std::string text;
        std::string trimmed;
    } cases[] = {
        {"\xE3\x80\x80番号\xE3\x80\x80", "番号"},      // ideographic spaces
        {"\xE3\x80", "\xE3\x80"},                       // a cut sequence alone
        {" 番号\xE3\x80", "番号\xE3\x80"},              // cut at the end
        {"\x80 番号 ", "\x80 番号"},                     // a stray continuation byte first
        {"\xE2\x80\x8B番号\xE2\x80\x8B", "\xE2\x80\x8B番号\xE2\x80\x8B"},   // zero-width space stays
    };
    for (const auto& c : cases)
        EXPECT_EQ(trim_unicode_space(c.text), c.trimmed) << testing::PrintToString(c.text);

    const std::string cut = "a\xF0\x9F";
    std::size_t pos = 1;
    EXPECT_EQ(next_code_point(cut, pos), U'\uFFFD');
    EXPECT_EQ(pos, 2u);
}

// Only the full-width forms of ASCII change; other wide characters and
// malformed bytes stay as they are.
TEST(UnicodeText, FullWidthAsciiFoldsToAscii)
{
    const struct {
        std::string text;
        std::string folded;
    } cases[] = {
        {"１８：００", "18:00"},
        {"！～", "!~"},
        {"\u3000番号ｱ", "\u3000番号ｱ"},            // ideographic space, kanji, half-width kana
        {"１\xE3\x80", "1\xE3\x80"},                 // a cut sequence at the end
    };
    for (const auto& c : cases)
        EXPECT_EQ(fold_full_width_ascii(c.text), c.folded) << testing::PrintToString(c.text);
}

} // namespace
