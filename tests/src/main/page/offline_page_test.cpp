/*
 * Checks the HTML text built from a title, a retry address and a status number. Small pieces are
 * cut out with between and compared, and one whole page is compared with a stored file. The last
 * test also takes the script out of the page and, where node is present, evaluates it there.
 */
#include "src/main/page/offline_page.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "config/settings.hpp"
#include "tests/src/main/page/node_runner.hpp"

namespace vn::page {
namespace {

// Returns the text between the first from and the next to after it. A missing marker gives a
// "<missing ...>" text, so the failed comparison names it.
std::string between(const std::string& s, const std::string& from, const std::string& to) {
    const auto a = s.find(from);
    if (a == std::string::npos) return "<missing " + from + ">";
    const auto b = s.find(to, a + from.size());
    if (b == std::string::npos) return "<missing " + to + ">";
    return s.substr(a + from.size(), b - a - from.size());
}

TEST(HtmlText, EscapesTheFourCharacters) {
    EXPECT_EQ(html_text("a&b<c>d\"e'f"), "a&amp;b&lt;c&gt;d&quot;e'f");
    // The input is taken as plain text, so an entity already in it is escaped again and shows as
    // typed.
    EXPECT_EQ(html_text("&lt;"), "&amp;lt;");
    EXPECT_EQ(html_text("\u0627\u0648\u0631\u0644\u0627\u0646\u062a\u0627"),
              "\u0627\u0648\u0631\u0644\u0627\u0646\u062a\u0627");
}

// The page's bytes are its design (texts, style, layout, script); the file is the reference.
TEST(OfflinePage, IsTheReferencePageByteForByte) {
    // These arguments must match those the stored page was made with; a change to the page's
    // design needs the stored file changed too.
    const std::string page = offline_page_html({"Orlanta", std::string(config::PANEL_ADDRESS)}, 6);
    const auto golden = test::test_source("golden/offline_page.html");
    ASSERT_TRUE(std::filesystem::is_regular_file(golden));
    EXPECT_EQ(page, test::read_file(golden));
}

TEST(OfflinePage, ErrorLineCarriesTheStatusAsADecimalNumber) {
    EXPECT_EQ(between(offline_page_html({"t", "u"}, 12), "<small>", "</small>"),
              "کدِ خطا · error 12");
    // The lowest 32-bit int, written as a subtraction because 2147483648 does not fit an int.
    EXPECT_EQ(between(offline_page_html({"t", "u"}, -2147483647 - 1), "<small>", "</small>"),
              "کدِ خطا · error -2147483648");
    EXPECT_EQ(between(offline_page_html({"t", "u"}, 0), "<small>", "</small>"), "کدِ خطا · error 0");
}

TEST(OfflinePage, TitleIsHtmlText) {
    const std::string page = offline_page_html({"a\"b<i>&c'", "u"}, 6);
    EXPECT_EQ(between(page, "<title>", "</title>"), "a&quot;b&lt;i&gt;&amp;c'");
    // The title appears in two places, and both must be escaped.
    EXPECT_EQ(between(page, "<h1>", "</h1>"), "a&quot;b&lt;i&gt;&amp;c'");
}

// The retry address as the page's script sees it: evaluated by a JavaScript engine after an HTML
// tokenizer would have cut the script element at its first "</script".
TEST(OfflinePage, RetryAddressSurvivesAsScriptString) {
    // Entities are not decoded inside a script element, so the "&amp;" in the last address must
    // reach the script as those five characters.
    const std::string hard[] = {
        std::string(config::PANEL_ADDRESS),
        "https://app.velunor.io/app/tembril?a=1&b=\"2\"&c='3'&d=<4>",
        "https://app.velunor.io/app/x?q=</script><script>alert(1)</script>",
        "https://app.velunor.io/app/x?q=</SCRIPT >&r=<!--<script>",
        "https://app.velunor.io/app/x?q=\\\"\u2028\u2029\r\n&amp;",
    };
    for (const auto& address : hard) {
        const std::string page = offline_page_html({"t", address}, 6);
        const auto script_at = page.find("<script>\n");
        ASSERT_NE(script_at, std::string::npos);
        // 9 is the length of "<script>" plus its line break.
        const std::string rest = page.substr(script_at + 9);
        // nothing of the address may close the element or open a comment inside it
        const auto close = rest.find("</");
        ASSERT_NE(close, std::string::npos);
        EXPECT_EQ(rest.substr(close), "</script>\n</body>\n</html>\n") << address;
        EXPECT_EQ(rest.find("<!--"), std::string::npos) << address;
        // Stricter than the checks above: the script holds no "<" at all before its closing tag.
        EXPECT_EQ(rest.find('<'), close) << address;
        // Without node the text checks still ran for this address; only the evaluation is left
        // out.
        if (!test::node_available()) continue;
        // One folder name serves every address, because scratch_dir empties it on each call.
        const auto dir = test::scratch_dir("offline-retry");
        test::write_file(dir / "script.js", rest.substr(0, close));
        test::write_file(dir / "want.txt", address);
        const auto run =
            test::run_node(test::test_source("offline_retry_check.js"), {dir.string()});
        EXPECT_EQ(run.exit_code, 0) << address << "\n" << run.output;
    }
}

}  // namespace
}  // namespace vn::page
