/*
 * Checks how the arguments of page commands are read from JSON into typed values. An ArgReader
 * wraps the command name and the arguments, and one read function per command takes its keys in a
 * fixed order and stops at the first failure. The error texts are compared whole, because they are
 * the answers a page receives.
 */
#include "src/main/command_args.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace vn::app {
namespace {

using nlohmann::json;
using shell::ArgReader;

std::string invalid(std::string_view key, std::string_view cmd, std::string_view reason) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(cmd) +
           "`: " + std::string(reason);
}

TEST(CommandArgs, FirstFailureInReadingOrderWins) {
    // Both keys are at fault: text is missing and rate has the wrong type. The missing text is
    // reported, since it is read first.
    json args = json::parse(R"({"rate":"fast"})");
    auto got = read_tts_speak_args(ArgReader("tts_speak", args, false));
    EXPECT_EQ(got.error(),
              invalid("text", "tts_speak", "command tts_speak missing required key text"));

    // Here width is reported although label is wrong as well, so width is read before label.
    json later = json::parse(R"({"url":"https://x/","label":5,"width":"wide"})");
    auto open = read_open_window_args(ArgReader("velunor_open_window", later, false));
    EXPECT_EQ(open.error(), invalid("width", "velunor_open_window",
                                    "invalid type: string \"wide\", expected f64"));

    // A null for an optional key reads the same as leaving the key out.
    json ok = json::parse(R"({"text":"hi","lang":null,"rate":1.25})");
    auto speak = read_tts_speak_args(ArgReader("tts_speak", ok, false));
    ASSERT_TRUE(speak.has_value());
    EXPECT_EQ(speak->text, "hi");
    EXPECT_EQ(speak->lang, std::nullopt);
    EXPECT_EQ(speak->rate, 1.25);
}

TEST(CommandArgs, UpdateBeginRefusesBadTotalsAndReadsAbsentAsNone) {
    // The total must be a whole number of zero or more, given as a JSON number; the string "10" is
    // not converted.
    for (const char* total : {"-1", "1.5", "\"10\""}) {
        json args = json::parse(std::string(R"({"filename":"a.deb","total":)") + total + "}");
        auto got = read_update_begin_args(ArgReader("velunor_update_begin", args, false));
        ASSERT_FALSE(got.has_value()) << total;
        EXPECT_TRUE(got.error().starts_with("invalid args `total`")) << got.error();
    }
    json args = json::parse(R"({"filename":"a.deb"})");
    auto got = read_update_begin_args(ArgReader("velunor_update_begin", args, false));
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->total, std::nullopt);
}

}  // namespace
}  // namespace vn::app
