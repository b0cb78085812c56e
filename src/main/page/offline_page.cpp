/*
 * Builds the offline page by joining fixed HTML pieces with the title, the error line and the
 * retry address. The pieces break off exactly where a value belongs, so their order in
 * offline_page_html is part of the markup. Each value is escaped for its place: html_text for
 * element content, html_script_string for the script.
 */
#include "src/main/page/offline_page.hpp"

#include <string>

#include "src/main/page/page_scripts.hpp"

namespace vn::page {
namespace {

constexpr std::string_view kHead1 =
    "<!DOCTYPE html>\n"
    "<html lang=\"fa\" dir=\"rtl\">\n"
    "<head>\n"
    "<meta charset=\"utf-8\">\n"
    "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">\n"
    "<title>";

// Closes the title element and ends inside an open h1, where the same escaped title goes a second
// time.
constexpr std::string_view kHead2 =
    "</title>\n"
    "<style>\n"
    "html,body{margin:0;height:100%;background:#0b1220;color:#e6edf6;"
    "font-family:Vazirmatn,\"Segoe UI\",Tahoma,sans-serif}\n"
    "main{min-height:100%;display:flex;flex-direction:column;align-items:center;"
    "justify-content:center;gap:14px;padding:24px;text-align:center}\n"
    "h1{font-size:22px;margin:0}\n"
    "p{margin:0;color:#9fb0c8;line-height:1.9;max-width:520px}\n"
    ".en{direction:ltr;font-size:13px;color:#7f8ea6}\n"
    "button{margin-top:8px;padding:10px 26px;border-radius:12px;border:0;background:#2f8f5b;"
    "color:#fff;font-size:15px;cursor:pointer}\n"
    "small{color:#56657d;direction:ltr}\n"
    "</style>\n"
    "</head>\n"
    "<body>\n"
    "<main>\n"
    "<div style=\"font-size:44px\">\U0001F4E1</div>\n"
    "<h1>";

// The ten seconds named in both languages here must agree with the interval in kScript2.
constexpr std::string_view kBody =
    "</h1>\n"
    "<p>به کارسازِ ولونور دسترسی نیست. پیوندِ اینترنت را بررسی کنید؛ هر ده ثانیه خودمان دوباره "
    "میکوشیم.</p>\n"
    "<p class=\"en\">The Velunor server cannot be reached. Check the internet connection — we "
    "retry every 10 seconds.</p>\n"
    "<button id=\"r\">دوباره بکوش · Retry</button>\n"
    "<small>";

// Ends before the value without a quote, because the script literal brings its own.
constexpr std::string_view kScript1 =
    "</small>\n"
    "</main>\n"
    "<script>\n"
    "var U=";

// location.replace loads the address without adding a history entry, so repeated retries do not
// pile up behind the Back button. The timer and the button share go().
constexpr std::string_view kScript2 =
    ";\n"
    "function go(){location.replace(U)}\n"
    "document.getElementById(\"r\").addEventListener(\"click\",go);\n"
    "setInterval(go,10000);\n"
    "</script>\n"
    "</body>\n"
    "</html>\n";

constexpr std::string_view kErrorLinePrefix = "کدِ خطا · error ";

// A script string inside an HTML script element: besides the literal rule, "<" is escaped so that
// nothing in the value can close the element or open a comment in it.
std::string html_script_string(std::string_view value) {
    // Quotes, backslashes and control characters are dealt with here; "<" comes through unchanged
    // and is left to the loop.
    const std::string literal = script_string_literal(value);
    std::string out;
    out.reserve(literal.size());
    for (const char c : literal) {
        if (c == '<') {
            out += "\\u{3c}";
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

// Works in a single pass over the input, so the "&" of an entity just written is not escaped
// again: "a<b&c" becomes "a&lt;b&amp;c". Apostrophes stay as they are.
std::string html_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string offline_page_html(const OfflinePageInput& input, int web_error_status) {
    const std::string title = html_text(input.title);
    std::string error_line(kErrorLinePrefix);
    error_line += std::to_string(web_error_status);

    std::string page;
    // Room for the fixed pieces and usual values up front; a longer page still grows as needed.
    page.reserve(4096);
    page += kHead1;
    page += title;
    page += kHead2;
    page += title;
    page += kBody;
    page += html_text(error_line);
    page += kScript1;
    // Not html_text: entities are not decoded inside a script element, so "&amp;" would end up in
    // the address.
    page += html_script_string(input.address);
    page += kScript2;
    return page;
}

}  // namespace vn::page
