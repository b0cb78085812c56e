// The async runtime and the dispatcher to the event-loop thread.
#include <glib.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include "platform/shell/detail/dispatcher.hpp"
#include "platform/shell/shell.hpp"

namespace vn::shell {
namespace {

// Both pools live until the process ends: a task still running at exit must not be joined.
asio::thread_pool& worker_pool() {
    static auto* pool = new asio::thread_pool(std::max(4u, std::thread::hardware_concurrency()));
    return *pool;
}

asio::thread_pool& blocking_pool() {
    static auto* pool = new asio::thread_pool(32);
    return *pool;
}

// The exception's text stays out of the log: it may quote what a page call carried.
void run_guarded(const std::function<void()>& fn, const char* where) {
    guard(fn,
          [where](std::string_view) { std::fprintf(stderr, "[shell] %s task failed\n", where); });
}

}  // namespace

void spawn(std::function<void()> task) {
    asio::post(worker_pool(), [t = std::move(task)] { run_guarded(t, "worker"); });
}

namespace detail {

void spawn_blocking_erased(std::function<void()> job) {
    // packaged_task keeps its own exception; the guard only catches what escapes it.
    asio::post(blocking_pool(), [j = std::move(job)] { run_guarded(j, "blocking"); });
}

// One GSource on the default main context drains the queue in order.
struct Dispatcher::Source {
    GSource base;
    Dispatcher* owner;
};

Dispatcher& Dispatcher::instance() {
    static auto* d = new Dispatcher();
    return *d;
}

void Dispatcher::attach_to_main_context() {
    static GSourceFuncs funcs = {
        // prepare
        [](GSource* s, gint* timeout) -> gboolean {
            *timeout = -1;
            return reinterpret_cast<Source*>(s)->owner->pending();
        },
        // check
        [](GSource* s) -> gboolean { return reinterpret_cast<Source*>(s)->owner->pending(); },
        // dispatch
        [](GSource* s, GSourceFunc, gpointer) -> gboolean {
            reinterpret_cast<Source*>(s)->owner->drain();
            return G_SOURCE_CONTINUE;
        },
        nullptr, nullptr, nullptr};
    std::lock_guard lock(mu_);
    if (source_) return;
    auto* src = reinterpret_cast<Source*>(g_source_new(&funcs, sizeof(Source)));
    src->owner = this;
    g_source_set_priority(&src->base, G_PRIORITY_DEFAULT);
    g_source_set_name(&src->base, "vn-shell-dispatcher");
    g_source_attach(&src->base, nullptr);
    source_ = &src->base;
    loop_thread_ = std::this_thread::get_id();
}

bool Dispatcher::pending() {
    std::lock_guard lock(mu_);
    return !queue_.empty();
}

void Dispatcher::post(std::function<void()> fn) {
    {
        std::lock_guard lock(mu_);
        queue_.push_back(std::move(fn));
    }
    g_main_context_wakeup(nullptr);
}

void Dispatcher::drain() {
    // Take the whole batch: work posted while it runs waits for the next round, so one
    // thread's requests still run in the order made.
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(mu_);
        batch.swap(queue_);
    }
    for (auto& fn : batch) run_guarded(fn, "event-loop");
}

bool Dispatcher::on_loop_thread() const {
    std::lock_guard lock(mu_);
    return source_ != nullptr && std::this_thread::get_id() == loop_thread_;
}

}  // namespace detail

bool on_event_loop_thread() { return detail::Dispatcher::instance().on_loop_thread(); }

void run_on_event_loop(std::function<void()> fn) {
    auto& d = detail::Dispatcher::instance();
    if (d.on_loop_thread()) {
        fn();
    } else {
        d.post(std::move(fn));
    }
}

}  // namespace vn::shell
