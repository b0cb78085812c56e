#pragma once
// Processes that tests start: a child in its own process group that the destructor ends with
// everything it started, and shell command lines run to completion.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vn::test {

struct ChildOutput {
    // Files the child's standard output and error are appended to (the same file for both is
    // fine); none: the test's own.
    std::optional<std::filesystem::path> out, err;
    int keep_fd = -1;  // a descriptor of the test handed down (others above 2 are closed)
};

class Child {
  public:
    using Output = ChildOutput;
    // Starts argv[0] (looked up on PATH) with stdin from /dev/null and the test's environment
    // with `env` over it (nullopt unsets). Throws std::runtime_error when it cannot fork.
    Child(const std::vector<std::string>& argv,
          const std::map<std::string, std::optional<std::string>>& env = {}, Output output = {});
    ~Child() { stop(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // The exit status once it has ended (exit code, or 128 + signal); nullopt after the timeout.
    std::optional<int> wait(std::chrono::milliseconds timeout);
    bool running() { return !wait(std::chrono::milliseconds(0)); }
    // SIGTERM to the group, SIGKILL after 5 s, then SIGKILL to whatever of the group outlived
    // the child (idempotent).
    void stop();

    [[nodiscard]] pid_t pid() const { return pid_; }
    [[nodiscard]] std::string out() const;  // the output files' text so far
    [[nodiscard]] std::string err() const;
    // Waits until the standard error file holds `needle`.
    bool wait_for_err(std::string_view needle, std::chrono::milliseconds timeout) const;

  private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    std::optional<int> exit_;
    Output output_;
};

struct ShellRun {
    int status = -1;  // exit code; -1 when it could not run or was killed
    std::string out;  // standard output (add 2>&1 to the command line for the error too)
};
// Runs a command line through sh and waits for it.
ShellRun run_shell(const std::string& command_line);
// A single-quoted word for sh.
std::string shell_quote(std::string_view word);

}  // namespace vn::test
