#pragma once
// velunor_window_ctl and velunor_open_window, after their task has read the arguments.
#include <expected>
#include <string>

#include "platform/shell/shell.hpp"
#include "src/main/command_args.hpp"

namespace vn::app {

[[nodiscard]] std::expected<void, std::string> velunor_window_ctl(shell::Window& window,
                                                                  const WindowCtlArgs& args);
[[nodiscard]] std::expected<void, std::string> velunor_open_window(shell::App& app,
                                                                   const OpenWindowArgs& args);

}  // namespace vn::app
