#include "platform/text/text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vn::text {
namespace {

TEST(Text, LowerAsciiTouchesOnlyAsciiLetters) {
    EXPECT_EQ(lower_ascii("AZaz@[`{09.EXE"), "azaz@[`{09.exe");
    EXPECT_EQ(lower_ascii("\xC3\x89\xC3\xA9"), "\xC3\x89\xC3\xA9");  // É stays upper case
}

TEST(Text, TrimAndBlankOnWhiteSpace) {
    const struct {
        std::string in, trimmed;
    } cases[] = {
        {" \t\n a b \r\n", "a b"},
        {"\xE3\x80\x80\xC2\xA0x\xE2\x80\xA8", "x"},  // ideographic, no-break, line separator
        {"\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B"},  // zero width is not space
        {" \xFF ", "\xFF"},          // a stray byte is not white space
        {"x \x80", "x \x80"},        // nor a lone continuation byte
        {"x\xE3\x80", "x\xE3\x80"},  // nor a cut-off sequence
        {" \x85 ", "\x85"},          // U+0085 is white space, its byte alone not
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trim_white_space(c.in), c.trimmed) << c.in;
        EXPECT_EQ(is_blank(c.in), c.trimmed.empty()) << c.in;
    }
}

// The lossy decoders give one U+FFFD per maximal invalid subsequence; the pattern decoder keeps
// each stray byte apart, so two different invalid sequences never match each other.
TEST(Text, InvalidSequencesLossyOrStray) {
    const struct {
        std::string in;
        std::u32string lossy;
        std::vector<char32_t> stray;
    } cases[] = {
        {"a\xC3\xA9", U"a\u00E9", {U'a', 0xE9}},
        {"\xE1\x80z", U"\uFFFDz", {kStrayByte + 0xE1, kStrayByte + 0x80, U'z'}},
        {"\xF0\x80", U"\uFFFD\uFFFD", {kStrayByte + 0xF0, kStrayByte + 0x80}},  // overlong
        {"\xED\xA0\x80",
         U"\uFFFD\uFFFD\uFFFD",  // surrogate
         {kStrayByte + 0xED, kStrayByte + 0xA0, kStrayByte + 0x80}},
        {"\xF4\x90\x80\x80",
         U"\uFFFD\uFFFD\uFFFD\uFFFD",  // past U+10FFFF
         {kStrayByte + 0xF4, kStrayByte + 0x90, kStrayByte + 0x80, kStrayByte + 0x80}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode_utf8_lossy(c.in), c.lossy) << c.in;
        std::vector<char32_t> stray;
        for (std::size_t i = 0; i < c.in.size();) stray.push_back(next_char_or_stray_byte(c.in, i));
        EXPECT_EQ(stray, c.stray) << c.in;
    }
    EXPECT_EQ(repair_utf8("a\xC3\xA9\xE1\x80z\xFF"), "a\xC3\xA9\xEF\xBF\xBDz\xEF\xBF\xBD");
}

}  // namespace
}  // namespace vn::text
