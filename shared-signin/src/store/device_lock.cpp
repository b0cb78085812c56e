#include "shared-signin/src/store/device_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/os/private_dir.hpp"

namespace vn::signin {
namespace fs = std::filesystem;
using os::Fd;

namespace {

const std::string kLockName(kLockFileName);

std::string dir_error_text(const fs::path& dir, const os::PrivateError& e) {
    using Kind = os::PrivateError::Kind;
    using Step = os::PrivateError::Step;
    switch (e.kind) {
        case Kind::not_a_folder:
            return dir.string() + ": not a directory (or a symbolic link)";
        case Kind::not_ours:
            return dir.string() + ": owned by another user";
        case Kind::not_private:
            return dir.string() + ": other users may write into it";
        case Kind::not_a_file:
        case Kind::system:
            break;
    }
    const char* what = e.step == Step::make     ? "cannot create "
                       : e.step == Step::stat   ? "cannot stat "
                       : e.step == Step::narrow ? "cannot change the mode of "
                                                : "cannot open ";
    return what + dir.string() + ": " + std::strerror(e.err);
}

std::int64_t wall_now_ns() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

std::int64_t mtime_ns(const struct stat& st) {
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

// The advisory flock on the sign-in directory. Breaking a stale lock and releasing one both look
// at the file and then delete it; between the two, another breaker of this library could delete
// a successor's lock. Doing both under this flock makes look-and-delete one step among everyone
// who takes it; others are unaffected. It is never waited on without a bound: its holder may be
// stopped (a terminal's Ctrl-Z) or slow, and the lock's time-out must hold all the same.
class DirFlock {
  public:
    enum class State { held, busy, unsupported };

    // Tries until `wait` has passed, every millisecond; once when `wait` is zero.
    DirFlock(int dirfd, std::chrono::milliseconds wait) : fd_(dirfd) {
        const auto end = std::chrono::steady_clock::now() + wait;
        while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR) continue;
            if (errno != EWOULDBLOCK) {
                state_ = State::unsupported;  // no flock on this file system
                return;
            }
            if (std::chrono::steady_clock::now() >= end) {
                state_ = State::busy;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        state_ = State::held;
    }
    ~DirFlock() {
        if (state_ == State::held) ::flock(fd_, LOCK_UN);
    }
    DirFlock(const DirFlock&) = delete;
    DirFlock& operator=(const DirFlock&) = delete;

    State state() const { return state_; }

  private:
    int fd_;
    State state_ = State::busy;
};

// How long a release waits for the directory flock before it relies on the identity check alone.
constexpr std::chrono::milliseconds kReleaseFlockWait{50};

// Deletes the lock file when it is stale. True when it was deleted. While another process holds
// the directory flock, this round's check is skipped.
bool break_if_stale(int dirfd) {
    DirFlock guard(dirfd, std::chrono::milliseconds(0));
    if (guard.state() == DirFlock::State::busy) return false;
    struct stat st {};
    if (::fstatat(dirfd, kLockName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (!lock_is_stale(mtime_ns(st), wall_now_ns())) return false;
    return ::unlinkat(dirfd, kLockName.c_str(), 0) == 0;
}

}  // namespace

bool lock_is_stale(std::int64_t last_write_ns, std::int64_t now_ns) {
    if (now_ns < last_write_ns) return false;
    const auto limit = std::chrono::duration_cast<std::chrono::nanoseconds>(kLockStaleAfter);
    // Compare without overflow: now - last may exceed the 64-bit range.
    return static_cast<std::uint64_t>(now_ns) - static_cast<std::uint64_t>(last_write_ns) >
           static_cast<std::uint64_t>(limit.count());
}

DeviceLock::DeviceLock(DeviceLock&& o) noexcept
    : path(std::move(o.path)),
      held(std::exchange(o.held, false)),
      dir_(std::move(o.dir_)),
      dev_(o.dev_),
      ino_(o.ino_),
      mtime_ns_(o.mtime_ns_) {}

DeviceLock& DeviceLock::operator=(DeviceLock&& o) noexcept {
    if (this != &o) {
        release_device_lock(*this);
        path = std::move(o.path);
        held = std::exchange(o.held, false);
        dir_ = std::move(o.dir_);
        dev_ = o.dev_;
        ino_ = o.ino_;
        mtime_ns_ = o.mtime_ns_;
    }
    return *this;
}

DeviceLock::~DeviceLock() { release_device_lock(*this); }

std::expected<DeviceLock, LockError> acquire_device_lock(const fs::path& dir,
                                                         std::chrono::milliseconds timeout) {
    if (dir.empty()) {
        return std::unexpected(LockError{LockError::Kind::io, "empty sign-in directory path"});
    }
    auto dirfd = os::open_private_dir(dir, true);
    if (!dirfd) {
        return std::unexpected(LockError{LockError::Kind::io, dir_error_text(dir, dirfd.error())});
    }
    const auto start = std::chrono::steady_clock::now();
    while (true) {
        auto fd = os::open_private_file(dirfd->get(), kLockName, O_WRONLY | O_CREAT | O_EXCL);
        if (fd) {
            DeviceLock lock;
            lock.path = dir / kLockFileName;
            lock.held = true;
            (void)os::write_all(fd->get(), std::to_string(::getpid()) + "\n");
            struct stat st {};
            if (::fstat(fd->get(), &st) == 0) {
                lock.dev_ = st.st_dev;
                lock.ino_ = st.st_ino;
                lock.mtime_ns_ = mtime_ns(st);
            }
            lock.dir_ = std::move(*dirfd);
            return lock;
        }
        const int err = fd.error().kind == os::PrivateError::Kind::system ? fd.error().err : 0;
        if (err == EINTR) continue;
        if (err != EEXIST) {
            const char* why = err != 0 ? std::strerror(err) : "not a file of ours";
            return std::unexpected(
                LockError{LockError::Kind::io,
                          "cannot create " + (dir / kLockFileName).string() + ": " + why});
        }
        // A stale lock that could not be deleted is waited on like a live one, so a file that
        // cannot be removed never turns this into a busy loop.
        if (break_if_stale(dirfd->get())) continue;
        if (std::chrono::steady_clock::now() - start >= timeout) {
            return std::unexpected(LockError{LockError::Kind::timed_out, {}});
        }
        std::this_thread::sleep_for(kLockPollInterval);
    }
}

void release_device_lock(DeviceLock& lock) {
    if (!lock.held) return;
    lock.held = false;
    const Fd dirfd = std::move(lock.dir_);
    if (!dirfd) return;
    // Without the flock the identity check still guards the successor, save for a breaker of
    // another process deleting between our look and our delete.
    const DirFlock guard(dirfd.get(), kReleaseFlockWait);
    struct stat st {};
    if (::fstatat(dirfd.get(), kLockName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
    // Our lock may have been broken as stale and the path now be a successor's (which may
    // even reuse the inode number, but not the last write time: a lock is never rewritten).
    if (st.st_dev != lock.dev_ || st.st_ino != lock.ino_ || mtime_ns(st) != lock.mtime_ns_) return;
    ::unlinkat(dirfd.get(), kLockName.c_str(), 0);
}

}  // namespace vn::signin
