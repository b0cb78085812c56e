#include "config/glob.hpp"

#include <algorithm>

namespace vn::config {
namespace {

// Decodes one UTF-8 sequence; a byte that does not start a valid sequence stands for itself
// (mapped above the Unicode range so it can only equal the same stray byte).
char32_t next_char(std::string_view s, std::size_t& i) {
    auto b = static_cast<unsigned char>(s[i]);
    auto stray = [&] {
        ++i;
        return static_cast<char32_t>(0x110000 + b);
    };
    if (b < 0x80) {
        ++i;
        return b;
    }
    int len = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    if (len == 0 || i + len > s.size()) return stray();
    char32_t cp = b & (0x7F >> len);
    for (int k = 1; k < len; ++k) {
        auto c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0) != 0x80) return stray();
        cp = (cp << 6) | (c & 0x3F);
    }
    static constexpr char32_t min_for_len[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < min_for_len[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return stray();
    i += len;
    return cp;
}

}  // namespace

std::expected<Glob, GlobError> Glob::compile(std::string_view text) {
    Glob g;
    g.text_ = std::string(text);
    std::size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == '*') {
            ++i;
            // Consecutive stars behave as one.
            if (g.tokens_.empty() || g.tokens_.back().kind != Token::any_run) {
                g.tokens_.push_back({Token::any_run});
            }
        } else if (c == '?') {
            ++i;
            g.tokens_.push_back({Token::any_one});
        } else if (c == '[') {
            Token t{Token::char_class};
            std::size_t j = i + 1;
            if (j < text.size() && (text[j] == '!' || text[j] == '^')) {
                t.negated = true;
                ++j;
            }
            t.first_range = static_cast<std::uint32_t>(g.ranges_.size());
            bool first = true;
            bool closed = false;
            while (j < text.size()) {
                // A "]" right after the opening (or its negation) is a member, not the end.
                if (text[j] == ']' && !first) {
                    closed = true;
                    ++j;
                    break;
                }
                first = false;
                char32_t lo = next_char(text, j);
                char32_t hi = lo;
                if (j + 1 < text.size() && text[j] == '-' && text[j + 1] != ']') {
                    ++j;
                    hi = next_char(text, j);
                    if (hi < lo) return std::unexpected(GlobError::bad_range);
                }
                g.ranges_.push_back({lo, hi});
            }
            if (!closed) return std::unexpected(GlobError::unclosed_class);
            t.range_count = static_cast<std::uint32_t>(g.ranges_.size()) - t.first_range;
            g.tokens_.push_back(t);
            i = j;
        } else {
            Token t{Token::literal};
            t.ch = next_char(text, i);
            g.tokens_.push_back(t);
        }
    }
    auto literal = [](const Token& t) { return t.kind == Token::literal; };
    if (std::all_of(g.tokens_.begin(), g.tokens_.end(), literal)) {
        g.shape_ = Shape::exact;
        g.literal_ = g.text_;
    } else if (g.tokens_.back().kind == Token::any_run &&
               std::all_of(g.tokens_.begin(), g.tokens_.end() - 1, literal)) {
        g.shape_ = Shape::prefix;
        g.literal_ = g.text_.substr(0, g.text_.find('*'));
    }
    return g;
}

bool Glob::token_matches(const Token& t, char32_t c) const {
    switch (t.kind) {
        case Token::literal:
            return t.ch == c;
        case Token::any_one:
            return true;
        case Token::char_class: {
            bool in = false;
            for (std::uint32_t k = 0; k < t.range_count && !in; ++k) {
                const Range& r = ranges_[t.first_range + k];
                in = c >= r.lo && c <= r.hi;
            }
            return in != t.negated;
        }
        case Token::any_run:
            break;
    }
    return false;
}

bool Glob::matches(std::string_view label) const {
    if (shape_ == Shape::exact) return label == literal_;
    if (shape_ == Shape::prefix) return label.starts_with(literal_);
    // Greedy matching with one backtrack point: the last star seen.
    std::size_t ti = 0, li = 0;
    std::size_t star_ti = std::string_view::npos, star_li = 0;
    while (li < label.size()) {
        if (ti < tokens_.size() && tokens_[ti].kind == Token::any_run) {
            star_ti = ti++;
            star_li = li;
            continue;
        }
        if (ti < tokens_.size()) {
            std::size_t next = li;
            char32_t c = next_char(label, next);
            if (token_matches(tokens_[ti], c)) {
                ++ti;
                li = next;
                continue;
            }
        }
        if (star_ti == std::string_view::npos) return false;
        // Let the last star take one more character and retry from after it.
        ti = star_ti + 1;
        next_char(label, star_li);
        li = star_li;
    }
    while (ti < tokens_.size() && tokens_[ti].kind == Token::any_run) ++ti;
    return ti == tokens_.size();
}

}  // namespace vn::config
