#include "src/main/page/offline_page.hpp"

#include <gtest/gtest.h>

#include <string>

#include "config/settings.hpp"
#include "tests/src/main/page/node_runner.hpp"

namespace vn::page {
namespace {

std::string between(const std::string& s, const std::string& from, const std::string& to) {
    const auto a = s.find(from);
    if (a == std::string::npos) return "<missing " + from + ">";
    const auto b = s.find(to, a + from.size());
    if (b == std::string::npos) return "<missing " + to + ">";
    return s.substr(a + from.size(), b - a - from.size());
}

TEST(HtmlText, EscapesTheFourCharacters) {
    EXPECT_EQ(html_text("a&b<c>d\"e'f"), "a&amp;b&lt;c&gt;d&quot;e'f");
    EXPECT_EQ(html_text("&lt;"), "&amp;lt;");
    EXPECT_EQ(html_text("\u0627\u0648\u0631\u0644\u0627\u0646\u062a\u0627"),
              "\u0627\u0648\u0631\u0644\u0627\u0646\u062a\u0627");
}

TEST(OfflinePage, StructureTextsAndErrorLine) {
    const std::string page = offline_page_html({"Orlanta", std::string(config::PANEL_ADDRESS)}, 6);
    EXPECT_TRUE(
        page.starts_with("<!DOCTYPE html>\n<html lang=\"fa\" dir=\"rtl\">\n<head>\n"
                         "<meta charset=\"utf-8\">\n"
                         "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">\n"
                         "<title>Orlanta</title>\n<style>\n"));
    EXPECT_EQ(between(page, "<h1>", "</h1>"), "Orlanta");
    EXPECT_EQ(between(page, "<small>", "</small>"), "کدِ خطا · error 6");
    EXPECT_EQ(between(page, "<button id=\"r\">", "</button>"), "دوباره بکوش · Retry");
    EXPECT_EQ(
        between(page, "<p class=\"en\">", "</p>"),
        "The Velunor server cannot be reached. Check the internet connection — we retry every "
        "10 seconds.");
    EXPECT_EQ(
        between(page, "<p>", "</p>"),
        "به کارسازِ ولونور دسترسی نیست. پیوندِ اینترنت را بررسی کنید؛ هر ده ثانیه خودمان دوباره "
        "میکوشیم.");
    EXPECT_NE(page.find("<div style=\"font-size:44px\">\xF0\x9F\x93\xA1</div>\n<h1>"),
              std::string::npos);
    // the order of the main element's children, then the script after it
    const auto order = {
        "<main>",  "44px",    "<h1>",     "<p>",    "<p class=\"en\">",      "<button id=\"r\">",
        "<small>", "</main>", "<script>", "var U=", "setInterval(go,10000)", "</script>",
        "</body>"};
    std::size_t at = 0;
    for (const char* piece : order) {
        const auto found = page.find(piece, at);
        ASSERT_NE(found, std::string::npos) << piece << " missing or out of order";
        at = found;
    }
    EXPECT_EQ(between(page, "var U=", ";\n"),
              "\"https://app.velunor.io/app/tembril?standalone=1&sv=1.0.0.14\"");

    EXPECT_EQ(between(offline_page_html({"t", "u"}, -2147483647 - 1), "<small>", "</small>"),
              "کدِ خطا · error -2147483648");
    EXPECT_EQ(between(offline_page_html({"t", "u"}, 0), "<small>", "</small>"), "کدِ خطا · error 0");
}

TEST(OfflinePage, StyleTable) {
    const std::string page = offline_page_html({"t", "u"}, 12);
    const std::string style = between(page, "<style>\n", "</style>");
    EXPECT_EQ(style,
              "html,body{margin:0;height:100%;background:#0b1220;color:#e6edf6;"
              "font-family:Vazirmatn,\"Segoe UI\",Tahoma,sans-serif}\n"
              "main{min-height:100%;display:flex;flex-direction:column;align-items:center;"
              "justify-content:center;gap:14px;padding:24px;text-align:center}\n"
              "h1{font-size:22px;margin:0}\n"
              "p{margin:0;color:#9fb0c8;line-height:1.9;max-width:520px}\n"
              ".en{direction:ltr;font-size:13px;color:#7f8ea6}\n"
              "button{margin-top:8px;padding:10px 26px;border-radius:12px;border:0;"
              "background:#2f8f5b;color:#fff;font-size:15px;cursor:pointer}\n"
              "small{color:#56657d;direction:ltr}\n");
}

TEST(OfflinePage, TitleIsHtmlText) {
    const std::string page = offline_page_html({"a\"b<i>&c'", "u"}, 6);
    EXPECT_EQ(between(page, "<title>", "</title>"), "a&quot;b&lt;i&gt;&amp;c'");
    EXPECT_EQ(between(page, "<h1>", "</h1>"), "a&quot;b&lt;i&gt;&amp;c'");
}

// The retry address as the page's script sees it: evaluated by a JavaScript engine after an HTML
// tokenizer would have cut the script element at its first "</script".
TEST(OfflinePage, RetryAddressSurvivesAsScriptString) {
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
        const std::string rest = page.substr(script_at + 9);
        // nothing of the address may close the element or open a comment inside it
        const auto close = rest.find("</");
        ASSERT_NE(close, std::string::npos);
        EXPECT_EQ(rest.substr(close), "</script>\n</body>\n</html>\n") << address;
        EXPECT_EQ(rest.find("<!--"), std::string::npos) << address;
        EXPECT_EQ(rest.find('<'), close) << address;
        if (!test::node_available()) continue;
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
