#pragma once
// The program's one command handler: matches the page commands by exact name in its command
// table, reads their arguments, and runs them in place or starts them as tasks.
#include <string_view>
#include <vector>

#include "platform/shell/shell.hpp"

namespace vn::app {

// What program_main registers with the shell. True when the name is one of the program's
// commands; the call is then answered exactly once (before returning, or later by its task).
// False leaves the call unanswered for the shell.
[[nodiscard]] bool invoke_handler(shell::Invoke& call);

// The names of the command table, in its order.
[[nodiscard]] std::vector<std::string_view> command_names();

}  // namespace vn::app
