#pragma once
// UTF-8 decoding and the Unicode White_Space property, shared by every layer that reads text
// from outside (addresses, command lines, stored records, tool output).
#include <cstddef>
#include <string_view>

namespace vn::text {

struct Utf8Sequence {
    char32_t code_point;  // valid sequences only
    std::size_t length;   // bytes of the sequence, or of the maximal invalid prefix (at least 1)
    bool valid;
};

// The UTF-8 sequence at s[i] (i < s.size()). An invalid one reports the length of the maximal
// prefix that one U+FFFD replaces, as the Encoding Standard's decoder does: overlong forms,
// surrogates and values past U+10FFFF are invalid.
[[nodiscard]] constexpr Utf8Sequence utf8_sequence(std::string_view s, std::size_t i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) return {b0, 1, true};
    std::size_t len;
    char32_t cp;
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2, cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3, cp = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4, cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return {0, 1, false};
    }
    std::size_t k = 1;
    for (; k < len && i + k < s.size(); ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if (b < lo || b > hi) break;
        cp = (cp << 6) | (b & 0x3F);
        lo = 0x80;
        hi = 0xBF;
    }
    if (k != len) return {0, k, false};
    return {cp, len, true};
}

[[nodiscard]] constexpr bool is_valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto seq = utf8_sequence(s, i);
        if (!seq.valid) return false;
        i += seq.length;
    }
    return true;
}

// The White_Space property of Unicode.
[[nodiscard]] constexpr bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

}  // namespace vn::text
