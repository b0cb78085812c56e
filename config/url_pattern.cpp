/*
 * Compiling cuts the pattern text at its delimiters, first the scheme, then the authority with its
 * user name and port, then the path, search and hash, and refuses anything beyond literal text and
 * "*" before a component is built. Each component keeps its literal pieces, and an address matches
 * when every one of its parts fits the component for it. The port is the exception: it is compared
 * as a number, and its component serves only for inspection.
 */
#include "config/url_pattern.hpp"

#include <charconv>

#include "platform/text/text.hpp"

namespace vn::config {
namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Characters that carry meaning in the pattern syntax beyond "*" and the separators; we do not
// read them, so a pattern containing one is refused.
bool is_pattern_syntax(char c) {
    switch (c) {
        case ':':
        case '(':
        case ')':
        case '{':
        case '}':
        case '+':
        case '\\':
            return true;
        default:
            return false;
    }
}

// Printable ASCII that the URL parser would keep as it stands in the component.
bool is_plain(char c) {
    // Non-ASCII bytes are refused whether char is signed or not: a signed one is negative and
    // fails the first test, an unsigned one fails the second.
    if (c <= 0x20 || c >= 0x7f) return false;
    switch (c) {
        case '"':
        case '<':
        case '>':
        case '`':
        case '^':
        case '|':
        case '[':
        case ']':
            return false;
        default:
            return true;
    }
}

// An empty text passes, which compile needs for an absent path, search or hash, and "*" passes
// because neither list holds it.
bool check_plain(std::string_view s) {
    for (char c : s) {
        if (!is_plain(c) || is_pattern_syntax(c)) return false;
    }
    return true;
}

bool check_hostname(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s) {
        bool ok = is_alpha(c) || is_digit(c) || c == '-' || c == '.' || c == '*' || c == '_';
        if (!ok) return false;
    }
    return true;
}

}  // namespace

// Empty pieces are kept, so n stars give n + 1 pieces and the first and last are always the
// anchored prefix and suffix: "*.example.com" gives "" and ".example.com".
UrlPattern::Component::Component(std::string_view pattern)
    : pattern_(pattern), any_(pattern == "*") {
    std::size_t start = 0;
    while (true) {
        std::size_t star = pattern.find('*', start);
        pieces_.emplace_back(
            pattern.substr(start, star == pattern.npos ? pattern.npos : star - start));
        if (star == pattern.npos) break;
        start = star + 1;
    }
}

bool UrlPattern::Component::matches(std::string_view v) const {
    if (any_) return true;
    if (pieces_.size() == 1) return v == pieces_[0];
    const std::string& first = pieces_.front();
    const std::string& last = pieces_.back();
    // Keeps the prefix and suffix from sharing characters: "ab*ba" must not match "aba", which
    // does start with "ab" and end with "ba".
    if (v.size() < first.size() + last.size()) return false;
    if (!v.starts_with(first) || !v.ends_with(last)) return false;
    // Middle pieces in order, each as early as possible, between the prefix and the suffix.
    std::size_t pos = first.size();
    std::size_t end = v.size() - last.size();
    for (std::size_t k = 1; k + 1 < pieces_.size(); ++k) {
        const std::string& p = pieces_[k];
        // The search stops at the suffix, so "a*b*b" refuses "ab": its only "b" is already taken
        // by the last piece. An empty piece, from "**", matches where it stands.
        std::size_t at = v.substr(0, end).find(p, pos);
        if (at == std::string_view::npos) return false;
        pos = at + p.size();
    }
    return true;
}

