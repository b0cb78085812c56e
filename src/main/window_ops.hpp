#pragma once
// The operations of velunor_window_ctl on one window. A template over the window handle, so the
// order of the requests can be checked without a display.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "src/main/window_rules.hpp"

namespace vn::app {

inline constexpr std::string_view kUnknownWindowOp = "velunor_window_ctl: unknown op";

template <class Window>
std::expected<void, std::string> apply_window_op(Window& w, std::string_view op,
                                                 std::optional<double> width,
                                                 std::optional<double> height) {
    if (op == "size") {
        (void)w.set_fullscreen(false);
        (void)w.unmaximize();
        if (auto r = w.set_inner_size(clamp_size(width, kResizeWidth),
                                      clamp_size(height, kResizeHeight));
            !r) {
            return r;
        }
        (void)w.center();
        return {};
    }
    if (op == "close") return w.close();
    if (op == "front") {
        (void)w.show();
        return w.focus();
    }
    if (op == "framed") return w.set_decorations(true);
    if (op == "frameless") return w.set_decorations(false);
    if (op == "maximize") return w.maximize();
    if (op == "fullscreen") return w.set_fullscreen(true);
    return std::unexpected(std::string(kUnknownWindowOp));
}

}  // namespace vn::app
