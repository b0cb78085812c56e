#pragma once
// Text helpers shared by the layers, on top of the UTF-8 and White_Space facts of unicode.hpp.
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/text/unicode.hpp"

namespace vn::text {

// A to Z become a to z; every other byte stays.
[[nodiscard]] constexpr char lower_ascii(char c) {
    return static_cast<unsigned char>(c - 'A') < 26 ? static_cast<char>(c + ('a' - 'A')) : c;
}
[[nodiscard]] std::string lower_ascii(std::string_view s);

// White_Space removed at both ends. Bytes that are not valid UTF-8 are never white space, so
// any input is safe.
[[nodiscard]] std::string_view trim_white_space(std::string_view s);

// Nothing but White_Space (or nothing at all).
[[nodiscard]] bool is_blank(std::string_view s);

// Code points, each maximal invalid subsequence becoming one U+FFFD, as the Encoding Standard's
// decoder makes them.
[[nodiscard]] std::u32string decode_utf8_lossy(std::string_view s);
// The same as UTF-8 again: valid sequences kept as they are, invalid ones as U+FFFD.
[[nodiscard]] std::string repair_utf8(std::string_view s);

// For matching patterns, where a stray byte must match only the same stray byte rather than
// every other invalid sequence (as U+FFFD would): the code point at s[i], or for each byte that
// does not begin a valid sequence kStrayByte plus that byte. Advances i past what it read.
inline constexpr char32_t kStrayByte = 0x110000;
[[nodiscard]] constexpr char32_t next_char_or_stray_byte(std::string_view s, std::size_t& i) {
    const auto seq = utf8_sequence(s, i);
    if (seq.valid) {
        i += seq.length;
        return seq.code_point;
    }
    return kStrayByte + static_cast<unsigned char>(s[i++]);
}

}  // namespace vn::text
