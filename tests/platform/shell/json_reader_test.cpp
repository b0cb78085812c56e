// The call-body reader against nlohmann::json::parse: the same values, number kinds and
// refusals, on a table of tricky texts and on randomly built and damaged ones.
#include "platform/shell/detail/json_reader.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <string>
#include <vector>

namespace {

using vn::shell::Json;
using vn::shell::detail::member_text;
using vn::shell::detail::read_json;

// Equal values of equal kinds (nlohmann's == takes 1, 1u and 1.0 for the same).
bool same(const Json& a, const Json& b) {
    if (a.type() != b.type()) return false;
    switch (a.type()) {
        case Json::value_t::object: {
            if (a.size() != b.size()) return false;
            // Sizes are equal at this point, so ib cannot run past its end while ia is in range.
            // Members are compared in iteration order, so their order counts as well as their
            // content.
            for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib)
                if (ia.key() != ib.key() || !same(*ia, *ib)) return false;
            return true;
        }
        case Json::value_t::array:
            if (a.size() != b.size()) return false;
            for (std::size_t i = 0; i < a.size(); ++i)
                if (!same(a[i], b[i])) return false;
            return true;
        case Json::value_t::number_float:
            // Compares bit patterns, since == would take -0.0 and 0.0 for equal.
            return std::bit_cast<std::uint64_t>(a.get<double>()) ==
                   std::bit_cast<std::uint64_t>(b.get<double>());
        default:
            return a == b;
    }
}

// "" when both readers agree, else what differs.
std::string disagreement(const std::string& text) {
    // The last argument turns exceptions off: a bad text gives a discarded value, which is how a
    // refusal by nlohmann is told from a parsed null.
    Json want = Json::parse(text, nullptr, false);
    auto got = read_json(text);
    if (want.is_discarded()) return got ? "accepted, nlohmann refuses: " + got->dump() : "";
    if (!got) return "refused, nlohmann gives " + want.dump();
    if (!same(*got, want)) return "gives " + got->dump() + ", nlohmann " + want.dump();
    return "";
}

TEST(JsonReader, AgreesWithNlohmannOnTrickyTexts) {
    // Texts with a NUL byte give their length, as a plain literal would end at the first NUL: the
    // one with a NUL between a and b has 5 bytes, both quotes counted. Several numbers sit at the
    // edges of kinds: 18446744073709551615 is the largest unsigned 64-bit integer and one more
    // fits only a double, as does one less than -9223372036854775808; 1e309 is beyond the range of
    // double.
    const std::vector<std::string> cases = {
        // numbers and their kinds
        "0",
        "1",
        "-1",
        "-0",
        "1.0",
        "1e3",
        "1E+3",
        "1e-3",
        "-0.0",
        "0.5",
        "123456789012345678",
        "18446744073709551615",
        "18446744073709551616",
        "9223372036854775807",
        "-9223372036854775808",
        "-9223372036854775809",
        "1e308",
        "1e309",
        "-1e400",
        "1e-400",
        "4.9e-324",
        "2.2250738585072014e-308",
        "0.1",
        "3.141592653589793238462643383279",
        "01",
        "-01",
        "+1",
        ".5",
        "1.",
        "1e",
        "1e+",
        "-",
        "--1",
        "0x10",
        "1.5e3.2",
        "Infinity",
        "NaN",
        "-Infinity",
        "00",
        "[-]",
        "[1e]",
        // literals and structure
        "true",
        "false",
        "null",
        "tru",
        "nul",
        "True",
        "nullx",
        "[true,false,null]",
        "[]",
        "{}",
        "[[]]",
        "[1,]",
        "[,1]",
        "[1 2]",
        "{\"a\":1,}",
        "{,}",
        "{\"a\"}",
        "{\"a\":}",
        "{a:1}",
        "{'a':1}",
        "{\"a\":1 \"b\":2}",
        "[1]]",
        "[[1]",
        "{\"a\":{\"b\":[1,{\"c\":null}]}}",
        "",
        " ",
        "  \t\n\r 7 \r\n",
        "\f1",
        "\v1",
        "[1]\n",
        "[1] x",
        "{} {}",
        "{\"a\":1,\"a\":2}",
        "{\"a\":{\"x\":1},\"a\":[2]}",
        "{\"b\":1,\"a\":2,\"c\":3}",
        // strings: escapes, surrogates, UTF-8
        "\"\"",
        "\"abc\"",
        "\"a\\\"b\\\\c\\/d\\b\\f\\n\\r\\t\"",
        "\"\\u0041\\u00e9\\u20AC\"",
        "\"\\u0000\"",
        "\"\\ud83d\\ude00\"",
        "\"\\uD83D\"",
        "\"\\uDE00\"",
        "\"\\ud83d\\u0041\"",
        "\"\\ud83dx\"",
        "\"\\ud83d\\\"",
        "\"\\u12\"",
        "\"\\u12g4\"",
        "\"\\x41\"",
        "\"\\'\"",
        "\"\\",
        "\"abc",
        "\"a\tb\"",
        "\"a\nb\"",
        std::string("\"a\0b\"", 5),
        "\"\x7f\"",
        "\"\xc3\xa9\"",
        "\"\xe2\x82\xac\"",
        "\"\xf0\x9f\x98\x80\"",
        "\"\xc3\"",
        "\"\xc3x\"",
        "\"\xc0\xaf\"",
        "\"\xc1\xbf\"",
        "\"\xe0\x80\xaf\"",
        "\"\xed\xa0\x80\"",
        "\"\xed\x9f\xbf\"",
        "\"\xef\xbf\xbf\"",
        "\"\xf4\x8f\xbf\xbf\"",
        "\"\xf4\x90\x80\x80\"",
        "\"\xf5\x80\x80\x80\"",
        "\"\xff\"",
        "\"\x80\"",
        "\"\xf0\x9f\x98\"",
        "\"0123456789abcdef0123456789abcdef\\n0123456789abcdef\xc3\xa9z\"",
        // byte order mark and NUL bytes
        "\xef\xbb\xbf{}",
        "\xef\xbb{}",
        "\xef\xbb\xbf",
        " \xef\xbb\xbf{}",
        std::string("{}\0junk", 7),
        std::string("\0", 1),
        std::string("[1\0]", 4),
        std::string("1\0", 2),
    };
    // No expected value is written per text; nlohmann's own result is the measure, and EXPECT lets
    // every row report.
    for (const auto& text : cases) EXPECT_EQ(disagreement(text), "") << "input: " << text;
}

