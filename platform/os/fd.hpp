#pragma once
// An owned file descriptor, and the write loop that every writer of whole texts needs.
#include <expected>
#include <string_view>
#include <utility>

namespace vn::os {

// Closes its descriptor when it goes; -1 holds nothing.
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
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }

    void reset();
    [[nodiscard]] int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

// Writes all of data, retrying after interrupts and short writes. The error is the errno value.
[[nodiscard]] std::expected<void, int> write_all(int fd, std::string_view data);

}  // namespace vn::os
