#pragma once
// The device lock: "device.lock" in the sign-in directory, created exclusively by its holder
// and deleted on release; it serialises every change of the shared record across processes
// and threads. A lock file whose last write time is more than 20 s behind the wall clock is
// stale and may be broken by any contender.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/os/fd.hpp"

namespace vn::signin {

inline constexpr std::string_view kLockFileName = "device.lock";
inline constexpr std::chrono::seconds kLockStaleAfter{20};
inline constexpr std::chrono::milliseconds kLockPollInterval{40};

struct LockError {
    enum class Kind { timed_out, io };
    Kind kind;
    std::string message;  // the system's message for io; empty for timed_out
};

// The guard of a held lock. It releases itself when dropped while still held.
class DeviceLock {
  public:
    DeviceLock() = default;
    DeviceLock(DeviceLock&& other) noexcept;
    DeviceLock& operator=(DeviceLock&& other) noexcept;
    DeviceLock(const DeviceLock&) = delete;
    DeviceLock& operator=(const DeviceLock&) = delete;
    ~DeviceLock();

    std::filesystem::path path;
    bool held = false;

  private:
    friend std::expected<DeviceLock, LockError> acquire_device_lock(
        const std::filesystem::path& dir, std::chrono::milliseconds timeout);
    friend void release_device_lock(DeviceLock& lock);
    // The folder the lock was taken in, as opened then: the release works on that very folder
    // whatever the path would name by now.
    os::Fd dir_;
    // Identity of the file this guard created, so that release never deletes another's.
    std::uint64_t dev_ = 0;
    std::uint64_t ino_ = 0;
    std::int64_t mtime_ns_ = 0;
};

// Creates the directory when missing, then takes the lock, polling every 40 ms until the
// time-out (monotonic clock) has passed; returns within the time-out plus one poll whatever other
// processes do.
[[nodiscard]] std::expected<DeviceLock, LockError> acquire_device_lock(
    const std::filesystem::path& dir, std::chrono::milliseconds timeout);

// Deletes the lock file if this guard holds it and it is still the file the guard created.
// Never fails and never waits long; a second call does nothing.
void release_device_lock(DeviceLock& lock);

// The stale rule on nanosecond wall-clock times: stale when now is not earlier than the last
// write time and strictly more than 20 s after it.
[[nodiscard]] bool lock_is_stale(std::int64_t last_write_ns, std::int64_t now_ns);

}  // namespace vn::signin
