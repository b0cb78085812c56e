#pragma once
// The application side of the shared sign-in: the command-line flags, the start-up hand-off, the
// sign-out watcher with the focus check, and the five sign-in page commands.
//
// Include as "signin/signin_app.hpp". Where the program calls these (all guarded by
// `if(TARGET vn_signin_app)` / VN_HAVE_SIGNIN_APP):
// - program_main, before anything else, with every word (argv[0] first):
//     if (auto code = vn::signin_app::run_signin_flags(words)) return *code;
// - setup_app, step 2:
//     std::string first_address = vn::signin_app::startup_signin(input.start_address);
// - setup_app, step 7, with the created main window:
//     vn::signin_app::attach_signout_watch(main_window, input.start_address);
// - dispatch_command, for the five names (each answers the call itself):
//     velunor_signin_state       -> velunor_signin_state(call), in place
//     velunor_signin_mint        -> spawn_signin_mint(std::move(call))
//     velunor_signin_share       -> spawn_signin_share(std::move(call))
//     velunor_signin_forget      -> spawn_signin_forget(std::move(call))
//     velunor_signin_forget_here -> spawn_signin_forget_here(std::move(call))
#include <optional>
#include <span>
#include <string>

namespace vn::shell {
class Window;
struct Invoke;
}  // namespace vn::shell

namespace vn::signin_app {

// "--velunor-signin-state" / "--velunor-signout" anywhere in `args` (the program's own name
// included): serves the flag on the calling thread, writes its one line and gives the exit code (0
// or 2). nullopt when neither flag is present; nothing has been touched then.
[[nodiscard]] std::optional<int> run_signin_flags(std::span<const std::string> args);

// Decides the main window's first address: the hand-off address, or `start_address` unchanged.
// Blocks (device lock, two platform requests); never fails; logs its outcome.
[[nodiscard]] std::string startup_signin(const std::string& start_address);

// When shared sign-in is on: registers the focus check on `main` and starts the watcher thread,
// both with `start_address` as the wall address. Stops the program with "failed to spawn thread:
// ..." when the thread cannot be started. Call on the event-loop thread after the main window
// exists.
void attach_signout_watch(vn::shell::Window main, const std::string& start_address);

// The five page commands. Each reads its own arguments and answers through the call's resolver.
void velunor_signin_state(vn::shell::Invoke& call);  // in place, on the event-loop thread
void spawn_signin_mint(vn::shell::Invoke call);      // the rest start a task and return at once
void spawn_signin_share(vn::shell::Invoke call);
void spawn_signin_forget(vn::shell::Invoke call);
void spawn_signin_forget_here(vn::shell::Invoke call);

}  // namespace vn::signin_app
