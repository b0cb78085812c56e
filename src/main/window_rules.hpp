#pragma once
// Sizes, labels and titles of the windows that pages ask for.
#include <optional>
#include <string>
#include <string_view>

namespace vn::app {

struct SizeRule {
    double default_value, lower, upper;
};

// Resizing a window ("size" of velunor_window_ctl).
inline constexpr SizeRule kResizeWidth{1280, 320, 7680};
inline constexpr SizeRule kResizeHeight{800, 240, 4320};
// A new panel window.
inline constexpr SizeRule kNewWidth{1280, 480, 7680};
inline constexpr SizeRule kNewHeight{800, 360, 4320};

// Raised to the lower bound first, then lowered to the upper bound.
[[nodiscard]] double clamp_size(std::optional<double> value, const SizeRule& rule);

inline constexpr std::string_view kDefaultPanelLabel = "velunor-game";
inline constexpr std::size_t kMaxLabelLength = 48;

// Keeps ASCII letters, digits, "_" and "-" (at most 48 of them); "velunor-game" when none is left.
[[nodiscard]] std::string clean_window_label(const std::optional<std::string>& label);

inline constexpr std::string_view kDefaultWindowTitle = "ولونور";

[[nodiscard]] std::string default_window_title(const std::optional<std::string>& title);

}  // namespace vn::app
