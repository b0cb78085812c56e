#pragma once
// What the program decides before the window shell takes over: start address and title.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vn::app {

inline constexpr std::string_view kTitlePersian = "اورلانتا";
inline constexpr std::string_view kTitleEnglish = "Orlanta";

// The first argument when it is an https address on the panel's host (kept exactly as typed),
// else the built-in panel address. `words` includes the program's own name first.
[[nodiscard]] std::string choose_start_address(std::span<const std::string> words);

// The user's interface language as a Windows language id, from the POSIX locale variables
// (LC_ALL, then LC_MESSAGES, then LANG; the first that is set and not empty). 0 when unknown.
[[nodiscard]] std::uint16_t ui_language_id();

[[nodiscard]] std::string title_for_language(std::uint16_t language_id);
[[nodiscard]] std::string window_title();

// "WEBKIT_DISABLE_DMABUF_RENDERER", then "WEBKIT_DISABLE_COMPOSITING_MODE": each set to "1" only
// when absent; a present value stays whatever it is. The first failure's text, if any.
[[nodiscard]] std::optional<std::string> prepare_webkit_environment();

}  // namespace vn::app
