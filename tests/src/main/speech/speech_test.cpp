#include "src/main/speech/speech.hpp"

#include <gtest/gtest.h>

#include "src/main/speech/detail/speech.hpp"
#include "tests/support/env_guard.hpp"
#include "tests/support/files.hpp"
#include "tests/support/path_stubs.hpp"

namespace vn::speech {
namespace {
namespace fs = std::filesystem;
using Args = std::vector<std::string>;

TEST(TtsRate, Table) {
    struct Row {
        std::optional<double> rate;
        std::int32_t n;
    } rows[] = {{std::nullopt, 0}, {1.0, 0},     {1.5, 50},  {0.5, -50},  {2.0, 100},
                {7.0, 100},        {1e300, 100}, {0.1, -90}, {0.05, -90}, {0.0, -90},
                {-3.0, -90},       {1.25, 25},   {0.75, -25}};
    for (const auto& row : rows)
        EXPECT_EQ(tts_rate_number(row.rate), row.n) << (row.rate ? *row.rate : -999);
}

TEST(TtsLang, Table) {
    EXPECT_EQ(tts_lang_piece("fa-IR"), "fa");
    EXPECT_EQ(tts_lang_piece("en_US"), "en");
    EXPECT_EQ(tts_lang_piece("de"), "de");
    EXPECT_EQ(tts_lang_piece("PT-br"), "PT");
    EXPECT_EQ(tts_lang_piece(""), "");
    EXPECT_EQ(tts_lang_piece("-x"), "");
}

TEST(TtsText, CutCountsCharactersNotBytes) {
    std::string persian;
    for (int i = 0; i < 401; ++i) persian += "\xd8\xb3";  // U+0633, two bytes
    EXPECT_EQ(tts_cut_text(persian), persian.substr(0, 800));
    EXPECT_EQ(tts_cut_text(std::string(401, 'a')), std::string(400, 'a'));
    EXPECT_EQ(tts_cut_text("short"), "short");
}

class Speech : public ::testing::Test {
  protected:
    void SetUp() override {
        stubs_.add_which();
        stubs_.add("spd-say");
        env_.set("PATH", stubs_.path());
        reset_tts_probe_for_tests();
    }
    // The speak run is not waited for: wait for its record.
    std::vector<Args> spd_say_calls(std::size_t n) { return stubs_.wait_calls("spd-say", n); }

    test::TempDir root_{"vn-speech-test"};
    test::PathStubs stubs_{root_.path()};
    test::EnvGuard env_;
};

TEST_F(Speech, SpeakStopsThenSpeaksAfterTheMarker) {
    ASSERT_TRUE(tts_speak("-r 100 hello", "fa-IR", 1.5));
    auto calls = spd_say_calls(2);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], (Args{"-C"}));
    EXPECT_EQ(calls[1], (Args{"-r", "50", "-l", "fa", "--", "-r 100 hello"}));
    EXPECT_EQ(stubs_.calls("which"), (std::vector<Args>{{"spd-say"}}));
}

TEST_F(Speech, SpeakArgumentTable) {
    struct Row {
        std::string text;
        std::optional<std::string> lang;
        std::optional<double> rate;
        Args speak;
    } rows[] = {
        {"  hi  ", std::nullopt, std::nullopt, {"-r", "0", "--", "  hi  "}},
        {"hi", "", 0.5, {"-r", "-50", "-l", "", "--", "hi"}},
        {"hi", "-x", 9.0, {"-r", "100", "-l", "", "--", "hi"}},
        {"hi", "en_US", 0.0, {"-r", "-90", "-l", "en", "--", "hi"}},
        {std::string(401, 'x'), std::nullopt, 1.0, {"-r", "0", "--", std::string(400, 'x')}},
        {"\xe2\x80\x8b", std::nullopt, 1.0, {"-r", "0", "--", "\xe2\x80\x8b"}},  // zero width
    };
    std::size_t expected_calls = 0;
    for (const auto& row : rows) {
        ASSERT_TRUE(tts_speak(row.text, row.lang, row.rate));
        expected_calls += 2;
        auto calls = spd_say_calls(expected_calls);
        ASSERT_EQ(calls.size(), expected_calls);
        EXPECT_EQ(calls[expected_calls - 2], (Args{"-C"}));
        EXPECT_EQ(calls.back(), row.speak);
    }
}

TEST_F(Speech, BlankTextRunsNothingAfterTheProbe) {
    EXPECT_TRUE(tts_speak(" \n \r\n\t", "en", 1.0));
    EXPECT_TRUE(tts_speak("", std::nullopt, std::nullopt));
    EXPECT_TRUE(tts_speak("\xe3\x80\x80\xc2\xa0", std::nullopt, 1.0));  // ideographic, no-break
    EXPECT_EQ(stubs_.calls("which").size(), 3u);
    EXPECT_TRUE(stubs_.calls("spd-say").empty());
}

TEST_F(Speech, StopRunsTheStopRun) {
    tts_stop();
    EXPECT_EQ(stubs_.calls("spd-say"), (std::vector<Args>{{"-C"}}));
}

TEST_F(Speech, AvailabilityIsProbedOnceAndKept) {
    EXPECT_TRUE(tts_available());
    stubs_.remove("spd-say");
    EXPECT_TRUE(tts_available());
    EXPECT_EQ(stubs_.calls("which").size(), 1u);
    auto spoken = tts_speak("hi", std::nullopt, std::nullopt);
    ASSERT_FALSE(spoken);
    EXPECT_EQ(spoken.error(), "no tts backend");
    tts_stop();
    EXPECT_EQ(stubs_.calls("which").size(), 3u);  // speak and stop probe afresh
}

TEST_F(Speech, WithoutSpdSayEverythingIsQuiet) {
    stubs_.remove("spd-say");
    EXPECT_FALSE(tts_available());
    EXPECT_EQ(tts_speak("", std::nullopt, std::nullopt).error(), "no tts backend");
    tts_stop();
    EXPECT_EQ(stubs_.calls("which").size(), 3u);
}

TEST_F(Speech, WithoutWhichEverythingIsQuiet) {
    stubs_.remove("which");
    EXPECT_FALSE(tts_available());
    EXPECT_EQ(tts_speak("hi", "en", 1.0).error(), "no tts backend");
    tts_stop();
    EXPECT_TRUE(stubs_.calls("spd-say").empty());
}

TEST_F(Speech, SpdSayThatCannotStartIsTheSystemsText) {
    // Found by "which" but not runnable.
    stubs_.remove("spd-say");
    test::write_file(fs::path(stubs_.path()) / "spd-say", "#!/nonexistent/interpreter\n");
    fs::permissions(fs::path(stubs_.path()) / "spd-say", fs::perms::owner_all);
    auto spoken = tts_speak("hi", std::nullopt, std::nullopt);
    ASSERT_FALSE(spoken);
    EXPECT_EQ(spoken.error(), "No such file or directory");
}

}  // namespace
}  // namespace vn::speech
