#include "platform/text/text.hpp"

namespace vn::text {

std::string lower_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = lower_ascii(c);
    return out;
}

std::string_view trim_white_space(std::string_view s) {
    while (!s.empty()) {
        const auto seq = utf8_sequence(s, 0);
        if (!seq.valid || !is_white_space(seq.code_point)) break;
        s.remove_prefix(seq.length);
    }
    while (!s.empty()) {
        // A sequence is at most 4 bytes: find the start of the last one.
        std::size_t start = s.size() - 1;
        while (start > 0 && s.size() - start < 4 &&
               (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) {
            --start;
        }
        const auto seq = utf8_sequence(s, start);
        if (!seq.valid || seq.length != s.size() - start || !is_white_space(seq.code_point)) {
            break;
        }
        s.remove_suffix(seq.length);
    }
    return s;
}

bool is_blank(std::string_view s) { return trim_white_space(s).empty(); }

std::u32string decode_utf8_lossy(std::string_view s) {
    std::u32string out;
    for (std::size_t i = 0; i < s.size();) {
        const auto seq = utf8_sequence(s, i);
        out.push_back(seq.valid ? seq.code_point : U'\uFFFD');
        i += seq.length;
    }
    return out;
}

std::string repair_utf8(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 8);
    for (std::size_t i = 0; i < s.size();) {
        const auto seq = utf8_sequence(s, i);
        if (seq.valid) {
            out.append(s, i, seq.length);
        } else {
            out += "\xEF\xBF\xBD";
        }
        i += seq.length;
    }
    return out;
}

}  // namespace vn::text
