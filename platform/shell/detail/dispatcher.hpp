// The one FIFO queue of work for the event-loop thread, drained by a source on GLib's default main
// context.
#pragma once

#include <glib.h>

#include <deque>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/shell/shell.hpp"

namespace vn::shell::detail {

class Dispatcher {
  public:
    static Dispatcher& instance();
    void attach_to_main_context();  // on the thread that runs the loop, once
    void post(std::function<void()> fn);
    bool on_loop_thread() const;

  private:
    struct Source;
    bool pending();
    void drain();

    mutable std::mutex mu_;
    std::deque<std::function<void()>> queue_;
    GSource* source_ = nullptr;
    std::thread::id loop_thread_;
};

// From a thread other than the event loop's: runs fn there and waits for its answer. A throw
// answers kUnexpectedFailure, never the exception's own text.
template <class R>
std::expected<R, std::string> wait_on_loop(std::function<std::expected<R, std::string>()> fn) {
    auto promise = std::make_shared<std::promise<std::expected<R, std::string>>>();
    auto fut = promise->get_future();
    Dispatcher::instance().post([fn = std::move(fn), promise] {
        std::expected<R, std::string> r = std::unexpected(std::string(kUnexpectedFailure));
        guard([&] { r = fn(); }, [](std::string_view) {});
        promise->set_value(std::move(r));
    });
    return fut.get();
}

}  // namespace vn::shell::detail
