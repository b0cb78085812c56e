#pragma once
// Label globs of the capability: "*" any run (also empty), "?" any one character, "[...]" one
// character of a class ("[a-z]", negated by a leading "!" or "^"); everything else matches
// itself. A glob always matches the whole label, case-sensitively.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace vn::config {

enum class GlobError {
    unclosed_class,  // "[" without its "]"
    bad_range,       // "[z-a]"
};

class Glob {
  public:
    [[nodiscard]] static std::expected<Glob, GlobError> compile(std::string_view text);

    [[nodiscard]] bool matches(std::string_view label) const;
    [[nodiscard]] const std::string& text() const { return text_; }

  private:
    struct Range {
        char32_t lo, hi;
    };
    struct Token {
        enum Kind : std::uint8_t { literal, any_one, any_run, char_class } kind;
        bool negated = false;
        char32_t ch = 0;
        std::uint32_t first_range = 0, range_count = 0;  // into ranges_
    };

    [[nodiscard]] bool token_matches(const Token& t, char32_t c) const;

    // Most globs are a plain name or a name followed by "*"; those match without the tokens.
    enum class Shape : std::uint8_t { general, exact, prefix } shape_ = Shape::general;
    std::string text_;
    std::string literal_;  // the whole label (exact), or what it must begin with (prefix)
    std::vector<Token> tokens_;
    std::vector<Range> ranges_;
};

}  // namespace vn::config
