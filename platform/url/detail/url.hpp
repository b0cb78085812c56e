#pragma once
// Pieces of the parser shared between its files; not part of the layer's interface.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vn::url::detail {

// Character classes as bits of one table: the percent-encode sets, the forbidden host and domain
// code points, and the delimiters the scanners stop at.
inline constexpr std::uint32_t kC0Set = 1u << 0;
inline constexpr std::uint32_t kFragmentSet = 1u << 1;
inline constexpr std::uint32_t kQuerySet = 1u << 2;
inline constexpr std::uint32_t kSpecialQuerySet = 1u << 3;
inline constexpr std::uint32_t kPathSet = 1u << 4;
inline constexpr std::uint32_t kUserinfoSet = 1u << 5;
inline constexpr std::uint32_t kForbiddenHost = 1u << 6;
inline constexpr std::uint32_t kForbiddenDomain = 1u << 7;
inline constexpr std::uint32_t kNonAscii = 1u << 8;
inline constexpr std::uint32_t kPercent = 1u << 9;
inline constexpr std::uint32_t kSlash = 1u << 10;
inline constexpr std::uint32_t kBackslash = 1u << 11;
inline constexpr std::uint32_t kQuestion = 1u << 12;
inline constexpr std::uint32_t kHash = 1u << 13;
inline constexpr std::uint32_t kAt = 1u << 14;
inline constexpr std::uint32_t kColon = 1u << 15;
inline constexpr std::uint32_t kBracket = 1u << 16;  // "[" or "]"

consteval std::array<std::uint32_t, 256> make_char_table() {
    std::array<std::uint32_t, 256> t{};
    auto add = [&](std::string_view chars, std::uint32_t bits) {
        for (char ch : chars) t[static_cast<unsigned char>(ch)] |= bits;
    };
    constexpr std::uint32_t encode_sets =
        kC0Set | kFragmentSet | kQuerySet | kSpecialQuerySet | kPathSet | kUserinfoSet;
    for (int c = 0; c < 0x20; ++c) t[c] |= encode_sets | kForbiddenDomain;
    for (int c = 0x7f; c < 0x100; ++c) t[c] |= encode_sets;
    for (int c = 0x80; c < 0x100; ++c) t[c] |= kNonAscii;
    t[0x7f] |= kForbiddenDomain;
    add(" \"<>`", kFragmentSet);
    add(" \"#<>", kQuerySet | kSpecialQuerySet | kPathSet | kUserinfoSet);
    add("'", kSpecialQuerySet);
    add("?^`{}", kPathSet | kUserinfoSet);
    add("/:;=@[\\]^|", kUserinfoSet);
    t[0] |= kForbiddenHost | kForbiddenDomain;
    add("\t\n\r #/:<>?@[\\]^|", kForbiddenHost | kForbiddenDomain);
    add("%", kForbiddenDomain | kPercent);
    add("/", kSlash);
    add("\\", kBackslash);
    add("?", kQuestion);
    add("#", kHash);
    add("@", kAt);
    add(":", kColon);
    add("[]", kBracket);
    return t;
}

inline constexpr std::array<std::uint32_t, 256> kCharTable = make_char_table();

inline std::uint32_t char_class(char ch) { return kCharTable[static_cast<unsigned char>(ch)]; }
inline bool in_set(char ch, std::uint32_t set) { return (char_class(ch) & set) != 0; }

// Appends in[p, ...) to out, percent-encoding the bytes of `encode`, up to the first byte of
// `stop` or the end. Returns the position it stopped at.
inline std::size_t append_encoded_until(std::string& out, std::string_view in, std::size_t p,
                                        std::uint32_t encode, std::uint32_t stop) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const std::size_t n = in.size();
    const char* s = in.data();
    const std::uint32_t any = encode | stop;
    while (p < n) {
        const std::size_t run = p;
        while (p + 4 <= n && ((char_class(s[p]) | char_class(s[p + 1]) | char_class(s[p + 2]) |
                               char_class(s[p + 3])) &
                              any) == 0) {
            p += 4;
        }
        while (p < n && (char_class(s[p]) & any) == 0) ++p;
        if (p != run) out.append(s + run, p - run);
        if (p == n || (char_class(s[p]) & stop) != 0) break;
        const auto x = static_cast<unsigned char>(s[p++]);
        const char enc[3] = {'%', kHex[x >> 4], kHex[x & 15]};
        out.append(enc, 3);
    }
    return p;
}

inline void append_percent_encoded(std::string& out, std::string_view in, std::uint32_t set) {
    append_encoded_until(out, in, 0, set, 0);
}

// The host parser. On success the serialised host is in out (which must be empty on entry).
// `classes` is the union of char_class() over the input.
[[nodiscard]] bool parse_host(std::string_view input, bool opaque, std::uint32_t classes,
                              std::string& out);

// Domain to ASCII into out (empty on entry), with the standard's checks on the result.
[[nodiscard]] bool domain_to_ascii(std::string_view domain, bool be_strict, std::string& out);

}  // namespace vn::url::detail
