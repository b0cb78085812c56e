#pragma once
// The scripts every panel window runs at document start: the page globals and the desktop bridge
// (speech messages to the native speech commands, and the launcher guard).
#include <string>
#include <string_view>

namespace vn::page {

// The value as a double-quoted script string literal that evaluates to exactly that text. Quote,
// backslash, tab, CR, LF and NUL get short escapes; controls, format characters, line/paragraph
// separators, space separators other than U+0020, private-use and unassigned code points and
// Grapheme_Extend characters are written as \u{hex}. Bytes that are not valid UTF-8 come out as
// \u{fffd}, so the result is always valid UTF-8.
[[nodiscard]] std::string script_string_literal(std::string_view utf8);

// The desktop bridge script: a constant text, built once.
[[nodiscard]] const std::string& desktop_bridge_script();

// Main window: __VN_PANEL_URL (the start address exactly as program_main chose it, never the
// hand-off address), __VN_BOOT_LANG ("fa", "en", "ar" or ""), then the bridge script.
[[nodiscard]] std::string main_window_init_script(std::string_view start_address,
                                                  std::string_view boot_language,
                                                  std::string_view bridge_script);

// Panel windows: __VN_PANEL_URL only (no boot language), then the bridge script.
// panel_address is PANEL_ADDRESS as the URL parser serialises it.
[[nodiscard]] std::string panel_window_init_script(std::string_view panel_address,
                                                   std::string_view bridge_script);

}  // namespace vn::page
