/*
 * Reads JSON text into Json values, cuts the source text of a top-level member out of an object,
 * and writes values back as text. Parsing runs through one cursor over borrowed bytes: each step
 * moves it forward and reports failure by its result, and a failed parse is given up whole, since
 * the cursor is not put back. Both reading functions use the same value parser, so they agree on
 * what is well-formed. Calls share nothing but a locale handle for reading floats.
 */
#include "platform/shell/detail/json_reader.hpp"

#include <locale.h>
#include <stdlib.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/text/unicode.hpp"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace vn::shell::detail {
namespace {

// Just the four characters JSON allows; isspace would also take vertical tab and form feed, and
// would depend on the locale.
bool is_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The first byte at or after p that ends a plain run of string text: '"', '\\', a control
// character or a byte above 127.
const char* plain_run_end(const char* p, const char* end) {
#ifdef __SSE2__
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i space = _mm_set1_epi8(0x20);  // signed: bytes above 127 compare below it too
    // A block is loaded only while 16 bytes remain, so nothing past `end` is read. The byte loop
    // below handles the rest, or everything where SSE2 is absent.
    while (end - p >= 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i hit =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                         _mm_cmplt_epi8(v, space));
        // Bit i of the mask stands for byte i, so the lowest set bit is the first hit: with a
        // quote as fourth byte and none earlier, bit 3 is lowest and the answer is p + 3.
        if (int mask = _mm_movemask_epi8(hit))
            return p + __builtin_ctz(static_cast<unsigned>(mask));
        p += 16;
    }
#endif
    for (; p < end; ++p) {
        auto c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) return p;
    }
    // Reaching `end` means that no closing quote was found, which string() treats as a failure.
    return end;
}

// Expects a code point up to 0x10FFFF that is no surrogate, which string() ensures. For 0x20AC the
// third branch applies: 0xE0 | 2, 0x80 | 0x02 and 0x80 | 0x2C give the bytes E2 82 AC.
void put_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// strtod in the "C" locale: GTK switches the process to the user's locale, whose decimal
// separator may not be '.'.
double c_strtod(const char* s) {
    // Created on first use and kept, so reading a number does not build a locale each time.
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return strtod_l(s, nullptr, c_locale);
}

// A forward-only cursor that copies nothing of the input, so the text must outlive it. Methods
// returning bool may have moved the cursor before they fail; callers stop at the first false.
class Reader {
  public:
    explicit Reader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

    const char* pos() const { return p_; }
    bool at_end() const { return p_ == end_; }
    void skip_space() {
        while (p_ < end_ && is_space(*p_)) ++p_;
    }
    bool next_is(char c) const { return p_ < end_ && *p_ == c; }
    // Moves only on a match, so it can test for optional characters as well as required ones.
    bool take(char c) {
        if (!next_is(c)) return false;
        ++p_;
        return true;
    }
    void skip_bom() {
        if (end_ - p_ >= 3 && std::memcmp(p_, "\xEF\xBB\xBF", 3) == 0) p_ += 3;
    }