// The cuts depend on each other and must stay in this order. A failure at any of them returns only
// the error and drops the half-filled pattern.
std::expected<UrlPattern, PatternError> UrlPattern::compile(std::string_view text) {
    UrlPattern p;
    p.text_ = std::string(text);

    std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return std::unexpected(PatternError::malformed);
    std::string_view protocol = text.substr(0, colon);
    // The scheme is either a lone "*" or literal text; a wildcard within it, as in "http*", is
    // unsupported.
    if (protocol != "*") {
        if (!is_alpha(protocol[0])) return std::unexpected(PatternError::malformed);
        for (char c : protocol) {
            if (!(is_alpha(c) || is_digit(c) || c == '.' || c == '-')) {
                return std::unexpected(c == '+' || c == '*' ? PatternError::unsupported
                                                            : PatternError::malformed);
            }
        }
    }
    std::string_view rest = text.substr(colon + 1);
    if (!rest.starts_with("//")) return std::unexpected(PatternError::unsupported);
    rest.remove_prefix(2);

    std::size_t auth_end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, auth_end);
    std::string_view tail = auth_end == std::string_view::npos ? "" : rest.substr(auth_end);

    std::string username = "*", password = "*";
    // The last "@" ends the user name, so "a@b@host" leaves "a@b", which is refused below. Without
    // an "@" both user name and password stay "*" and accept whatever the address has.
    std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
        std::string_view userinfo = authority.substr(0, at);
        authority = authority.substr(at + 1);
        // Only plain user names; a password needs the escaped-colon form, which we do not read.
        if (userinfo.find(':') != std::string_view::npos || !check_plain(userinfo) ||
            userinfo.find('@') != std::string_view::npos) {
            return std::unexpected(PatternError::unsupported);
        }
        username = std::string(userinfo);
    }

    // Must come before the search for the port, which would otherwise take a colon inside the
    // brackets for the separator.
    if (authority.starts_with("[")) return std::unexpected(PatternError::unsupported);
    std::string_view host = authority;
    std::string port;
    std::size_t port_colon = authority.find(':');
    if (port_colon != std::string_view::npos) {
        host = authority.substr(0, port_colon);
        std::string_view port_text = authority.substr(port_colon + 1);
        if (port_text != "*") {
            for (char c : port_text) {
                if (!is_digit(c)) return std::unexpected(PatternError::bad_port);
            }
            if (!port_text.empty()) {
                unsigned value = 0;
                auto [ptr, ec] =
                    std::from_chars(port_text.data(), port_text.data() + port_text.size(), value);
                if (ec != std::errc{} || value > 65535)
                    return std::unexpected(PatternError::bad_port);
                auto def = url::default_port(text::lower_ascii(protocol));
                if (!(def && *def == value)) {
                    port = std::to_string(value);
                    p.port_value_ = static_cast<std::uint16_t>(value);
                }
            }
        } else {
            port = "*";
            p.any_port_ = true;
        }
    }
    if (!check_hostname(host)) {
        return std::unexpected(host.empty() ? PatternError::malformed : PatternError::unsupported);
    }

    std::string_view pathname, search, hash;
    bool has_search = false, has_hash = false;
    // The hash is cut off before the search because a "?" after "#" belongs to the hash: "/a#b?c"
    // has the hash "b?c" and no search.
    std::size_t hash_at = tail.find('#');
    if (hash_at != std::string_view::npos) {
        hash = tail.substr(hash_at + 1);
        has_hash = true;
        tail = tail.substr(0, hash_at);
    }
    std::size_t q = tail.find('?');
    if (q != std::string_view::npos) {
        // In the pattern syntax a "?" right after a wildcard is a modifier, not the search.
        if (q > 0 && tail[q - 1] == '*') return std::unexpected(PatternError::unsupported);
        search = tail.substr(q + 1);
        has_search = true;
        tail = tail.substr(0, q);
    }
    pathname = tail;
    if (!check_plain(pathname) || !check_plain(search) || !check_plain(hash)) {
        return std::unexpected(PatternError::unsupported);
    }
    if (hash.find('#') != std::string_view::npos) return std::unexpected(PatternError::unsupported);

    // Only scheme and host are lowered; the other components are compared with their case as
    // written.
    p.protocol_ = Component(text::lower_ascii(protocol));
    p.username_ = Component(username);
    p.password_ = Component(password);
    p.hostname_ = Component(text::lower_ascii(host));
    p.port_ = Component(port);
    p.pathname_ = Component(pathname.empty() || pathname == "/" ? "*" : pathname);
    p.search_ = Component(!has_search || search.empty() ? "*" : search);
    p.hash_ = Component(!has_hash || hash.empty() ? "*" : hash);
    return p;
}

bool UrlPattern::matches(const url::Url& a) const {
    // Cheapest and most selective first.
    bool port_ok = any_port_ || a.port == port_value_;
    // An absent host, query or fragment is compared as empty text, which "*" accepts and a
    // non-empty literal does not.
    return port_ok && protocol_.matches(a.scheme) &&
           hostname_.matches(a.host ? std::string_view(*a.host) : std::string_view{}) &&
           username_.matches(a.username) && password_.matches(a.password) &&
           pathname_.matches(a.pathname) && search_.matches(a.query ? *a.query : "") &&
           hash_.matches(a.fragment ? *a.fragment : "");
}

}  // namespace vn::config
