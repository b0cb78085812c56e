#include "src/main/page/page_scripts.hpp"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <string>

#include "config/settings.hpp"
#include "tests/src/main/page/node_runner.hpp"

namespace vn::page {
namespace {

using namespace std::string_literals;

std::string utf8(char32_t c) {
    std::string s;
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += static_cast<char>(0xE0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (c >> 18));
        s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
}

struct LiteralCase {
    const char* what;
    std::string value;
    std::string literal;
};

TEST(ScriptStringLiteral, HardCharacters) {
    const std::string panel(config::PANEL_ADDRESS);
    const LiteralCase cases[] = {
        {"empty", "", R"("")"},
        {"panel address", panel, "\"" + panel + "\""},
        {"language code", "fa", R"("fa")"},
        {"double quote", "a\"b", R"("a\"b")"},
        {"backslash", "a\\b", R"("a\\b")"},
        {"backslash before u", "\\u{41}", R"("\\u{41}")"},
        {"single quote and backtick", "'`${x}'", R"("'`${x}'")"},
        {"tab cr lf", "\t\r\n", R"("\t\r\n")"},
        {"nul", "a\0b"s, R"("a\0b")"},
        {"nul before a digit",
         "\0"s
         "1",
         R"("\u{0}1")"},
        {"nul before eight",
         "\0"s
         "8",
         R"("\u{0}8")"},
        {"other C0 controls and DEL", "\x01\x1f\x7f", R"("\u{1}\u{1f}\u{7f}")"},
        {"C1 control", utf8(0x85), R"("\u{85}")"},
        {"no-break space", "x" + utf8(0xA0) + "y", R"("x\u{a0}y")"},
        {"ideographic space", utf8(0x3000), R"("\u{3000}")"},
        {"plain space", "a b", R"("a b")"},
        {"line and paragraph separators", utf8(0x2028) + utf8(0x2029), R"("\u{2028}\u{2029}")"},
        {"format characters", utf8(0x200B) + utf8(0x200D) + utf8(0xFEFF) + utf8(0xAD),
         R"("\u{200b}\u{200d}\u{feff}\u{ad}")"},
        {"combining acute", "e" + utf8(0x301), R"("e\u{301}")"},
        {"persian kasra", "\u06a9\u062f" + utf8(0x650), "\"\u06a9\u062f\\u{650}\""},
        {"zero-width non-joiner", utf8(0x200C), R"("\u{200c}")"},
        {"private use", utf8(0xE000) + utf8(0xF0000), R"("\u{e000}\u{f0000}")"},
        {"unassigned", utf8(0x378), R"("\u{378}")"},
        {"noncharacter", utf8(0x10FFFF), R"("\u{10ffff}")"},
        {"emoji", utf8(0x1F4E1), "\"" + utf8(0x1F4E1) + "\""},
        {"emoji with variation selector", utf8(0x1F44D) + utf8(0xFE0F),
         "\"" + utf8(0x1F44D) + "\\u{fe0f}\""},
        {"persian title", "\u0627\u0648\u0631\u0644\u0627\u0646\u062a\u0627",
         "\"\u0627\u0648\u0631\u0644\u0627\u0646\u062a\u0627\""},
        {"replacement character itself", utf8(0xFFFD), "\"" + utf8(0xFFFD) + "\""},
        {"script end tag stays", "</script>", R"("</script>")"},
        {"invalid byte",
         "a\xff"
         "b",
         R"("a\u{fffd}b")"},
        {"encoded lone surrogate", "\xed\xa0\x80", R"("\u{fffd}\u{fffd}\u{fffd}")"},
        {"overlong slash", "\xc0\xaf", R"("\u{fffd}\u{fffd}")"},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", R"("\u{fffd}\u{fffd}\u{fffd}\u{fffd}")"},
        {"truncated sequence", "\xe2\x82", R"("\u{fffd}\u{fffd}")"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(script_string_literal(c.value), c.literal) << c.what;
    }
}

// Every code point (and a few sequences) evaluated by a real JavaScript engine, in strict and
// sloppy code: the literal must give back exactly the value. The escape decisions are checked
// against the engine's own Unicode property tables as a second source.
TEST(ScriptStringLiteral, EvaluatesToTheValueForEveryCodePoint) {
    if (!test::node_available()) GTEST_SKIP() << "node is not installed";
    std::string literals = "[\n";
    std::string decisions;
    decisions.reserve(0x110000);
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        const std::string value = utf8(c);
        const std::string lit = script_string_literal(value);
        literals += lit;
        literals += ",\n";
        const bool escaped = lit != "\"" + value + "\"";
        // 0 written as is, 1 escaped, 2 escaped and unassigned here, 3 escaped as Grapheme_Extend
        // only (a property that Unicode versions revise)
        char d = '0';
        if (escaped) {
            const auto cp = static_cast<UChar32>(c);
            const auto type = u_charType(cp);
            const bool by_category = type == U_CONTROL_CHAR || type == U_FORMAT_CHAR ||
                                     type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR ||
                                     type == U_SPACE_SEPARATOR || type == U_PRIVATE_USE_CHAR ||
                                     c == 0 || c == '\t' || c == '\n' || c == '\r' || c == '"' ||
                                     c == '\\';
            d = type == U_UNASSIGNED ? '2' : by_category ? '1' : '3';
        }
        decisions += d;
    }
    literals += "]";
    std::string extras = "[\n";
    for (const std::string& v :
         {"\0"s
          "1",
          "\0"s
          "0",
          "\0"s
          "9",
          "\0\0"s, "\\\"\\"s, "a\r\nb"s, "\\0"s, "\\x41"s, "<!--<script>"s}) {
        extras += script_string_literal(v) + ",\n";
    }
    extras += "]";

    const auto dir = test::scratch_dir("literal-all");
    test::write_file(dir / "literals.js", literals);
    test::write_file(dir / "decisions.txt", decisions);
    test::write_file(dir / "extras.js", extras);
    UVersionInfo version;
    u_getUnicodeVersion(version);
    test::write_file(dir / "unicode-version.txt",
                     std::to_string(version[0]) + "." + std::to_string(version[1]));
    const auto run = test::run_node(test::test_source("literal_check.js"), {dir.string()});
    EXPECT_EQ(run.exit_code, 0) << run.output;
}

TEST(InitScripts, MainWindowPieces) {
    const std::string bridge = "/*bridge*/";
    EXPECT_EQ(
        main_window_init_script(config::PANEL_ADDRESS, "fa", bridge),
        "window.__VN_PANEL_URL=\"https://app.velunor.io/app/tembril?standalone=1&sv=1.0.0.14\";"
        "\nwindow.__VN_BOOT_LANG=\"fa\";\n/*bridge*/");
    EXPECT_EQ(
        main_window_init_script("https://a/\"x", "", bridge),
        "window.__VN_PANEL_URL=\"https://a/\\\"x\";\nwindow.__VN_BOOT_LANG=\"\";\n/*bridge*/");
}

TEST(InitScripts, PanelWindowHasNoBootLanguage) {
    const std::string& bridge = desktop_bridge_script();
    const std::string script = panel_window_init_script(config::PANEL_ADDRESS, bridge);
    EXPECT_EQ(script,
              "window.__VN_PANEL_URL=\"" + std::string(config::PANEL_ADDRESS) + "\";\n" + bridge);
    EXPECT_EQ(script.find("__VN_BOOT_LANG"), std::string::npos);
}

TEST(DesktopBridgeScript, CarriesThePlatformDomainAndIsValidUtf8) {
    const std::string& bridge = desktop_bridge_script();
    EXPECT_EQ(bridge.find("@PLATFORM_DOMAIN@"), std::string::npos);
    EXPECT_NE(
        bridge.find("var PLATFORM_DOMAIN = \"" + std::string(config::platform_domain) + "\";"),
        std::string::npos);
    EXPECT_EQ(&bridge, &desktop_bridge_script());
    // The shell hands the text to the engine as UTF-8: it must survive the literal rule unchanged
    // apart from its quotes, backslashes and line breaks, i.e. hold no invalid byte.
    EXPECT_EQ(script_string_literal(bridge).find("\\u{fffd}"), std::string::npos);
}

// The real scripts under node with a mock window: the bridge's messages, origins and probe, and
// the launcher guard's address table, bounce record and fallback.
TEST(DesktopBridgeScript, BehaviourUnderNode) {
    if (!test::node_available()) GTEST_SKIP() << "node is not installed";
    const auto dir = test::scratch_dir("bridge-node");
    test::write_file(dir / "bridge.js", desktop_bridge_script());
    test::write_file(dir / "main-init.js",
                     main_window_init_script("https://app.velunor.io/app/tembril?a=1&b=\"'<x>",
                                             "ar", desktop_bridge_script()));
    test::write_file(dir / "panel-init.js",
                     panel_window_init_script(config::PANEL_ADDRESS, desktop_bridge_script()));
    const auto run = test::run_node(test::test_source("bridge_test.js"),
                                    {dir.string(), std::string(config::PANEL_ADDRESS)});
    EXPECT_EQ(run.exit_code, 0) << run.output;
}

}  // namespace
}  // namespace vn::page
