/*
 * Produces the scripts that are put into pages. Values from outside become double-quoted script
 * literals through script_string_literal, which the init scripts and the bridge script both rely
 * on. The init scripts set their window variables first and append the bridge script last, so the
 * bridge can read them as it starts.
 */
#include "src/main/page/page_scripts.hpp"

#include <unicode/uchar.h>

#include <cstdint>

#include "config/settings.hpp"
#include "platform/text/unicode.hpp"

namespace vn::page {
namespace detail {
// The extern is needed because a const at namespace scope would otherwise be private to this
// source file.
extern const std::string_view kBridgeTemplate;
}

namespace {

// Picks the characters that would be invisible or ambiguous in the script text. The plain space is
// let through first, as its category, space separator, is escaped below.
bool needs_code_point_escape(char32_t c) {
    if (c == U' ') return false;
    const auto cp = static_cast<UChar32>(c);
    switch (u_charType(cp)) {
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
        case U_SPACE_SEPARATOR:
        case U_PRIVATE_USE_CHAR:
        case U_SURROGATE:
        case U_UNASSIGNED:
            return true;
        default:
            // Combining marks would attach to the character before them, possibly the opening
            // quote, so they are escaped too.
            return u_hasBinaryProperty(cp, UCHAR_GRAPHEME_EXTEND) != 0;
    }
}

bool is_decimal_digit(std::string_view rest) {
    return !rest.empty() && rest.front() >= '0' && rest.front() <= '9';
}

void append_code_point_escape(std::string& out, char32_t c) {
    char digits[8];
    int n = 0;
    auto v = static_cast<std::uint32_t>(c);
    // The test comes last so that zero still gives one digit.
    do {
        digits[n++] = "0123456789abcdef"[v & 0xF];
        v >>= 4;
    } while (v != 0);
    out += "\\u{";
    while (n > 0) out += digits[--n];
    out += '}';
}

}  // namespace

std::string script_string_literal(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size() + 2);
    out += '"';
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        const std::size_t begin = pos;
        const auto seq = text::utf8_sequence(utf8, pos);
        if (!seq.valid) {
            // One replacement per byte, so every stray byte stays visible.
            ++pos;
            out += "\\u{fffd}";
            continue;
        }
        pos += seq.length;
        const char32_t c = seq.code_point;
        switch (c) {
            case U'\\':
                out += "\\\\";
                continue;
            case U'"':
                out += "\\\"";
                continue;
            case U'\t':
                out += "\\t";
                continue;
            case U'\r':
                out += "\\r";
                continue;
            case U'\n':
                out += "\\n";
                continue;
            case U'\0':
                // "\0" before a digit would read as a legacy octal escape.
                out += is_decimal_digit(utf8.substr(pos)) ? "\\u{0}" : "\\0";
                continue;
            default:
                break;
        }
        if (needs_code_point_escape(c)) {
            append_code_point_escape(out, c);
        } else {
            // Copies the original bytes of the sequence, so ordinary letters, Persian ones
            // included, stay readable UTF-8.
            out.append(utf8.substr(begin, pos - begin));
        }
    }
    out += '"';
    return out;
}

// Built on the first call and kept; later calls return the same string, so the reference stays
// valid until program exit. Initialization of the local static is thread-safe.
const std::string& desktop_bridge_script() {
    static const std::string script = [] {
        // The token includes its quotes because the literal put in its place has its own. One
        // occurrence is replaced; without any, the template is used as it is.
        constexpr std::string_view token = "\"@PLATFORM_DOMAIN@\"";
        std::string text(detail::kBridgeTemplate);
        const auto at = text.find(token);
        if (at != std::string::npos) {
            text.replace(at, token.size(), script_string_literal(config::platform_domain));
        }
        return text;
    }();
    return script;
}

// An empty boot language is still written, as "", so the variable is defined in either case.
std::string main_window_init_script(std::string_view start_address, std::string_view boot_language,
                                    std::string_view bridge_script) {
    std::string out = "window.__VN_PANEL_URL=";
    out += script_string_literal(start_address);
    out += ";\nwindow.__VN_BOOT_LANG=";
    out += script_string_literal(boot_language);
    out += ";\n";
    out += bridge_script;
    return out;
}

// Differs from the main window's script in setting no boot language.
std::string panel_window_init_script(std::string_view panel_address,
                                     std::string_view bridge_script) {
    std::string out = "window.__VN_PANEL_URL=";
    out += script_string_literal(panel_address);
    out += ";\n";
    out += bridge_script;
    return out;
}

}  // namespace vn::page
