// The one FIFO queue of work for the event-loop thread, drained by a source on GLib's default main
// context.
#pragma once

#include <glib.h>

#include <deque>
#include <functional>
#include <mutex>
#include <thread>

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

}  // namespace vn::shell::detail
