#pragma once
// velunor_window_ctl and velunor_open_window: each call runs as one task on the async runtime.
#include <expected>
#include <string>

#include "src/main/command_args.hpp"
#include "platform/shell/shell.hpp"

namespace vn::app {

[[nodiscard]] std::expected<void, std::string> velunor_window_ctl(shell::Window& window,
                                                                  const WindowCtlArgs& args);
[[nodiscard]] std::expected<void, std::string> velunor_open_window(shell::App& app,
                                                                   const OpenWindowArgs& args);

// Start the task; it reads the arguments as its first step and answers the call.
void spawn_window_ctl(shell::Invoke call);
void spawn_open_window(shell::Invoke call);

}  // namespace vn::app
