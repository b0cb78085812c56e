/*
 * Builds the hand-off address: a raw address is reduced to a path on the same site, and ticket and
 * path are then percent-encoded into the query of the platform address. The functions share no
 * state, and session_url encodes its path as given, so normalizing is a separate step that comes
 * before it.
 */
#include "shared-signin/src/url/handoff.hpp"

#include "platform/text/text.hpp"
#include "shared-signin/src/detail/names.hpp"

namespace vn::signin {

std::string percent_encode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Worst case: each byte grows to three characters.
    out.reserve(text.size() * 3);
    for (const char ch : text) {
        // Unsigned, so that a byte from 0x80 up gives a table index of 0 to 15 below, not a
        // negative one.
        const auto c = static_cast<unsigned char>(ch);
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                                c == '~';
        if (unreserved) {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

std::string normalize_next_path(std::string_view address) {
    std::string_view s = vn::text::trim_white_space(address);
    if (const auto scheme_end = s.find("://"); scheme_end != std::string_view::npos) {
        s.remove_prefix(scheme_end + 3);
    }
    std::string result;
    const auto at = s.find_first_of("/?#");
    if (at == std::string_view::npos) {
        result = "/";
    } else if (s[at] == '/') {
        result = s.substr(at);
    } else {
        result = "/";
        result += s.substr(at);
    }
    // Never "//", which a browser would read as another host.
    std::size_t slashes = 0;
    while (result.size() - slashes >= 2 && result[slashes] == '/' && result[slashes + 1] == '/') {
        ++slashes;
    }
    result.erase(0, slashes);
    if (result.empty()) result = "/";
    return result;
}

std::string session_url(std::string_view ticket, std::string_view path) {
    std::string url(kPlatformBaseAddress);
    url += "/api/sso/session?ticket=";
    url += percent_encode(ticket);
    url += "&next=";
    // Slashes are encoded too: "/a?b=1" goes in as "%2Fa%3Fb%3D1", so its own "?" and "=" stay
    // inside this one value.
    url += percent_encode(path);
    return url;
}

}  // namespace vn::signin
