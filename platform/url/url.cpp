/*
 * Splits a URL string into the fields of a Url and joins those fields back into text. parse trims
 * and repairs the input, then hands it with an optional base to Parser, whose run loop moves one
 * cursor, p_, through a set of states that fill the Url as they go. Each state must leave p_ where
 * the next one starts reading, and much of the branching hangs on kind_ and special_, which are
 * set once the scheme is known. Path, query, fragment and credentials are percent-encoded while
 * they are copied, so href can join them as they stand. A false from run ends the parse and the
 * partly filled Url is dropped.
 */
#include "platform/url/url.hpp"

#include <array>
#include <cstring>

#include "platform/text/text.hpp"
#include "platform/url/detail/url.hpp"

namespace vn::url {

namespace {

using detail::append_encoded_until;
using detail::append_percent_encoded;
using detail::char_class;
using detail::kAt;
using detail::kBackslash;
using detail::kBracket;
using detail::kC0Set;
using detail::kColon;
using detail::kFragmentSet;
using detail::kHash;
using detail::kPathSet;
using detail::kQuerySet;
using detail::kQuestion;
using detail::kSlash;
using detail::kSpecialQuerySet;
using detail::kUserinfoSet;

// Setting bit 0x20 folds upper case onto lower: 'A' (0x41) tests as 'a' (0x61), while '[' turns
// into '{' and stays out of range. The end marker -1 from at() remains -1 and fails, so callers
// may test past the end.
constexpr bool is_alpha(int c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
constexpr bool is_digit(int c) { return c >= '0' && c <= '9'; }
constexpr bool is_scheme_char(int c) {
    return is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.';
}

// Every value but other counts as special, which changes how backslashes, empty hosts and queries
// are treated.
enum class Scheme : std::uint8_t { other, http, https, ws, wss, ftp, file };

// The comparison is exact, so "HTTP" yields other; run lower-cases the scheme before it calls
// this. Switching on the length leaves at most two string comparisons.
Scheme classify(std::string_view s) {
    switch (s.size()) {
        case 2:
            return s == "ws" ? Scheme::ws : Scheme::other;
        case 3:
            return s == "wss" ? Scheme::wss : s == "ftp" ? Scheme::ftp : Scheme::other;
        case 4:
            return s == "http" ? Scheme::http : s == "file" ? Scheme::file : Scheme::other;
        case 5:
            return s == "https" ? Scheme::https : Scheme::other;
        default:
            return Scheme::other;
    }
}

// For an unlisted scheme the nullopt compares unequal to any number in the port state, so such a
// URL keeps whatever port was written.
std::optional<std::uint16_t> default_port_of(Scheme s) {
    switch (s) {
        case Scheme::http:
        case Scheme::ws:
            return 80;
        case Scheme::https:
        case Scheme::wss:
            return 443;
        case Scheme::ftp:
            return 21;
        default:
            return std::nullopt;
    }
}

// A Windows drive letter: an ASCII letter followed by ":" or "|".
bool is_drive_letter(std::string_view s) {
    return s.size() == 2 && is_alpha(static_cast<unsigned char>(s[0])) &&
           (s[1] == ':' || s[1] == '|');
}

// "%2e" and "%2E" count as a dot too, or "a/%2e/b" would keep a segment that "a/./b" loses.
bool is_single_dot(std::string_view s) {
    return s == "." || (s.size() == 3 && s[0] == '%' && s[1] == '2' && (s[2] | 0x20) == 'e');
}

bool is_double_dot(std::string_view s) {
    // The bounds are the lengths of ".." and "%2e%2e"; a mixed pair such as ".%2E" has four
    // characters.
    if (s.size() < 2 || s.size() > 6) return false;
    std::size_t i = 0;
    // Consumes one dot in either spelling and moves i past it, so two calls in a row read a pair.
    auto dot = [&] {
        if (i < s.size() && s[i] == '.') {
            ++i;
            return true;
        }
        if (i + 3 <= s.size() && s[i] == '%' && s[i + 1] == '2' && (s[i + 2] | 0x20) == 'e') {
            i += 3;
            return true;
        }
        return false;
    };
    // The last test rejects longer names: for "..." both calls succeed but i stops at 2 of 3.
    return dot() && dot() && i == s.size();
}

// Whether any byte is a control (tab and newlines among them) or non-ASCII, eight at a time.
bool has_control_or_non_ascii(std::string_view s) {
    constexpr std::uint64_t k20 = 0x2020202020202020ull;
    constexpr std::uint64_t k80 = 0x8080808080808080ull;
    std::size_t i = 0;
    // In each byte, subtracting 0x20 sets the top bit when the value is below 0x20, and x itself
    // supplies it from 0x80 up; 'A' gives 0x21 and leaves it clear. A borrow into the next byte
    // can start only at a byte below 0x20, so it cannot flag a word that has none.
    for (; i + 8 <= s.size(); i += 8) {
        std::uint64_t x;
        // memcpy because the text may start at any address; byte order does not matter to the
        // test.
        std::memcpy(&x, s.data() + i, 8);
        if ((((x - k20) | x) & k80) != 0) return true;
    }
    for (; i < s.size(); ++i) {
        const auto x = static_cast<unsigned char>(s[i]);
        if (x < 0x20 || x >= 0x80) return true;
    }
    return false;
}

// Input trimming and tab/newline removal; invalid UTF-8 becomes U+FFFD as a text decoder would
// make it. Copies only when something has to change.
std::string_view preprocess(std::string_view input, std::string& storage) {
    std::size_t b = 0;
    std::size_t e = input.size();
    while (b < e && static_cast<unsigned char>(input[b]) <= 0x20) ++b;
    while (e > b && static_cast<unsigned char>(input[e - 1]) <= 0x20) --e;
    // The result views either the input or storage, so both must outlive it. Input made up
    // entirely of spaces and controls becomes an empty view, which run can still resolve against a
    // base.
    std::string_view s = input.substr(b, e - b);
    if (!has_control_or_non_ascii(s)) return s;

    bool tab_or_newline = false;
    bool non_ascii = false;
    for (char ch : s) {
        const auto x = static_cast<unsigned char>(ch);
        tab_or_newline |= (x == '\t' || x == '\n' || x == '\r');
        non_ascii |= x >= 0x80;
    }
    // Repair has to come before tabs and newlines are removed. With the bytes C3 0A A9, removing
    // the newline first would join the outer two into a valid character that the input never
    // contained.
    if (non_ascii && !text::is_valid_utf8(s)) {
        storage = text::repair_utf8(s);
        s = storage;
    }
    if (tab_or_newline) {
        // Built in a separate string because s may already view storage. The move replaces that
        // buffer, so s has to be pointed at it again.
        std::string out;
        out.reserve(s.size());
        for (char ch : s) {
            if (ch != '\t' && ch != '\n' && ch != '\r') out.push_back(ch);
        }
        storage = std::move(out);
        s = storage;
    }
    return s;
}

// Borrows the input and the base rather than copying them, so both must stay alive during run. The
// cursor and scheme fields are not reset, so one instance serves one parse.
class Parser {
  public:
    Parser(std::string_view in, const Url* base) : in_(in), n_(in.size()), base_(base) {}

    bool run(Url& u);

  private:
    enum class State : std::uint8_t {
        scheme_start,
        no_scheme,
        special_relative_or_authority,
        path_or_authority,
        relative,
        relative_slash,
        special_authority_slashes,
        special_authority_ignore_slashes,
        authority,
        port,
        file,
        file_slash,
        file_host,
        path_start,
        path,
        opaque_path,
        query,
        fragment,
        done,
    };

    // Gives -1 past the end, which no byte can equal, so a state can look ahead without a bounds
    // check and a zero byte in the input is not mistaken for the end.
    int at(std::size_t i) const { return i < n_ ? static_cast<unsigned char>(in_[i]) : -1; }
    bool is_slash(int c) const { return c == '/' || (special_ && c == '\\'); }
    // End of an authority, host or port: EOF, "/", "?", "#", and "\" for special URLs.
    bool ends_authority(int c) const {
        return c < 0 || c == '/' || c == '?' || c == '#' || (special_ && c == '\\');
    }
    // The letter pair must be a whole segment: "C:/x" and "C|" qualify, "C:x" does not.
    bool starts_with_drive_letter(std::size_t i) const {
        if (i + 2 > n_ || !is_drive_letter(in_.substr(i, 2))) return false;
        const int c = at(i + 2);
        return c < 0 || c == '/' || c == '\\' || c == '?' || c == '#';
    }
    // kind_ and special_ change together here; call it whenever u.scheme is set, or later states
    // apply the wrong rules.
    void set_scheme_kind(Scheme s) {
        kind_ = s;
        special_ = s != Scheme::other;
    }
    void shorten_path(Url& u) const {
        std::string& p = u.pathname;
        // The drive is the root of a file path, so ".." cannot remove it: "/C:" stays "/C:".
        if (kind_ == Scheme::file && p.size() == 3 && p[0] == '/' &&
            is_alpha(static_cast<unsigned char>(p[1])) && p[2] == ':') {
            return;
        }
        // Drops the last segment with its slash: "/a/b" becomes "/a", and "/a" becomes empty. An
        // empty path has no slash and is left alone.
        const auto pos = p.rfind('/');
        if (pos != std::string::npos) p.resize(pos);
    }
    State after_scheme(Url& u);
    State parse_path(Url& u);

    std::string_view in_;
    std::size_t n_;
    const Url* base_;
    std::size_t p_ = 0;
    Scheme kind_ = Scheme::other;
    bool special_ = false;
};

// Called with p_ just past the colon; picks the state by scheme kind and by what follows.
Parser::State Parser::after_scheme(Url& u) {
    if (kind_ == Scheme::file) return State::file;
    if (special_) {
        // With a base of the same scheme, "http:x" is a relative path. Without one, x is read as
        // the host.
        if (base_ != nullptr && base_->scheme == u.scheme)
            return State::special_relative_or_authority;
        return State::special_authority_slashes;
    }
    if (at(p_) == '/') {
        ++p_;
        return State::path_or_authority;
    }
    // No slash follows the colon, as in "mailto:x", so the path is one string without segments,
    // and dot segments are not applied to it.
    u.opaque_path = true;
    return State::opaque_path;
}

// Reads path segments up to "?", "#" or the end, applying dot segments as it goes. Segments are
// written straight into the pathname; a finished "." or ".." is taken back out.
Parser::State Parser::parse_path(Url& u) {
    std::string& path = u.pathname;
    for (;;) {
        // seg is the length before this segment, so resizing to it undoes the segment. For
        // "x/../y" from an empty path: "/x", then "/x/.." is cut back to "/x" and shortened to
        // nothing, then "/y".
        const std::size_t seg = path.size();
        path.push_back('/');
        const std::size_t q = append_encoded_until(
            path, in_, p_, kPathSet, kSlash | kQuestion | kHash | (special_ ? kBackslash : 0));
        const int c = at(q);
        const std::string_view text = std::string_view(path).substr(seg + 1);
        const bool slash = c == '/' || (c == '\\' && special_);
        if (is_double_dot(text)) {
            path.resize(seg);
            shorten_path(u);
            // A dot segment that ends the path leaves an empty last segment: "/a/.." gives "/",
            // while in "/a/../b" the next round writes the slash.
            if (!slash) path.push_back('/');
        } else if (is_single_dot(text)) {
            path.resize(seg);
            if (!slash) path.push_back('/');
        } else if (kind_ == Scheme::file && seg == 0 && is_drive_letter(text)) {
            // With seg 0 the letter sits at index 1, so "C|" is stored as "/C:". Other code here
            // looks for the colon form alone in a stored path.
            path[2] = ':';
        }
        // Steps over the delimiter. After a trailing slash p_ equals n_, and one more round adds
        // the empty segment that keeps the slash in "a/".
        p_ = q + 1;
        if (slash) continue;
        if (c == '?') {
            u.query.emplace();
            return State::query;
        }
        if (c == '#') {
            u.fragment.emplace();
            return State::fragment;
        }
        return State::done;
    }
}

bool Parser::run(Url& u) {
    State state = State::scheme_start;
    for (;;) {
        switch (state) {
            case State::scheme_start: {
                // The fallback unless a letter, scheme characters and a colon are found. u.scheme
                // is not touched before then, so "abc/d" is read again from the start as a
                // relative reference.
                state = State::no_scheme;
                if (n_ > 0 && is_alpha(at(0))) {
                    std::size_t q = 1;
                    while (q < n_ && is_scheme_char(at(q))) ++q;
                    if (q < n_ && in_[q] == ':') {
                        u.scheme.resize(q);
                        for (std::size_t i = 0; i < q; ++i) u.scheme[i] = text::lower_ascii(in_[i]);
                        set_scheme_kind(classify(u.scheme));
                        p_ = q + 1;
                        state = after_scheme(u);
                    }
                }
                break;
            }
            case State::no_scheme: {
                const int c = at(0);
                // An opaque base path has no segments to resolve against, so such a base accepts
                // nothing but a fragment.
                if (base_ == nullptr || (base_->opaque_path && c != '#')) return false;
                if (base_->opaque_path) {
                    u.scheme = base_->scheme;
                    set_scheme_kind(classify(u.scheme));
                    u.pathname = base_->pathname;
                    u.opaque_path = true;
                    u.query = base_->query;
                    u.fragment.emplace();
                    p_ = 1;
                    state = State::fragment;
                } else {
                    p_ = 0;
                    state = base_->scheme == "file" ? State::file : State::relative;
                }
                break;
            }
            case State::special_relative_or_authority:
                // One slash is not enough: "http:/x" against an http base goes to relative and
                // keeps the base host.
                if (at(p_) == '/' && at(p_ + 1) == '/') {
                    p_ += 2;
                    state = State::special_authority_ignore_slashes;
                } else {
                    state = State::relative;
                }
                break;
            case State::path_or_authority:
                // after_scheme has consumed the first slash. If no second one follows, parse_path
                // writes that slash itself, so "foo:/x" gets the pathname "/x".
                if (at(p_) == '/') {
                    ++p_;
                    state = State::authority;
                } else {
                    state = State::path;
                }
                break;
            case State::relative: {
                // base_ is non-null here: no_scheme has rejected null, and after_scheme checks it
                // before choosing the state that leads here.
                u.scheme = base_->scheme;
                set_scheme_kind(classify(u.scheme));
                const int c = at(p_);
                if (is_slash(c)) {
                    ++p_;
                    state = State::relative_slash;
                    break;
                }
                // Everything but the base's fragment is copied first, and the branches below then
                // drop what the input replaces. Empty input therefore yields the base without its
                // fragment.
                u.username = base_->username;
                u.password = base_->password;
                u.host = base_->host;
                u.port = base_->port;
                u.pathname = base_->pathname;
                u.query = base_->query;
                if (c == '?') {
                    u.query.emplace();
                    ++p_;
                    state = State::query;
                } else if (c == '#') {
                    u.fragment.emplace();
                    ++p_;
                    state = State::fragment;
                } else if (c >= 0) {
                    // A new path discards the base's query and last segment: "c" against "/a/b?q"
                    // gives "/a/c".
                    u.query.reset();
                    shorten_path(u);
                    state = State::path;
                } else {
                    state = State::done;
                }
                break;
            }
            case State::relative_slash: {
                const int c = at(p_);
                if (is_slash(c)) {
                    ++p_;
                    state = special_ ? State::special_authority_ignore_slashes : State::authority;
                } else {
                    // Only the authority is inherited. The pathname is still empty, so "/x" starts
                    // from the root.
                    u.username = base_->username;
                    u.password = base_->password;
                    u.host = base_->host;
                    u.port = base_->port;
                    state = State::path;
                }
                break;
            }
            case State::special_authority_slashes:
                if (at(p_) == '/' && at(p_ + 1) == '/') p_ += 2;
                state = State::special_authority_ignore_slashes;
                break;
            case State::special_authority_ignore_slashes:
                while (at(p_) == '/' || at(p_) == '\\') ++p_;
                state = State::authority;
                break;
            case State::authority: {
                // One pass finds the end of the authority, its last "@" (what precedes it is
                // credentials) and the host's port colon, outside IPv6 brackets.
                const char* s = in_.data();
                const std::uint32_t end_mask =
                    kSlash | kQuestion | kHash | (special_ ? kBackslash : 0);
                std::size_t q = p_;
                std::size_t last_at = std::string_view::npos;
                std::size_t host_start = p_;
                std::size_t colon = std::string_view::npos;
                bool brackets = false;
                std::uint32_t classes = 0;
                for (; q < n_; ++q) {
                    // Letters, digits, "." and "-" have no class bits: skip them four at a time.
                    while (q + 4 <= n_ && (char_class(s[q]) | char_class(s[q + 1]) |
                                           char_class(s[q + 2]) | char_class(s[q + 3])) == 0) {
                        q += 4;
                    }
                    // The skip loop can stop exactly at the end, where s[q] would read past the
                    // view.
                    if (q == n_) break;
                    const std::uint32_t k = char_class(s[q]);
                    if ((k & end_mask) != 0) break;
                    // What came before turns out to be credentials, so the host scan starts
                    // afresh. In "u:p@h:80" the first colon is forgotten and the one after h is
                    // found.
                    if ((k & kAt) != 0) {
                        last_at = q;
                        host_start = q + 1;
                        colon = std::string_view::npos;
                        brackets = false;
                        classes = 0;
                        continue;
                    }
                    // Past the port colon just an "@" or the end matters; skipping the rest keeps
                    // classes limited to the host text.
                    if (colon != std::string_view::npos) continue;
                    if ((k & kColon) != 0 && !brackets) {
                        colon = q;
                        continue;
                    }
                    // Colons between the brackets belong to the address: in "[::1]:80" the one
                    // before 80 is recorded.
                    if ((k & kBracket) != 0) brackets = s[q] == '[';
                    classes |= k;
                }
                if (last_at != std::string_view::npos) {
                    const std::string_view info = in_.substr(p_, last_at - p_);
                    // The first colon splits the credentials and later ones stay in the password:
                    // "u:p:q" gives "p:q". Without a colon the whole text is the user name.
                    const auto sep = info.find(':');
                    append_percent_encoded(u.username, info.substr(0, sep), kUserinfoSet);
                    if (sep != std::string_view::npos) {
                        append_percent_encoded(u.password, info.substr(sep + 1), kUserinfoSet);
                    }
                    if (last_at + 1 == q) return false;  // credentials without a host
                }
                const std::size_t host_end = colon != std::string_view::npos ? colon : q;
                const std::string_view text = in_.substr(host_start, host_end - host_start);
                if (text.empty() && (colon != std::string_view::npos || special_)) return false;
                if (!detail::parse_host(text, !special_, classes, u.host.emplace())) return false;
                if (colon != std::string_view::npos) {
                    p_ = colon + 1;
                    state = State::port;
                } else {
                    p_ = q;
                    state = State::path_start;
                }
                break;
            }
            case State::port: {
                std::size_t q = p_;
                std::uint32_t value = 0;
                while (is_digit(at(q))) {
                    value = value * 10 + static_cast<std::uint32_t>(at(q) - '0');
                    // Testing after each digit keeps value at or below 655359, so it cannot
                    // overflow however many digits follow; leading zeros are accepted.
                    if (value > 65535) return false;
                    ++q;
                }
                if (!ends_authority(at(q))) return false;
                if (q > p_) {
                    const auto port = static_cast<std::uint16_t>(value);
                    if (default_port_of(kind_) != port) u.port = port;
                }
                p_ = q;
                state = State::path_start;
                break;
            }
            case State::file: {
                u.scheme = "file";
                set_scheme_kind(Scheme::file);
                u.host.emplace();
                const int c = at(p_);
                if (c == '/' || c == '\\') {
                    ++p_;
                    state = State::file_slash;
                    break;
                }
                state = State::path;
                if (base_ != nullptr && base_->scheme == "file") {
                    u.host = base_->host;
                    u.pathname = base_->pathname;
                    u.query = base_->query;
                    if (c == '?') {
                        u.query.emplace();
                        ++p_;
                        state = State::query;
                    } else if (c == '#') {
                        u.fragment.emplace();
                        ++p_;
                        state = State::fragment;
                    } else if (c >= 0) {
                        u.query.reset();
                        // A drive letter replaces the base path outright, while "x" against
                        // "/C:/a" replaces just the last segment and gives "/C:/x".
                        if (!starts_with_drive_letter(p_)) {
                            shorten_path(u);
                        } else {
                            u.pathname.clear();
                        }
                    } else {
                        state = State::done;
                    }
                }
                break;
            }
            case State::file_slash: {
                const int c = at(p_);
                if (c == '/' || c == '\\') {
                    ++p_;
                    state = State::file_host;
                    break;
                }
                if (base_ != nullptr && base_->scheme == "file") {
                    u.host = base_->host;
                    const std::string& bp = base_->pathname;
                    // A path from the root stays on the base's drive: "/x" against "/C:/a" starts
                    // from "/C:" and ends as "/C:/x". If the input names a drive, as in "/D|/x",
                    // the pathname is left empty so that parse_path can turn "D|" into "D:".
                    if (!starts_with_drive_letter(p_) && bp.size() >= 3 && bp[0] == '/' &&
                        is_alpha(static_cast<unsigned char>(bp[1])) && bp[2] == ':' &&
                        (bp.size() == 3 || bp[3] == '/')) {
                        u.pathname.assign(bp, 0, 3);
                    }
                }
                state = State::path;
                break;
            }
            case State::file_host: {
                std::size_t q = p_;
                std::uint32_t classes = 0;
                for (; q < n_; ++q) {
                    const std::uint32_t k = char_class(in_[q]);
                    if ((k & (kSlash | kBackslash | kQuestion | kHash)) != 0) break;
                    classes |= k;
                }
                const std::string_view text = in_.substr(p_, q - p_);
                if (is_drive_letter(text)) {
                    // The letter stays for the path state to read as the first segment.
                    state = State::path;
                    break;
                }
                std::string& host = u.host.emplace();
                if (!text.empty()) {
                    if (!detail::parse_host(text, false, classes, host)) return false;
                    if (host == "localhost") host.clear();
                }
                p_ = q;
                state = State::path_start;
                break;
            }
            case State::path_start: {
                const int c = at(p_);
                if (special_) {
                    if (c == '/' || c == '\\') ++p_;
                    state = State::path;
                } else if (c == '?') {
                    u.query.emplace();
                    ++p_;
                    state = State::query;
                } else if (c == '#') {
                    u.fragment.emplace();
                    ++p_;
                    state = State::fragment;
                } else if (c >= 0) {
                    if (c == '/') ++p_;
                    state = State::path;
                } else {
                    state = State::done;
                }
                break;
            }
            case State::path:
                state = parse_path(u);
                break;
            case State::opaque_path: {
                const std::size_t q =
                    append_encoded_until(u.pathname, in_, p_, kC0Set, kQuestion | kHash);
                const int c = at(q);
                // A space right before "?" or "#" is encoded so that it survives a later
                // removal of the query or fragment.
                if (c >= 0 && !u.pathname.empty() && u.pathname.back() == ' ') {
                    // Just the last space is rewritten: "foo:a  ?q" stores "a %20".
                    u.pathname.pop_back();
                    u.pathname += "%20";
                }
                p_ = q + 1;
                if (c == '?') {
                    u.query.emplace();
                    state = State::query;
                } else if (c == '#') {
                    u.fragment.emplace();
                    state = State::fragment;
                } else {
                    state = State::done;
                }
                break;
            }
            case State::query: {
                // Dereferences u.query, so every move to this state must have set it first; the
                // fragment state relies on u.fragment in the same way.
                const std::size_t q = append_encoded_until(
                    *u.query, in_, p_, special_ ? kSpecialQuerySet : kQuerySet, kHash);
                if (q < n_) {
                    u.fragment.emplace();
                    p_ = q + 1;
                    state = State::fragment;
                } else {
                    state = State::done;
                }
                break;
            }
            case State::fragment:
                // The empty stop mask lets the fragment run to the end of the input, further "#"
                // included.
                append_encoded_until(*u.fragment, in_, p_, kFragmentSet, 0);
                state = State::done;
                break;
            case State::done:
                return true;
        }
    }
}

}  // namespace

// Takes the scheme in lower case and without its colon.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
    return default_port_of(classify(scheme));
}

bool Url::is_special() const { return classify(scheme) != Scheme::other; }

// A missing host and an empty one both read as ""; test host itself to tell them apart.
std::string Url::hostname() const { return host.value_or(std::string()); }

std::string Url::port_text() const { return port ? std::to_string(*port) : std::string(); }

std::string Url::host_and_port() const {
    if (!host) return {};
    if (!port) return *host;
    std::string out = *host;
    out += ':';
    out += std::to_string(*port);
    return out;
}

std::string Url::href() const {
    std::string out;
    // The extra 16 covers the separators and a five-digit port, at most 13 characters, so the
    // string need not grow.
    out.reserve(scheme.size() + username.size() + password.size() + (host ? host->size() : 0) +
                pathname.size() + (query ? query->size() : 0) + (fragment ? fragment->size() : 0) +
                16);
    out += scheme;
    out += ':';
    // Tests for presence, not content: an empty host still writes "//". In the branch without a
    // host, a pathname "//x" is written as "foo:/.//x", and parsing that removes the "." segment
    // and restores "//x".
    if (host) {
        out += "//";
        // A password without a user name is still written, as ":p@".
        if (!username.empty() || !password.empty()) {
            out += username;
            if (!password.empty()) {
                out += ':';
                out += password;
            }
            out += '@';
        }
        out += *host;
        if (port) {
            out += ':';
            out += std::to_string(*port);
        }
    } else if (!opaque_path && pathname.size() > 1 && pathname[0] == '/' && pathname[1] == '/') {
        // Keeps an empty first segment from reading as an authority.
        out += "/.";
    }
    out += pathname;
    if (query) {
        out += '?';
        out += *query;
    }
    if (fragment) {
        out += '#';
        out += *fragment;
    }
    return out;
}

std::string Url::origin() const {
    const Scheme kind = classify(scheme);
    switch (kind) {
        case Scheme::http:
        case Scheme::https:
        case Scheme::ws:
        case Scheme::wss:
        case Scheme::ftp: {
            std::string out = scheme;
            out += "://";
            out += host_and_port();
            return out;
        }
        case Scheme::other:
            if (scheme == "blob") {
                auto inner = parse(pathname);
                if (inner) {
                    const Scheme k = classify(inner->scheme);
                    if (k == Scheme::http || k == Scheme::https) return inner->origin();
                }
            }
            return "null";
        case Scheme::file:
            return "null";
    }
    return "null";
}

std::expected<Url, ParseError> parse(std::string_view input, const Url* base) {
    // Declared ahead of the parser because in may view it for as long as run reads.
    std::string storage;
    const std::string_view in = preprocess(input, storage);
    // Built in place in the result, which every path returns, so that nothing is moved.
    std::expected<Url, ParseError> result(std::in_place);
    Url& u = *result;
    Parser parser(in, base);
    if (!parser.run(u)) {
        result = std::unexpected(ParseError::failure);
        return result;
    }
    if (u.query && !u.query->empty()) {
        u.search.reserve(u.query->size() + 1);
        u.search += '?';
        u.search += *u.query;
    }
    if (u.fragment && !u.fragment->empty()) {
        u.hash.reserve(u.fragment->size() + 1);
        u.hash += '#';
        u.hash += *u.fragment;
    }
    return result;
}

}  // namespace vn::url
