/*
 * Feeds ArgReader parsed call arguments and checks both the values it hands out and the exact
 * wording of its errors. Each reader is built from a command name, the arguments and a flag for a
 * bytes payload; the accessors then look up one key at a time. The required accessor fails on an
 * absent key or null, while the optional ones return an empty optional for both.
 */
#include "platform/shell/args.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace vn::shell {
namespace {

using nlohmann::json;

// Builds the common frame of the messages: invalid("n", "c", "why") gives "invalid args `n` for
// command `c`: why".
std::string invalid(std::string_view key, std::string_view cmd, std::string_view reason) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(cmd) +
           "`: " + std::string(reason);
}

TEST(ArgReader, TextIsRequiredAndMustBeAString) {
    json args = json::parse(R"({"text":"hi","n":5,"z":null})");
    ArgReader r("tts_speak", args, false);
    EXPECT_EQ(r.text("text"), "hi");
    EXPECT_EQ(r.text("missing").error(),
              invalid("missing", "tts_speak", "command tts_speak missing required key missing"));
    EXPECT_EQ(r.text("n").error(),
              invalid("n", "tts_speak", "invalid type: integer `5`, expected a string"));
    EXPECT_EQ(r.text("z").error(),
              invalid("z", "tts_speak", "invalid type: null, expected a string"));
}

TEST(ArgReader, OptionalTextAndNumber) {
    json args = json::parse(R"({"s":"x","n":null,"f":1.5,"i":-3,"b":true,"a":[1]})");
    ArgReader r("c", args, false);
    EXPECT_EQ(r.optional_text("s").value(), "x");
    EXPECT_EQ(r.optional_text("n").value(), std::nullopt);
    EXPECT_EQ(r.optional_text("absent").value(), std::nullopt);
    EXPECT_EQ(r.optional_text("b").error(),
              invalid("b", "c", "invalid type: boolean `true`, expected a string"));
    EXPECT_EQ(r.optional_number("f").value(), 1.5);
    // An integer is accepted for a number and comes out as a double, -3 as -3.0.
    EXPECT_EQ(r.optional_number("i").value(), -3.0);
    EXPECT_EQ(r.optional_number("n").value(), std::nullopt);
    EXPECT_EQ(r.optional_number("s").error(),
              invalid("s", "c", "invalid type: string \"x\", expected f64"));
    EXPECT_EQ(r.optional_number("a").error(),
              invalid("a", "c", "invalid type: sequence, expected f64"));
}

// The count is judged by how the page wrote it, not by its value.
TEST(ArgReader, OptionalCountTakesOnlyPlainNonNegativeIntegers) {
    struct Case {
        const char* written;
        std::optional<std::uint64_t> value;  // nullopt: argument error
    };
    const Case cases[] = {
        {"0", 0},
        {"10", 10},
        {"18446744073709551615", UINT64_MAX},
        {"18446744073709551616", std::nullopt},
        {"-1", std::nullopt},
        {"-0", std::nullopt},
        {"1.5", std::nullopt},
        {"1.0", std::nullopt},
        {"1e3", std::nullopt},
        {"\"10\"", std::nullopt},
        {"true", std::nullopt},
        {"{}", std::nullopt},
    };
    for (const auto& c : cases) {
        // The text is spliced in unquoted, so the parser sees the spelling itself: 1.0 and 1e3
        // become floats despite their whole values, and 18446744073709551616, one above
        // UINT64_MAX, no longer fits an integer.
        json args = json::parse(std::string(R"({"total":)") + c.written + "}");
        auto got = ArgReader("velunor_update_begin", args, false).optional_count("total");
        if (c.value) {
            ASSERT_TRUE(got.has_value()) << c.written << ": " << got.error();
            // The first star opens the result, the second the optional inside it.
            EXPECT_EQ(**got, *c.value) << c.written;
        } else {
            ASSERT_FALSE(got.has_value()) << c.written;
            EXPECT_TRUE(got.error().starts_with(
                "invalid args `total` for command `velunor_update_begin`: "))
                << got.error();
        }
    }
    json none = json::parse(R"({"total":null})");
    EXPECT_EQ(ArgReader("c", none, false).optional_count("total").value(), std::nullopt);
    EXPECT_EQ(ArgReader("c", json::object(), false).optional_count("total").value(), std::nullopt);
}

TEST(ArgReader, BytesPayloadFailsEveryKeyEvenOptionalOnes) {
    json ignored = json::parse(R"({"text":"hi"})");
    // The arguments do hold "text", yet the flag overrides them and makes the lookups fail.
    ArgReader r("tts_speak", ignored, true);
    const std::string reason =
        "command tts_speak expected a value for key text but the IPC call used a bytes payload";
    EXPECT_EQ(r.text("text").error(), invalid("text", "tts_speak", reason));
    // Absence is normally fine for these keys; here it is an error, not an empty optional.
    EXPECT_FALSE(r.optional_text("lang").has_value());
    EXPECT_FALSE(r.optional_number("rate").has_value());
    EXPECT_FALSE(r.optional_count("total").has_value());
}

TEST(ArgReader, JsonArrayMeansEveryKeyIsAbsent) {
    // The array even contains the string "text", but an array has no keys, so the lookups behave
    // as on an empty object.
    json args = json::parse(R"(["text","hi"])");
    ArgReader r("tts_speak", args, false);
    EXPECT_EQ(r.text("text").error(),
              invalid("text", "tts_speak", "command tts_speak missing required key text"));
    EXPECT_EQ(r.optional_text("lang").value(), std::nullopt);
}

}  // namespace
}  // namespace vn::shell
