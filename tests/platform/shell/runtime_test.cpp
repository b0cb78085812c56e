// The dispatcher to the event-loop thread and the async runtime, on a bare GLib main loop.
#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/shell/detail/dispatcher.hpp"
#include "platform/shell/shell.hpp"

namespace {

using vn::shell::detail::Dispatcher;

class Loop : public ::testing::Test {
  protected:
    // Makes the thread that runs the tests the loop thread. Work from other threads then runs only
    // while a test iterates the context, as `spin_until` does.
    static void SetUpTestSuite() { Dispatcher::instance().attach_to_main_context(); }
    // Iterates the default context until done() or a few seconds have passed.
    template <class F>
    bool spin_until(F done) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // The iteration does not block. A blocking one could wait for an event that does not come
        // and would miss the deadline.
        while (!done() && std::chrono::steady_clock::now() < until)
            g_main_context_iteration(nullptr, FALSE);
        // Asked once more, so that work finished by the last iteration still counts after the time
        // is up.
        return done();
    }
};

TEST_F(Loop, RequestsFromEachThreadRunInTheOrderMade) {
    constexpr int kThreads = 4, kEach = 500;
    // One list per worker, since order is promised within a thread and not between threads. The
    // lists need no lock because the loop thread alone appends to them.
    std::vector<std::vector<int>> seen(kThreads);
    std::atomic<int> ran{0};
    std::atomic<bool> off_loop{false};
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                vn::shell::run_on_event_loop([&, t, i] {
                    if (!vn::shell::on_event_loop_thread()) off_loop = true;
                    seen[t].push_back(i);
                    ++ran;
                });
            }
        });
    }
    // Waits for 4 × 500 = 2000 tasks. The workers can be joined afterwards because they queue
    // their requests without waiting for them to run.
    ASSERT_TRUE(spin_until([&] { return ran.load() == kThreads * kEach; }));
    for (auto& w : workers) w.join();
    EXPECT_FALSE(off_loop);
    for (auto& s : seen) {
        ASSERT_EQ(s.size(), static_cast<size_t>(kEach));
        for (int i = 0; i < kEach; ++i) ASSERT_EQ(s[i], i);
    }
}

TEST_F(Loop, OnTheLoopThreadWorkRunsAtOnceAndAThrowDoesNotStopTheQueue) {
    bool now = false;
    // Called on the loop thread, so the task has finished when the call returns; nothing iterates
    // the loop before the check.
    vn::shell::run_on_event_loop([&] { now = true; });
    EXPECT_TRUE(now);

    std::atomic<int> after{0};
    // Joined before the loop is iterated, so both requests are already queued when the throwing
    // one runs. The second can set `after` only if that exception stayed inside its own task.
    std::thread([&] {
        vn::shell::run_on_event_loop([] { throw std::runtime_error("boom"); });
        vn::shell::run_on_event_loop([&] { after = 1; });
    }).join();
    EXPECT_TRUE(spin_until([&] { return after.load() == 1; }));
}

// A worker waiting on the loop gets the answer, or for a throw the one fixed text; neither the
// answer nor the log carries the exception's own text.
TEST_F(Loop, AWorkerWaitingOnTheLoopGetsTheAnswerOrTheFixedText) {
    using vn::shell::detail::wait_on_loop;
    // Empty until the worker fills them, so a wait that never returned would not pass for a
    // result.
    std::optional<std::expected<int, std::string>> value, thrown, failed;
    bool done = false;
    testing::internal::CaptureStderr();
    // The waits need a thread of their own: each blocks until the loop has run its function, and
    // the loop is iterated by the test's thread below.
    std::thread worker([&] {
        value = wait_on_loop<int>([] { return std::expected<int, std::string>(3); });
        thrown = wait_on_loop<int>(
            []() -> std::expected<int, std::string> { throw std::runtime_error("token=abc123"); });
        failed = wait_on_loop<int>(
            [] { return std::expected<int, std::string>(std::unexpected("window not found")); });
        vn::shell::run_on_event_loop([] { throw std::runtime_error("token=abc123"); });
        // Queued last by the same thread, so once `done` is set the throwing task before it has
        // run and been logged. A plain `bool` is enough, as it is written and read on the loop
        // thread.
        vn::shell::run_on_event_loop([&] { done = true; });
    });
    EXPECT_TRUE(spin_until([&] { return done; }));
    // Joined before the results are read, since the worker writes them without a lock.
    worker.join();
    const std::string log = testing::internal::GetCapturedStderr();
    using Result = std::expected<int, std::string>;
    EXPECT_EQ(value, Result(3));
    EXPECT_EQ(thrown, Result(std::unexpected("unexpected failure")));
    EXPECT_EQ(failed, Result(std::unexpected("window not found")));
    EXPECT_NE(log.find("task failed"), std::string::npos) << log;
    EXPECT_EQ(log.find("abc123"), std::string::npos) << log;
}

TEST(Runtime, TasksAndBlockingWorkRunOffTheLoop) {
    std::atomic<bool> task_ran{false};
    std::promise<std::thread::id> task_thread;
    vn::shell::spawn([&] {
        task_thread.set_value(std::this_thread::get_id());
        task_ran = true;
    });
    // `get` blocks this thread until the task has run. Nothing iterates the loop meanwhile, so a
    // task that depended on it would hang here.
    EXPECT_NE(task_thread.get_future().get(), std::this_thread::get_id());

    auto f = vn::shell::spawn_blocking([] { return 41 + 1; });
    EXPECT_EQ(f.get(), 42);
    // The exception is kept in the future and thrown again by `get`, with its type, unlike a throw
    // in a loop task, which is logged and ends there.
    auto g = vn::shell::spawn_blocking([]() -> int { throw std::runtime_error("blocked"); });
    EXPECT_THROW(g.get(), std::runtime_error);
}

}  // namespace
