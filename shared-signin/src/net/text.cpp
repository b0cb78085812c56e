#include "shared-signin/src/net/text.hpp"

#include <cstddef>
#include <optional>

namespace vn::signin::text {
namespace {

struct Decoded {
    char32_t cp;
    std::size_t len;
};

// Decodes one UTF-8 sequence at the start of s; nullopt when it is not valid UTF-8.
std::optional<Decoded> decode(std::string_view s) {
    if (s.empty()) return std::nullopt;
    const auto b = static_cast<unsigned char>(s[0]);
    std::size_t len;
    char32_t cp;
    if (b < 0x80) return Decoded{b, 1};
    if ((b & 0xE0) == 0xC0) {
        len = 2;
        cp = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
        len = 3;
        cp = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
        len = 4;
        cp = b & 0x07;
    } else {
        return std::nullopt;
    }
    if (s.size() < len) return std::nullopt;
    for (std::size_t i = 1; i < len; ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if ((c & 0xC0) != 0x80) return std::nullopt;
        cp = (cp << 6) | (c & 0x3F);
    }
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    return Decoded{cp, len};
}

bool is_white_space(char32_t c) {
    switch (c) {
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x20:
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

}  // namespace

std::string_view trim_unicode_space(std::string_view s) {
    while (!s.empty()) {
        const auto d = decode(s);
        if (!d || !is_white_space(d->cp)) break;
        s.remove_prefix(d->len);
    }
    while (!s.empty()) {
        // A sequence is at most 4 bytes: find the start of the last one.
        std::size_t start = s.size() - 1;
        while (start > 0 && s.size() - start < 4 &&
               (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) {
            --start;
        }
        const auto d = decode(s.substr(start));
        if (!d || d->len != s.size() - start || !is_white_space(d->cp)) break;
        s.remove_suffix(d->len);
    }
    return s;
}

bool is_valid_utf8(std::string_view s) {
    while (!s.empty()) {
        const auto d = decode(s);
        if (!d) return false;
        s.remove_prefix(d->len);
    }
    return true;
}

}  // namespace vn::signin::text
