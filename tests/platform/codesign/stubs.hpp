#pragma once
// Stub programs for PATH: each records every call's arguments, so that tests can check the exact
// argument lists that the program passes.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace vn::testkit {

class Stubs {
  public:
    // Stubs live in `dir/bin`; `tools` are real programs linked in beside them (e.g. "gpgv").
    explicit Stubs(const std::filesystem::path& dir, const std::vector<std::string>& tools = {});

    // A stub that records its arguments and exits with `exit_code`.
    void add(const std::string& name, int exit_code = 0) const;
    // A "which" that records its arguments and answers like the real one for this PATH.
    void add_which() const;
    void remove(const std::string& name) const;

    // Only the stub folder: PATH for the code under test.
    std::string path() const { return bin_.string(); }

    // The argument lists of every call so far, in order.
    std::vector<std::vector<std::string>> calls(const std::string& name) const;
    // Waits until at least `n` calls are recorded (for programs that are not waited for).
    std::vector<std::vector<std::string>> wait_calls(
        const std::string& name, std::size_t n,
        std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

  private:
    std::filesystem::path bin_, logs_;
};

}  // namespace vn::testkit