TEST(JsonReader, LongStringsAndDeepNesting) {
    std::string b64;
    std::mt19937 rng(3);
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // The length is 1048583, no multiple of a block size such as 16 or 32, so a tail is left over.
    // The alphabet has neither quote nor backslash, which lets the text stand between quotes
    // unescaped, and the fixed seed repeats it on every run.
    for (int i = 0; i < (1 << 20) + 7; ++i) b64.push_back(alphabet[rng() % 64]);
    auto v = read_json("{\"data\":\"" + b64 + "\"}");
    ASSERT_TRUE(v);
    EXPECT_EQ((*v)["data"], b64);
    // An escape or a raw control character far into a long string.
    EXPECT_EQ(disagreement("\"" + b64 + "\\n" + b64 + "\""), "");
    EXPECT_EQ(disagreement("\"" + b64 + "\x01" + "\""), "");
    EXPECT_EQ(disagreement("\"" + b64), "");

    // Nesting far deeper than a recursive reader's stack would take.
    const int depth = 200000;
    std::string deep = std::string(depth, '[') + std::string(depth, ']');
    // Only the outer type is looked at afterwards: same() calls itself once per level and would
    // need a stack frame for each of the 200000.
    auto d = read_json(deep);
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->is_array());
    // One closing bracket short: the end of the text must still be noticed at this depth.
    EXPECT_FALSE(read_json(std::string(depth, '[') + std::string(depth - 1, ']')));
}

// Random JSON-like texts, many of them damaged by a few byte edits.
class Gen {
  public:
    // The seed fixes the numbers drawn, and each text() call carries on from where the last one
    // stopped.
    explicit Gen(unsigned seed) : rng_(seed) {}

    // Builds a value and then damages it. A quarter of the draws ask for no edits, the others for
    // 0, 1 or 2 alike, so about half of the texts stay as built: 1/4 + 3/4 * 1/3 = 1/2. Even those
    // can be refused, since string() may contain an unpaired surrogate and number() a value beyond
    // the range of double.
    std::string text() {
        std::string s = value(0);
        int edits = pick(4) == 0 ? 0 : pick(3);
        // An erase can empty the text, and pick(0) would divide by zero, so the length is tested
        // before every edit.
        for (int i = 0; i < edits && !s.empty(); ++i) {
            std::size_t at = pick(static_cast<int>(s.size()));
            switch (pick(3)) {
                case 0:
                    s.erase(at, 1);
                    break;
                case 1:
                    s.insert(at, 1, byte());
                    break;
                default:
                    s[at] = byte();
                    break;
            }
        }
        return s;
    }