    // One whole value (with the space before it); iterative, so deep nesting cannot exhaust the
    // stack.
    bool value(Json& root) {
        // The pointers stay valid because only the innermost container grows. In [[1],[2]] the
        // outer array gets its second element, which may move the first, only after the first has
        // been closed and popped.
        std::vector<Json*> open;  // containers being filled; each is the last member of its parent
        Json* target = &root;
        for (;;) {
            skip_space();
            if (p_ == end_) return false;
            bool filled = true;  // target is complete (a scalar or an empty container)
            switch (*p_) {
                case '{':
                    ++p_;
                    *target = Json::object();
                    skip_space();
                    // An empty object is complete at once and goes to the closing step like a
                    // scalar; otherwise its first member becomes the target.
                    if (!take('}')) {
                        open.push_back(target);
                        target = member_slot(*target);
                        if (!target) return false;
                        filled = false;
                    }
                    break;
                case '[':
                    ++p_;
                    *target = Json::array();
                    skip_space();
                    if (!take(']')) {
                        open.push_back(target);
                        // Appends a null that the next round overwrites with the real element.
                        target = &target->get_ref<Json::array_t&>().emplace_back();
                        filled = false;
                    }
                    break;
                case '"': {
                    std::string s;
                    if (!string(s)) return false;
                    *target = Json(std::move(s));
                    break;
                }
                case 't':
                    if (!literal("true")) return false;
                    *target = Json(true);
                    break;
                case 'f':
                    if (!literal("false")) return false;
                    *target = Json(false);
                    break;
                case 'n':
                    if (!literal("null")) return false;
                    *target = Json(nullptr);
                    break;
                // Whatever starts no other kind must be a number, so a stray bracket or comma is
                // refused here.
                default:
                    if (!number(*target)) return false;
                    break;
            }
            if (!filled) continue;
            // Close what ends here, then move to the next member of the innermost container.
            for (;;) {
                // The outermost value is complete. Text after it is left unread for the caller to
                // judge.
                if (open.empty()) return true;
                Json* top = open.back();
                skip_space();
                if (top->is_array()) {
                    if (take(',')) {
                        // After a comma an element must follow: in [1,] the next round meets the
                        // bracket, finds no value and fails.
                        target = &top->get_ref<Json::array_t&>().emplace_back();
                        break;
                    }
                    if (!take(']')) return false;
                } else {
                    if (take(',')) {
                        skip_space();
                        // A member must follow the comma here too, since member_slot insists on a
                        // quote; {"a":1,} is refused.
                        target = member_slot(*top);
                        if (!target) return false;
                        break;
                    }
                    if (!take('}')) return false;
                }
                // The closed container is itself a finished member, so the loop goes on with its
                // parent: in [[1]] the two brackets are taken in two rounds without reading a
                // value between them.
                open.pop_back();
            }
        }
    }

    // A string at the current position, its quotes included; `out` gets the decoded text.
    bool string(std::string& out) {
        if (!take('"')) return false;
        // Marks the first byte not yet copied. Plain text is appended in one piece at the next
        // escape or at the closing quote, not byte by byte.
        const char* run = p_;
        for (;;) {
            p_ = plain_run_end(p_, end_);
            if (p_ == end_) return false;
            auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                out.append(run, p_);
                ++p_;
                return true;
            }
            if (c >= 0x80) {
                // A multi-byte character is checked as UTF-8 and then stays part of the run; a
                // malformed sequence fails the whole string.
                const auto seq = text::utf8_sequence(
                    std::string_view(p_, static_cast<std::size_t>(end_ - p_)), 0);
                if (!seq.valid) return false;
                p_ += seq.length;
                continue;
            }
            if (c != '\\') return false;  // a control character
            // The text before the escape goes out first, so that the decoded character lands
            // behind it.
            out.append(run, p_);
            ++p_;
            if (p_ == end_) return false;
            switch (*p_++) {
                case '"':
                    out.push_back('"');
                    break;
                case '\\':
                    out.push_back('\\');
                    break;
                case '/':
                    out.push_back('/');
                    break;
                case 'b':
                    out.push_back('\b');
                    break;
                case 'f':
                    out.push_back('\f');
                    break;
                case 'n':
                    out.push_back('\n');
                    break;
                case 'r':
                    out.push_back('\r');
                    break;
                case 't':
                    out.push_back('\t');
                    break;
                case 'u': {
                    std::uint32_t cp = 0;
                    if (!hex4(cp)) return false;
                    // A low surrogate may only follow a high one, so one met first is refused; a
                    // high one without its partner fails below.
                    if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        std::uint32_t low = 0;
                        if (!take('\\') || !take('u') || !hex4(low)) return false;
                        if (low < 0xDC00 || low > 0xDFFF) return false;
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    }
                    put_utf8(out, cp);
                    break;
                }
                default:
                    return false;
            }
            // The next run starts behind the escape, whose source characters must not be copied.
            run = p_;
        }
    }

  private:
    // Reads `"key":` and gives the member to fill; a repeated key refills its member.
    Json* member_slot(Json& object) {
        std::string key;
        if (!next_is('"') || !string(key)) return nullptr;
        skip_space();
        if (!take(':')) return nullptr;
        Json& slot = object.get_ref<Json::object_t&>()[std::move(key)];
        return &slot;
    }

    // Compares only the length of the word, so "truex" passes here with the x unread; the check
    // for a comma, a bracket or the end then refuses it.
    bool literal(std::string_view word) {
        if (static_cast<std::size_t>(end_ - p_) < word.size() ||
            std::memcmp(p_, word.data(), word.size()) != 0)
            return false;
        p_ += word.size();
        return true;
    }

    // Takes exactly four digits of either case: 20ac and 20AC both give 0x20AC. `out` is written
    // only on success.
    bool hex4(std::uint32_t& out) {
        if (end_ - p_ < 4) return false;
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            char c = *p_++;
            v <<= 4;
            if (c >= '0' && c <= '9') {
                v |= static_cast<std::uint32_t>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                v |= static_cast<std::uint32_t>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                v |= static_cast<std::uint32_t>(c - 'A' + 10);
            } else {
                return false;
            }
        }
        out = v;
        return true;
    }

    // Integers without sign are unsigned, with a minus sign signed; a fraction, an exponent or
    // an integer out of 64-bit range makes a float; a float out of range is refused.
    bool number(Json& out) {
        const char* start = p_;
        bool negative = take('-');
        if (p_ == end_) return false;
        // A leading zero stands alone: in 01 the value 0 is read and the 1 stays behind, where no
        // caller accepts it.
        if (*p_ == '0') {
            ++p_;
        } else if (*p_ >= '1' && *p_ <= '9') {
            while (p_ < end_ && is_digit(*p_)) ++p_;
        } else {
            return false;
        }
        bool is_float = false;
        if (take('.')) {
            if (p_ == end_ || !is_digit(*p_)) return false;
            while (p_ < end_ && is_digit(*p_)) ++p_;
            is_float = true;
        }
        if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (p_ == end_ || !is_digit(*p_)) return false;
            while (p_ < end_ && is_digit(*p_)) ++p_;
            is_float = true;
        }
        // The conversion functions need a terminating NUL, which the view does not promise. The
        // grammar has been checked by now, so they use up the whole token.
        const std::string token(start, p_);
        if (!is_float) {
            // Overflow shows only in errno, which success does not reset, so an old value must be
            // cleared first. 18446744073709551615 still fits the unsigned type; one more sets
            // errno and falls through to the float below.
            errno = 0;
            if (negative) {
                long long v = std::strtoll(token.c_str(), nullptr, 10);
                if (errno == 0) {
                    out = Json(static_cast<Json::number_integer_t>(v));
                    return true;
                }
            } else {
                unsigned long long v = std::strtoull(token.c_str(), nullptr, 10);
                if (errno == 0) {
                    out = Json(static_cast<Json::number_unsigned_t>(v));
                    return true;
                }
            }
        }
        double v = c_strtod(token.c_str());
        // 1e400 becomes infinity, which JSON cannot express, and is refused; 1e-400 underflows to
        // a finite value and is accepted.
        if (!std::isfinite(v)) return false;
        out = Json(v);
        return true;
    }

    // The cursor never passes end_: bytes are looked at only after a comparison with it.
    const char* p_;
    const char* end_;
};

}  // namespace

