#pragma once
// The application side of the shared sign-in, as the program uses it: the command-line flags
// (before anything else starts), the start-up hand-off (the main window's first address), the
// sign-out watch on the main window (focus check and watcher thread) and the five sign-in page
// commands, each of which answers its call itself.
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

// The own-page test (is the window's page the application's own main page?), which the program
// hands to the commands that ask it.
using OwnPageTest = bool (*)(const vn::shell::Window& window);

// The five page commands. Each reads its own arguments and answers through the call's resolver,
// also when its body throws. The state command runs in place on the event-loop thread; the other
// four run on a task of the async runtime and hand their waiting to the blocking pool.
void velunor_signin_state(vn::shell::Invoke& call, OwnPageTest own_page);
void velunor_signin_mint(vn::shell::Invoke& call, OwnPageTest own_page);
void velunor_signin_share(vn::shell::Invoke& call, OwnPageTest own_page);
void velunor_signin_forget(vn::shell::Invoke& call);
void velunor_signin_forget_here(vn::shell::Invoke& call, OwnPageTest own_page);

}  // namespace vn::signin_app
