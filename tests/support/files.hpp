#pragma once
// Files for tests: a temporary folder that cleans up after itself, and whole-file reads and
// writes.
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

namespace vn::test {

// A fresh folder under /tmp (not $TMPDIR, which tests move), removed with everything in it.
class TempDir {
  public:
    explicit TempDir(std::string_view prefix = "vn-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    // Leaves the folder in place (for a look after the test).
    void keep() { kept_ = true; }

  private:
    std::filesystem::path path_;
    bool kept_ = false;
};

// The file's bytes; empty when it cannot be read (a test then fails on the contents).
[[nodiscard]] std::string read_file(const std::filesystem::path& file);
// Replaces the file's contents; throws std::runtime_error when it cannot be written.
void write_file(const std::filesystem::path& file, std::string_view bytes);
// write_file, then mode 0755.
void write_executable(const std::filesystem::path& file, std::string_view text);
// Waits until the file holds `needle` (a log that another process writes); false after timeout.
[[nodiscard]] bool wait_for_text(const std::filesystem::path& file, std::string_view needle,
                                 std::chrono::milliseconds timeout);

}  // namespace vn::test