// The text must hold one value and nothing else but space around it. Empty input and any syntax
// error give nullopt, never a partial value.
std::optional<Json> read_json(std::string_view text) {
    Reader r(text);
    r.skip_bom();
    Json v;
    if (!r.value(v)) return std::nullopt;
    r.skip_space();
    // A NUL byte ends the input, as it does for nlohmann's reader.
    if (!r.at_end() && !r.next_is('\0')) return std::nullopt;
    return v;
}

std::optional<std::string_view> member_text(std::string_view text, std::string_view key) {
    Reader r(text);
    r.skip_bom();
    r.skip_space();
    if (!r.take('{')) return std::nullopt;
    std::optional<std::string_view> found;
    r.skip_space();
    if (r.take('}')) return std::nullopt;
    for (;;) {
        r.skip_space();
        std::string name;
        if (!r.string(name)) return std::nullopt;
        r.skip_space();
        if (!r.take(':')) return std::nullopt;
        r.skip_space();
        const char* start = r.pos();
        // The value is parsed in full just to find where it ends, then thrown away.
        Json ignored;
        if (!r.value(ignored)) return std::nullopt;
        // The search goes on after a match, so the last of several equal keys wins, as it does in
        // read_json. It also means that a syntax error later in the object still gives nullopt.
        if (name == key) found = std::string_view(start, static_cast<std::size_t>(r.pos() - start));
        r.skip_space();
        if (r.take('}')) return found;
        if (!r.take(',')) return std::nullopt;
    }
}

// Writes compact text and leaves non-ASCII characters unescaped. Invalid UTF-8 in a string becomes
// the replacement character, where the library's default would throw.
std::string json_text(const Json& v) {
    return v.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace vn::shell::detail
