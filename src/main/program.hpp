#pragma once
// The program's entry.
#include <memory>
#include <string_view>

#include "config/app_context.hpp"
#include "platform/shell/shell.hpp"

namespace vn::app {

// Reads the command line, serves a sign-in flag or starts the application; returns only with
// the exit code of a start that ends before the event loop runs.
[[nodiscard]] int program_main(int argc, char** argv);

// The shell's view of the context: identity, the access decision for every call, the embedded
// front end and the window icon. The context stays alive as long as the view.
[[nodiscard]] shell::Context shell_context(std::shared_ptr<const config::AppContext> ctx);

// Ends the program with a message when nothing is left to run.
[[noreturn]] void stop(std::string_view message);

}  // namespace vn::app
