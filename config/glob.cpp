#include "config/glob.hpp"

#include <algorithm>

#include "platform/text/text.hpp"

namespace vn::config {
// Each stray byte stands for itself, so that it matches only the same stray byte.
using text::next_char_or_stray_byte;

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
                char32_t lo = next_char_or_stray_byte(text, j);
                char32_t hi = lo;
                if (j + 1 < text.size() && text[j] == '-' && text[j + 1] != ']') {
                    ++j;
                    hi = next_char_or_stray_byte(text, j);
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
            t.ch = next_char_or_stray_byte(text, i);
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
            char32_t c = next_char_or_stray_byte(label, next);
            if (token_matches(tokens_[ti], c)) {
                ++ti;
                li = next;
                continue;
            }
        }
        if (star_ti == std::string_view::npos) return false;
        // Let the last star take one more character and retry from after it.
        ti = star_ti + 1;
        (void)next_char_or_stray_byte(label, star_li);
        li = star_li;
    }
    while (ti < tokens_.size() && tokens_[ti].kind == Token::any_run) ++ti;
    return ti == tokens_.size();
}

}  // namespace vn::config