  private:
    // Gives 0 to n - 1; n must be above zero, as it is the divisor.
    int pick(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }
    char byte() {
        static const std::string interesting = "{}[]\",:\\/ \t\n0123456789-+.eEtrufalsn\x01\x7f";
        // One time in four it is any byte at all, including ones that break UTF-8; otherwise it is
        // one from the list.
        if (pick(4) == 0) return static_cast<char>(pick(256));
        return interesting[pick(static_cast<int>(interesting.size()))];
    }
    std::string space() {
        static const char* spaces[] = {"", "", "", " ", "\n", "\t ", "\r\n"};
        // The 7 must match the number of entries; three of them are empty, so gaps are often left
        // out.
        return spaces[pick(7)];
    }
    std::string string() {
        static const std::vector<std::string> parts = {"a",
                                                       "Zz",
                                                       "0",
                                                       " ",
                                                       "\\\"",
                                                       "\\\\",
                                                       "\\/",
                                                       "\\n",
                                                       "\\t",
                                                       "\\b",
                                                       "\\f",
                                                       "\\r",
                                                       "\\u0041",
                                                       "\\u00E9",
                                                       "\\u0000",
                                                       "\\ud83d\\ude00",
                                                       "\\uD800",
                                                       "\\uDFFF",
                                                       "\xc3\xa9",
                                                       "\xe2\x82\xac",
                                                       "\xf0\x9f\x98\x80",
                                                       "\xed\xa0\x80",
                                                       "\xc0\x80",
                                                       "\x7f",
                                                       "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+/"};
        std::string s = "\"";
        // The count is drawn once, 0 to 5, and a new part is drawn for each step. A lone surrogate
        // among them makes the whole text invalid.
        for (int n = pick(6); n > 0; --n) s += parts[pick(static_cast<int>(parts.size()))];
        return s + "\"";
    }
    std::string number() {
        static const std::vector<std::string> nums = {"0",
                                                      "7",
                                                      "-3",
                                                      "42",
                                                      "-0",
                                                      "1.25",
                                                      "-2.5e-3",
                                                      "6E2",
                                                      "1e+9",
                                                      "18446744073709551615",
                                                      "18446744073709551616",
                                                      "-9223372036854775808",
                                                      "-9223372036854775809",
                                                      "9e999",
                                                      "1e-999",
                                                      "0.30000000000000004"};
        return nums[pick(static_cast<int>(nums.size()))];
    }
    std::string value(int depth) {
        // Beyond depth 4 only kinds 0 to 4 are left, all of them scalars, so arrays and objects
        // stop at depth 4 and the recursion ends.
        int kind = pick(depth > 4 ? 5 : 7);
        switch (kind) {
            case 0:
                return string();
            case 1:
                return number();
            case 2:
                return pick(2) ? "true" : "null";
            case 3:
                return "false";
            case 4:
                return number();
            case 5: {
                std::string s = "[" + space();
                // n and i are set once, for 0 to 3 elements; a comma goes before each element but
                // the first, so an undamaged array gets its commas right.
                for (int n = pick(4), i = 0; i < n; ++i)
                    s += (i ? "," + space() : "") + value(depth + 1) + space();
                return s + "]";
            }
            default: {
                // With only five spellings, repeated keys turn up often, and "a" and its escaped
                // form are one key in two spellings.
                static const char* keys[] = {"\"a\"", "\"b\"", "\"data\"", "\"\\u0061\"", "\"\""};
                std::string s = "{" + space();
                for (int n = pick(4), i = 0; i < n; ++i)
                    s += std::string(i ? "," : "") + space() + keys[pick(5)] + space() + ":" +
                         space() + value(depth + 1);
                return s + space() + "}";
            }
        }
    }
    std::mt19937 rng_;
};

TEST(JsonReader, AgreesWithNlohmannOnRandomTexts) {
    Gen gen(20261231);
    int refused = 0;
    for (int i = 0; i < 50000; ++i) {
        std::string text = gen.text();
        // Stops at the first disagreement and prints the text, which is enough to repeat it.
        ASSERT_EQ(disagreement(text), "") << "input: " << text;
        // nlohmann's verdict serves for both readers here, as the line before has shown that they
        // agree.
        refused += Json::parse(text, nullptr, false).is_discarded();
    }
    // Both kinds of outcome were exercised.
    EXPECT_GT(refused, 5000);
    // Between 5001 and 44999 of the 50000 texts have to be refused, so more than a tenth falls on
    // either side.
    EXPECT_LT(refused, 45000);
}

TEST(JsonReader, MemberTextIsTheValueAsWritten) {
    struct Case {
        std::string text, key;
        // nullopt: no such member at the top level, or the text is not an object.
        std::optional<std::string> want;
    };
    // Spacing, member order and escapes in the value stay as written, as in [2, 3]; the key,
    // however, is matched after its escapes are resolved. If it occurs twice, the last one counts.
    // Members of nested objects are not searched.
    const std::vector<Case> cases = {
        {R"({"event":"e","payload":{"z":1,"a":[2, 3],"m":"\u00e9"}})", "payload",
         R"({"z":1,"a":[2, 3],"m":"\u00e9"})"},
        {R"({ "payload" : 5 , "x":1})", "payload", "5"},
        {R"({"payload":1,"payload":{"b":2,"a":1}})", "payload", R"({"b":2,"a":1})"},
        {R"({"pay\u006coad":"x"})", "payload", R"("x")"},
        {R"({"payload":null})", "payload", "null"},
        {R"({"event":"e"})", "payload", std::nullopt},
        {R"({})", "payload", std::nullopt},
        {R"([{"payload":1}])", "payload", std::nullopt},
        {R"({"other":{"payload":1}})", "payload", std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = member_text(c.text, c.key);
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.text;
        if (got) {
            EXPECT_EQ(std::string(*got), *c.want) << c.text;
        }
    }
}

}  // namespace
