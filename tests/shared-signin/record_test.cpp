/*
 * Checks the rules of the shared sign-in record from three sides: the characters a token may hold,
 * the construction of a record from a user id and a token, and its JSON text. Records are built
 * with shared_record_new or shared_record_new_at, written with shared_record_to_json and read back
 * with parse_shared_record. The reader is tested much harder than the writer, since it must take
 * several spellings of one record and refuse near misses. The tests touch no store and no files,
 * and share just the two constants below.
 */
#include <gtest/gtest.h>

#include <string>

#include "shared-signin/src/store/shared_record.hpp"

namespace vn::signin {
namespace {

// Sixteen characters is the shortest token accepted; the 15-character case further down is
// refused.
const std::string kToken16 = "abcdefghijklmnop";
// The seven marks a token may hold besides ASCII letters and digits.
const std::string kMarks = "+-./=_~";

TEST(TokenHasBadChar, AcceptsTheSetAndRefusesAnythingElse) {
    // An empty token has no bad character. Its length is judged separately, by shared_record_new.
    EXPECT_FALSE(token_has_bad_char(""));
    EXPECT_FALSE(token_has_bad_char("AZaz09" + kMarks));
    // The NUL is built with a count because the literal "\0" would convert to an empty string and
    // test nothing.
    const std::string bads[] = {" ", ",",   "\x80", "\xC3\xA9", "\"", "\\", std::string(1, '\0'),
                                "%", "\x7F"};
    for (const std::string& bad : bads) {
        // The bad character comes after three good ones, so a check of the first character alone
        // would not pass.
        EXPECT_TRUE(token_has_bad_char("abc" + bad)) << bad;
    }
}

// A user id has 1 to 64 characters from ASCII letters, digits, '-' and '_'; a token has 16 to
// 4096. The cases sit on both sides of each limit: 64 and 65, 15 and 16, 4096 and 4097.
TEST(SharedRecordNew, RulesOnUserIdAndToken) {
    struct Case {
        std::string user_id;
        std::string token;
        bool ok;
    } cases[] = {
        {"u", kToken16, true},
        {std::string(64, 'a'), kToken16, true},
        {std::string(65, 'a'), kToken16, false},
        {"", kToken16, false},
        {"a.b", kToken16, false},
        {"\xC3\xA9", kToken16, false},
        {"A-z_9", kToken16, true},
        {" u", kToken16, false},
        {"u", std::string(15, 'a'), false},
        {"u", std::string(4096, 'a'), true},
        {"u", std::string(4097, 'a'), false},
        {"u", kToken16 + kMarks, true},
        {"u", kToken16 + " ", false},
        {"u", kToken16 + ",", false},
        {"u", kToken16 + "\xFF", false},
    };
    for (const auto& c : cases) {
        const auto r = shared_record_new(c.user_id, c.token);
        EXPECT_EQ(r.has_value(), c.ok) << c.user_id << " / " << c.token.size();
        if (r) {
            EXPECT_EQ(r->v, 1);
            EXPECT_EQ(r->user_id, c.user_id);
            EXPECT_EQ(r->refresh_token, c.token);
            // updated_at is in milliseconds. A clock read in seconds, about 1.7 billion, would
            // fail here.
            EXPECT_GT(r->updated_at, 1'600'000'000'000);
        }
    }
}

TEST(SharedRecordText, ExactFormAndRoundTrip) {
    // shared_record_new_at takes the time from its caller, which makes the exact text below
    // predictable. A negative time is kept as it is.
    const auto r = shared_record_new_at("user-1", kToken16 + kMarks, -42);
    ASSERT_TRUE(r);
    const std::string text = shared_record_to_json(*r);
    EXPECT_EQ(text, R"({"v":1,"user_id":"user-1","refresh_token":"abcdefghijklmnop+-./=_~",)"
                    R"("updated_at":-42})");
    // r is known to hold a record by now, so equality cannot come from two failures.
    EXPECT_EQ(parse_shared_record(text), r);

    const auto now = shared_record_new("u", kToken16);
    ASSERT_TRUE(now);
    EXPECT_EQ(parse_shared_record(shared_record_to_json(*now)), now);
}

// Accepted are an object with its keys in any order, with unknown keys ignored, and an array of
// version, user id, token and an optional time. JSON whitespace may surround either form, but a
// byte order mark, a trailing comma or anything after the value is refused, and so is a repeated
// known key.
TEST(ParseSharedRecord, StrictReader) {
    const std::string t = kToken16;
    struct Case {
        // Two inputs need care. Version 257 would become 1 if it were cut to one byte, so it must
        // be refused before any narrowing. The text ending in a NUL and an x is built with an
        // explicit length of 4; without it the string would stop at the NUL and be a valid record.
        std::string text;
        bool ok;
        // A record without a time reads as 0, hence the default. The time must be an integer
        // within 64 bits: -0 reads as 0, -0.0 and 1e3 are refused, and 9223372036854775808 is one
        // too large.
        std::int64_t updated_at = 0;
    } cases[] = {
        {R"({"v":1,"user_id":"u","refresh_token":")" + t + R"(","updated_at":5})", true, 5},
        {R"({"v":1,"user_id":"u","refresh_token":")" + t + R"("})", true, 0},
        {R"({"refresh_token":")" + t + R"(","updated_at":7,"user_id":"u","v":1})", true, 7},
        {R"({"x":[1,{"y":null}],"v":1,"user_id":"u","z":{"a":[]},"refresh_token":")" + t +
             R"(","w":-1.5e3})",
         true},
        {R"({"v":1,"user_id":"\u0075","refresh_token":")" + t + R"("})", true},
        {" \t\r\n"
         R"({"v":1,"user_id":"u","refresh_token":")" +
             t + "\"}\n \t\r",
         true},
        {R"([1,"u",")" + t + R"("])", true},
        {R"([1,"u",")" + t + R"(",-9223372036854775808])", true, INT64_MIN},
        {R"({"v":1,"user_id":"u","refresh_token":")" + t + R"(","updated_at":-0})", true, 0},
        {R"([1,"u",")" + t + R"(",-0])", true, 0},
        {R"({"v":1,"user_id":"u","refresh_token":")" + t + R"(","updated_at":-0.0})", false},
        {R"({"v":1,"user_id":"u","refresh_token":")" + t + R"(","updated_at":9223372036854775807})",
         true, INT64_MAX},
        // Breaches.
        {R"({"v":2,"user_id":"u","refresh_token":")" + t + R"("})", false},
        {R"({"v":1.0,"user_id":"u","refresh_token":")" + t + R"("})", false},
        {R"({"v":1e0,"user_id":"u","refresh_token":")" + t + R"("})", false},
        {R"({"v":-1,"user_id":"u","refresh_token":")" + t + R"("})", false},
        {R"({"v":257,"user_id":"u","refresh_token":")" + t + R"("})", false},
        {R"({"v":"1","user_id":"u","refresh_token":")" + t + R"("})", false},
        {R"({"v":1,"user_id":"u","user_id":"u","refresh_token":")" + t + R"("})", false},
        {R"({"v":1,"v":1,"user_id":"u","refresh_token":")" + t + R"("})", false},
        {R"({"v":1,"user_id":"u","refresh_token":")" + t + R"(","updated_at":1,"updated_at":1})",
         false},
        {R"({"v":1,"refresh_token":")" + t + R"("})", false},
        {R"({"v":1,"user_id":"u"})", false},
        {R"({"user_id":"u","refresh_token":")" + t + R"("})", false},
        {R"({"v":1,"user_id":7,"refresh_token":")" + t + R"("})", false},
        {R"({"v":1,"user_id":["u"],"refresh_token":")" + t + R"("})", false},
        {R"({"v":1,"user_id":"u","refresh_token":")" + t + R"(","updated_at":null})", false},
        {R"({"v":1,"user_id":"u","refresh_token":")" + t + R"(","updated_at":1.5})", false},
        {R"({"v":1,"user_id":"u","refresh_token":")" + t + R"(","updated_at":1e3})", false},
        {R"({"v":1,"user_id":"u","refresh_token":")" + t + R"(","updated_at":9223372036854775808})",
         false},
        {R"({"v":1,"user_id":"u","refresh_token":")" + t +
             R"(","updated_at":-9223372036854775809})",
         false},
        {R"({"v":1,"user_id":"u","refresh_token":")" + t + R"(","updated_at":"5"})", false},
        {R"({"v":1,"user_id":"u","refresh_token":")" + t + R"(",})", false},
        {R"({"v":1,"user_id":"u","refresh_token":")" + t + R"("},)", false},
        {R"({"v":1,"user_id":"u","refresh_token":")" + t + R"("} {})", false},
        {R"({"v":1,"user_id":"u","refresh_token":")" + t + R"("}x)", false},
        {R"({"v":1,"user_id":"u","refresh_token":")" + t + std::string("\"}\0x", 4), false},
        {"\xEF\xBB\xBF"
         R"({"v":1,"user_id":"u","refresh_token":")" +
             t + R"("})",
         false},
        {R"({"v":1,"user_id":"u","refresh_token":"short"})", false},
        {R"({"v":1,"user_id":"u.v","refresh_token":")" + t + R"("})", false},
        {R"({"v":1,"user_id":"u","refresh_token":")" + t + R"( "})", false},
        {R"([1,"u"])", false},
        {R"([1,"u",")" + t + R"(",1,2])", false},
        {R"([1,"u",")" + t + R"(",null])", false},
        {R"([[1],"u",")" + t + R"("])", false},
        {R"(["u",1,")" + t + R"("])", false},
        {R"("text")", false},
        {"1", false},
        {"null", false},
        {"", false},
        {"{", false},
        {"[]", false},
        {"{}", false},
    };
    for (const auto& c : cases) {
        const auto r = parse_shared_record(c.text);
        EXPECT_EQ(r.has_value(), c.ok) << c.text;
        // A breach that is wrongly accepted has already failed above, so its fields are not
        // compared. The accepted cases all spell user "u" and the same token, which leaves the
        // time as the one value that varies.
        if (r && c.ok) {
            EXPECT_EQ(r->user_id, "u");
            EXPECT_EQ(r->refresh_token, t);
            EXPECT_EQ(r->updated_at, c.updated_at) << c.text;
        }
    }
}

}  // namespace
}  // namespace vn::signin
