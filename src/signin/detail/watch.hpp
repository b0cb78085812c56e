#pragma once
// Noticing a sign-out made elsewhere: the process's stamp of the last sign-out marker it took into
// account, the check, the watcher loop and the focus handler.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>

namespace vn::shell {
class Window;
}

namespace vn::signin_app {

// Last "signed-out-at" value this process has taken into account. Only ever loaded, or replaced
// by an exchange whose previous value is dropped.
inline std::atomic<std::int64_t> LAST_SIGNED_OUT_AT{0};

// The requests the check makes of the main window's web view; true when the shell could carry the
// request out. A seam so that the check can be driven without a display.
class WatchedView {
  public:
    using Navigator = std::function<bool(const std::string& url)>;
    using ClearDone = std::function<void(std::expected<void, std::string>)>;

    virtual ~WatchedView() = default;
    // `done` runs once the clearing has completed or failed, on the event-loop thread; never when
    // the request could not be made.
    virtual bool clear_browsing_data(ClearDone done) = 0;
    // Navigates the same web view; may be kept and called after this object is gone.
    virtual Navigator navigator() = 0;
    virtual bool query_current_url() = 0;
};

// True while the web view still answers. When the marker is newer than the stamp, takes it into
// the stamp, logs, clears the web view's browsing data and, once the clearing has ended, sends it
// to the wall address.
[[nodiscard]] bool check_signed_out_elsewhere(WatchedView& view, const std::string& wall_address);

inline constexpr std::chrono::milliseconds kWatchPeriod{1500};

// Checks every `period` until a check gives false.
void signout_watch_loop(WatchedView& view, const std::string& wall_address,
                        std::chrono::nanoseconds period = kWatchPeriod);

// Body of the watcher thread.
void signout_watch_thread(vn::shell::Window window, std::string wall_address);

// Window-event handler for the main window's focus gain.
void main_window_focus_handler(const vn::shell::Window& window, const std::string& wall_address);

// Starts signout_watch_thread on a detached thread with a 2 MiB stack; the system's error text when
// the thread cannot be created.
[[nodiscard]] std::expected<void, std::string> start_signout_watcher(vn::shell::Window window,
                                                                     std::string wall_address);

}  // namespace vn::signin_app
