/*
 * Trims whole code points, first from the front, then from the back; the returned view points into
 * the caller's bytes, which must outlive it.
 */
#include "shared-signin/src/net/text.hpp"

#include "platform/text/unicode.hpp"

namespace vn::signin::text {

std::string_view trim_unicode_space(std::string_view s) {
    while (!s.empty()) {
        const auto seq = vn::text::utf8_sequence(s, 0);
        if (!seq.valid || !vn::text::is_white_space(seq.code_point)) break;
        s.remove_prefix(seq.length);
    }
    while (!s.empty()) {
        // A sequence is at most 4 bytes: find the start of the last one.
        std::size_t start = s.size() - 1;
        while (start > 0 && s.size() - start < 4 &&
               (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) {
            --start;
        }
        const auto seq = vn::text::utf8_sequence(s, start);
        // The sequence must end exactly where the text ends: for "a" plus a stray 0x80, start
        // steps back to 'a', whose length 1 is not 2, so trimming stops.
        if (!seq.valid || seq.length != s.size() - start ||
            !vn::text::is_white_space(seq.code_point)) {
            break;
        }
        s.remove_suffix(seq.length);
    }
    return s;
}

}  // namespace vn::signin::text
