/*
 * Checks three start-up decisions: which address the program opens, which language its window
 * title takes, and which WebKit variables it sets for itself. The first depends only on the
 * argument words and is checked from a table. The other two work on the process environment, so
 * their tests hold an EnvGuard and put every variable they rely on in place before calling.
 */
#include "src/main/start.hpp"

#include <gtest/gtest.h>

#include "config/settings.hpp"
#include "tests/support/env_guard.hpp"

namespace vn::app {
namespace {

const std::string kPanel(config::PANEL_ADDRESS);

TEST(ChooseStartAddress, KeepsAnAcceptedWordExactlyAsTyped) {
    struct Case {
        std::vector<std::string> words;
        std::string expected;
    };
    // The first word is the program's own name, so a row holding only "prog" means no argument was
    // given.
    const std::vector<Case> cases = {
        {{"prog"}, kPanel},
        {{"prog", "https://app.velunor.io/app/other?x=1#frag"},
         "https://app.velunor.io/app/other?x=1#frag"},
        {{"prog", "https://app.velunor.io:8443/"}, "https://app.velunor.io:8443/"},
        {{"prog", "https://user:pw@app.velunor.io"}, "https://user:pw@app.velunor.io"},
        {{"prog", "HTTPS://APP.VELUNOR.IO/App"}, "HTTPS://APP.VELUNOR.IO/App"},
        {{"prog", "  https://app.velunor.io/x  "}, "  https://app.velunor.io/x  "},
        {{"prog", "https://app.velunor.io/a b"}, "https://app.velunor.io/a b"},
        // refused: another scheme, host, a relative address, a plain word
        {{"prog", "http://app.velunor.io/app/tembril"}, kPanel},
        {{"prog", "https://www.velunor.io/app/tembril"}, kPanel},
        {{"prog", "https://app.velunor.io.evil.test/"}, kPanel},
        {{"prog", "https://evil.test/?https://app.velunor.io"}, kPanel},
        {{"prog", "https://app.velunor.io@evil.test/"}, kPanel},
        {{"prog", "/app/tembril"}, kPanel},
        {{"prog", "tembril"}, kPanel},
        {{"prog", ""}, kPanel},
        {{"prog", "--VELUNOR-SIGNIN-STATE"}, kPanel},
        // only the first argument counts
        {{"prog", "word", "https://app.velunor.io/x"}, kPanel},
        {{"prog", "https://app.velunor.io/x", "https://evil.test/"}, "https://app.velunor.io/x"},
    };
    for (const auto& c : cases) {
        // The first row has no second word, so the size is tested before words[1] is read.
        EXPECT_EQ(choose_start_address(c.words), c.expected)
            << (c.words.size() > 1 ? c.words[1] : "(none)");
    }
}

// LC_ALL is asked first, then LC_MESSAGES, then LANG.
TEST(WindowTitle, FollowsTheFirstSetLocaleVariable) {
    test::EnvGuard guard;
    struct Case {
        std::optional<std::string> lc_all, lc_messages, lang;
        std::uint16_t id;
        std::string_view title;
    };
    // The language code must match as a whole: "faroese" begins with "fa" but gets 0. An encoding
    // or an @ suffix is ignored.
    const Case cases[] = {
        {"fa_IR.UTF-8", std::nullopt, std::nullopt, 0x0429, kTitlePersian},
        {"", "fa", "en_US.UTF-8", 0x0429, kTitlePersian},  // an empty LC_ALL counts as unset
        {"en_US.UTF-8", "fa_IR", "fa_IR", 0x0409, kTitleEnglish},
        {std::nullopt, std::nullopt, "fa_IR.UTF-8@latin", 0x0429, kTitlePersian},
        {std::nullopt, std::nullopt, "ar_EG.UTF-8", 0x0401, kTitleEnglish},
        {std::nullopt, std::nullopt, "prs_AF", 0x048c, kTitleEnglish},
        {std::nullopt, std::nullopt, "C.UTF-8", 0, kTitleEnglish},
        {std::nullopt, std::nullopt, "faroese", 0, kTitleEnglish},
        {std::nullopt, std::nullopt, std::nullopt, 0, kTitleEnglish},
    };
    // All three variables are set on each pass, absent ones included, so no value carries over
    // from the row before.
    for (const auto& c : cases) {
        guard.set("LC_ALL", c.lc_all);
        guard.set("LC_MESSAGES", c.lc_messages);
        guard.set("LANG", c.lang);
        EXPECT_EQ(ui_language_id(), c.id) << c.lang.value_or("-");
        EXPECT_EQ(window_title(), c.title) << c.lang.value_or("-");
    }
    // Only the primary language counts.
    EXPECT_EQ(title_for_language(0x0829), kTitlePersian);
    // The low ten bits hold the primary language: 0x0829 and 0x8429 both reduce to 0x029, as
    // 0x0429 does.
    EXPECT_EQ(title_for_language(0x0429 | 0x8000), kTitlePersian);
    // This reduces to 0x001, the same primary language as the 0x0401 of ar_EG, so the title is
    // English.
    EXPECT_EQ(title_for_language(0x0c01), kTitleEnglish);
}

TEST(WebkitEnvironment, SetsOnlyAbsentVariables) {
    test::EnvGuard guard({"WEBKIT_DISABLE_DMABUF_RENDERER", "WEBKIT_DISABLE_COMPOSITING_MODE"});
    ::unsetenv("WEBKIT_DISABLE_DMABUF_RENDERER");
    ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "0", 1);
    EXPECT_EQ(prepare_webkit_environment(), std::nullopt);
    EXPECT_STREQ(std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER"), "1");
    // A value already present wins, even "0"; only the absent variable became "1".
    EXPECT_STREQ(std::getenv("WEBKIT_DISABLE_COMPOSITING_MODE"), "0");

    ::setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "", 1);
    ::unsetenv("WEBKIT_DISABLE_COMPOSITING_MODE");
    EXPECT_EQ(prepare_webkit_environment(), std::nullopt);
    // Here an empty value counts as present and is kept, unlike an empty LC_ALL in the locale
    // lookup.
    EXPECT_STREQ(std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER"), "");
    EXPECT_STREQ(std::getenv("WEBKIT_DISABLE_COMPOSITING_MODE"), "1");
}

}  // namespace
}  // namespace vn::app
