#pragma once
// The one seam through which the program starts other programs. Programs are found by name on
// PATH (posix_spawnp) and every argument is passed as one argv entry, never through a shell, so
// tests can put stub programs first on PATH.
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vn::os {

// null: the null device; merge (standard error only): into standard output;
// pipe (run_capture only): read by the caller.
enum class Stdio { inherit, null, merge, pipe };

struct Command {
    std::string program = {};            // looked up on PATH unless it contains a "/"
    std::vector<std::string> args = {};  // argv[1..]
    Stdio in = Stdio::inherit;
    Stdio out = Stdio::inherit;
    Stdio err = Stdio::inherit;
    std::string argv0 = {};  // the child's argv[0]; the program when empty
};

// Starts the command and waits for it; gives its exit code (128 + signal number when killed).
// A failure to start gives the system's error text ("No such file or directory").
[[nodiscard]] std::expected<int, std::string> run(const Command& cmd);

// Starts the command and does not wait for it; a detached reaper collects it when it ends.
[[nodiscard]] std::expected<void, std::string> start(const Command& cmd);

// Starts the command, feeds it what `input` gives (piece by piece until an empty piece; each piece
// stays valid until the next call) and reads its standard output, and its standard error when
// that is Stdio::pipe, to the end; standard error otherwise goes to the null device (or into the
// output with Stdio::merge). Without `input`, standard input is the null device.
struct Captured {
    int exit_code = -1;
    std::string out;
    std::string err;
};
using InputFn = std::function<std::string_view()>;
[[nodiscard]] std::expected<Captured, std::string> run_capture(const Command& cmd,
                                                               const InputFn& input = {});

// The full path of the running program.
[[nodiscard]] std::expected<std::string, std::string> current_exe_path();

}  // namespace vn::os
