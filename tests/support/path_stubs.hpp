#pragma once
// Stand-ins for programs on PATH: each records every call's arguments, so that tests can check
// the exact argument lists that the code under test passes.
//
//   vn::test::TempDir tmp;
//   vn::test::PathStubs stubs(tmp.path());
//   stubs.add("spd-say");
//   env.set("PATH", stubs.path());            // only the stubs, or
//   o.env["PATH"] = stubs.path_before_system();  // the stubs first, then the system's programs
//   ... stubs.calls("spd-say") ...
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vn::test {

class PathStubs {
  public:
    // Stubs live in `dir/bin`; `tools` are real programs linked in beside them (e.g. "gpgv").
    explicit PathStubs(const std::filesystem::path& dir,
                       const std::vector<std::string>& tools = {});

    // A stub that records its arguments and exits with `exit_code`.
    void add(const std::string& name, int exit_code = 0) const;
    // A stub that records its arguments, then runs `body` (sh) with them.
    void add_script(const std::string& name, std::string_view body) const;
    // A "which" that records its arguments and answers like the real one for this PATH.
    void add_which() const;
    void remove(const std::string& name) const;

    // Only the stub folder: PATH for code that must find nothing else.
    [[nodiscard]] std::string path() const { return bin_.string(); }
    // The stub folder, then the current PATH (or /usr/bin:/bin when there is none).
    [[nodiscard]] std::string path_before_system() const;
    [[nodiscard]] std::filesystem::path program(const std::string& name) const {
        return bin_ / name;
    }

    // The argument lists of every call so far, in order.
    [[nodiscard]] std::vector<std::vector<std::string>> calls(const std::string& name) const;
    // Waits until at least `n` calls are recorded (for programs that are not waited for).
    [[nodiscard]] std::vector<std::vector<std::string>> wait_calls(
        const std::string& name, std::size_t n,
        std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
    void forget_calls(const std::string& name) const;

  private:
    std::filesystem::path bin_, logs_;
};

}  // namespace vn::test
