/*
 * Connects the sign-out check to a real shell window in two ways: a focus handler and a detached
 * thread that runs the polling loop. Both wrap the window in the same adapter. When shared sign-in
 * is off neither is set up; a thread that cannot be started ends the process.
 */
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/shell/shell.hpp"
#include "src/signin/detail/signin_deps.hpp"
#include "src/signin/detail/watch.hpp"
#include "src/signin/signin_app.hpp"

namespace vn::signin_app {

namespace {

class ShellWatchedView final : public WatchedView {
  public:
    explicit ShellWatchedView(vn::shell::Window window) : window_(std::move(window)) {}
    bool clear_browsing_data(ClearDone done) override {
        return window_.clear_browsing_data(std::move(done)).has_value();
    }
    Navigator navigator() override {
        // Holds its own copy of the window, because the focus handler's adapter is a local that
        // may be gone when the clearing ends.
        return [window = window_](const std::string& url) mutable {
            return window.navigate(url).has_value();
        };
    }
    bool query_current_url() override { return window_.current_url().has_value(); }

  private:
    vn::shell::Window window_;
};

constexpr std::size_t kWatcherStack = 2 * 1024 * 1024;

struct WatcherStart {
    vn::shell::Window window;
    std::string wall_address;
};

void* watcher_entry(void* arg) {
    // The thread owns the start data from here and frees it on return.
    std::unique_ptr<WatcherStart> start(static_cast<WatcherStart*>(arg));
    signout_watch_thread(std::move(start->window), std::move(start->wall_address));
    return nullptr;
}

}  // namespace

void signout_watch_thread(vn::shell::Window window, std::string wall_address) {
    ShellWatchedView view(std::move(window));
    signout_watch_loop(view, wall_address);
}

void main_window_focus_handler(const vn::shell::Window& window, const std::string& wall_address) {
    ShellWatchedView view(window);
    (void)check_signed_out_elsewhere(view, wall_address);
}

std::expected<void, std::string> start_signout_watcher(vn::shell::Window window,
                                                       std::string wall_address) {
    pthread_attr_t attr;
    if (int rc = pthread_attr_init(&attr); rc != 0) return std::unexpected(std::strerror(rc));
    int rc = pthread_attr_setstacksize(&attr, kWatcherStack);
    // Detached because no one joins the thread; its resources are released when it ends.
    if (rc == 0) rc = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    auto* start = new WatcherStart{std::move(window), std::move(wall_address)};
    pthread_t thread;
    if (rc == 0) rc = pthread_create(&thread, &attr, watcher_entry, start);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        // A non-zero rc means no thread took the data over; after a successful create, deleting it
        // here would free it twice.
        delete start;
        return std::unexpected(std::strerror(rc));
    }
    return {};
}

void attach_signout_watch(vn::shell::Window main, const std::string& start_address) {
    if (!signin::shared_signin_enabled()) return;
    // A failure to register leaves the watcher to do the work alone.
    (void)main.on_focus(
        [window = main, wall = start_address] { main_window_focus_handler(window, wall); });
    // The window is moved only now, after the focus lambda has taken its copy.
    if (auto started = start_signout_watcher(std::move(main), start_address); !started) {
        std::fprintf(stderr, "failed to spawn thread: %s\n", started.error().c_str());
        // _Exit runs no exit handlers and need not flush streams, so the message is flushed by
        // hand.
        std::fflush(stderr);
        std::_Exit(101);
    }
}

}  // namespace vn::signin_app
