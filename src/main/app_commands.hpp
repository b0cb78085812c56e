#pragma once
// Gates, readiness and further application instances.
#include <expected>
#include <string>
#include <string_view>

#include "platform/shell/shell.hpp"

namespace vn::app {

inline constexpr std::string_view kGateRefused = "gate: not the application's own page";
inline constexpr std::string_view kReadyRefused = "ready: not the application's own page";

// velunor_gate_open and velunor_gate_show: shows the calling window (no focus) when it is the
// application's own main page.
[[nodiscard]] std::expected<void, std::string> velunor_gate_open(shell::Window& window);
[[nodiscard]] std::expected<void, std::string> velunor_app_ready(const shell::Window& window);
// Starts another instance of the program on an https address of the panel's host, with the
// address as the parser writes it as its one argument; not waited for.
[[nodiscard]] std::expected<void, std::string> velunor_open_app_window(std::string_view url);

}  // namespace vn::app
