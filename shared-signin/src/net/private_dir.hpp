#pragma once
// The sign-in directory as this user's private folder (internal). It may sit in a shared
// temporary folder, so it is created 0700 and refused when it is a symbolic link or belongs
// to another user; files in it are opened relative to its descriptor without following links.
#include <expected>
#include <filesystem>
#include <string>
#include <utility>

namespace vn::signin::detail {

class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o) {
            reset();
            fd_ = std::exchange(o.fd_, -1);
        }
        return *this;
    }
    ~Fd() { reset(); }
    void reset();
    [[nodiscard]] int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

// Opens the directory (creating it and its missing parents with mode 0700 when create is
// set) and checks it. The error is the system's message.
[[nodiscard]] std::expected<Fd, std::string> open_private_dir(const std::filesystem::path& dir,
                                                              bool create);

// Writes all of data to fd; false on any failure.
[[nodiscard]] bool write_all(int fd, std::string_view data);

}  // namespace vn::signin::detail
