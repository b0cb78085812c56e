// The sign-out check against a fake web view and a real marker file in a private directory.
#include "src/signin/detail/watch.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/env_guard.hpp"
#include "tests/support/files.hpp"

namespace vn::signin_app {
namespace {

namespace fs = std::filesystem;

// Records the requests in order. A clearing stays pending until the test ends it.
struct FakeView : WatchedView {
    // The log sits behind a shared pointer so that a navigator taken from the view can go on
    // writing to it without pointing at the view itself. `calls` names the same vector, so
    // clearings, navigations and queries end up in one ordered list.
    std::shared_ptr<std::vector<std::string>> log = std::make_shared<std::vector<std::string>>();
    std::vector<std::string>& calls = *log;
    bool alive = true;
    bool navigate_ok = true;
    ClearDone pending;
    bool clear_browsing_data(ClearDone done) override {
        calls.push_back("clear");
        // A refused clearing drops its callback, so `pending` stays empty and end_clearing would
        // fail its assertion.
        if (alive) pending = std::move(done);
        return alive;
    }
    Navigator navigator() override {
        // The answer is copied in when the navigator is made, so changing `alive` or `navigate_ok`
        // later does not alter one already handed out. The attempt is logged even when it answers
        // false.
        return [log = log, ok = alive && navigate_ok](const std::string& url) {
            log->push_back("navigate " + url);
            return ok;
        };
    }
    bool query_current_url() override {
        calls.push_back("url");
        return alive;
    }
    void end_clearing(std::expected<void, std::string> outcome = {}) {
        ASSERT_TRUE(pending);
        // The slot is emptied before the callback runs, so a clearing asked for from inside the
        // callback would not be overwritten, and ending the same clearing twice fails the
        // assertion.
        auto done = std::exchange(pending, nullptr);
        done(std::move(outcome));
    }
};

class SignoutCheck : public ::testing::Test {
  protected:
    void SetUp() override {
        env_.set("VELUNOR_SIGNIN_DIR", dir_.string());
        // The stamp outlives a single test, so one left behind by an earlier test could make this
        // test's marker look old. From 0, the marker 10 counts as newer.
        LAST_SIGNED_OUT_AT.store(0);
    }
    void write_marker(const std::string& text) { test::write_file(dir_ / "signed-out-at", text); }

    test::TempDir tmp_{"vn-watch"};
    // Must stay declared after tmp_, since members are initialised in declaration order and this
    // one reads its path.
    const fs::path dir_ = tmp_.path();
    test::EnvGuard env_;
};

const std::string kWall = "https://app.velunor.io/app/tembril?standalone=1&sv=1.0.0.14";

TEST_F(SignoutCheck, NewerMarkerClearsThenShowsTheWallOnce) {
    write_marker("1700000000000\n");
    FakeView view;
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(check_signed_out_elsewhere(view, kWall));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[velunor-signin] signed out elsewhere: clearing this app's cookies and showing the "
              "sign-in wall\n");
    // The stamp has moved while the clearing is still pending, so a check arriving in between
    // would already find the marker equal.
    EXPECT_EQ(LAST_SIGNED_OUT_AT.load(), 1700000000000);
    // The wall page waits for the clearing to end.
    EXPECT_EQ(view.calls, std::vector<std::string>{"clear"});
    view.end_clearing();
    EXPECT_EQ(view.calls, (std::vector<std::string>{"clear", "navigate " + kWall}));

    // A second check (say, focus gained twice) finds the stamp equal and only asks the address.
    view.calls.clear();
    EXPECT_TRUE(check_signed_out_elsewhere(view, kWall));
    EXPECT_EQ(view.calls, std::vector<std::string>{"url"});
}

TEST_F(SignoutCheck, MarkerNotNewerDoesNothing) {
    struct Case {
        const char* marker;  // nullptr: no file
        std::int64_t stamp;
    };
    // With the stamp at 0, reading "12a" as 12 would start a clearing, so the whole text has to be
    // a number. The pairs 5 with 5 and 4 with 5 cover an equal and an older marker.
    for (const Case& c : {Case{nullptr, 0}, Case{"", 0}, Case{"12a", 0}, Case{"5", 5}, Case{"4", 5},
                          Case{"-3", 0}}) {
        SCOPED_TRACE(c.marker ? c.marker : "(none)");
        // Removes the previous case's file, which would otherwise stand in for a case that wants
        // none. Removing an absent file is not an error.
        fs::remove(dir_ / "signed-out-at");
        if (c.marker) write_marker(c.marker);
        LAST_SIGNED_OUT_AT.store(c.stamp);
        FakeView view;
        EXPECT_TRUE(check_signed_out_elsewhere(view, kWall));
        EXPECT_EQ(view.calls, std::vector<std::string>{"url"});
        EXPECT_EQ(LAST_SIGNED_OUT_AT.load(), c.stamp);  // a marker going backwards leaves it
    }
}

TEST_F(SignoutCheck, FailedClearingIsLoggedAndTheWallShownAllTheSame) {
    write_marker("10");
    FakeView view;
    // The check runs before the capture starts, which keeps its own "signed out elsewhere" line
    // out of the text compared below.
    EXPECT_TRUE(check_signed_out_elsewhere(view, kWall));
    ::testing::internal::CaptureStderr();
    view.end_clearing(std::unexpected(std::string("network process gone")));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[velunor-signin] clearing the browsing data failed (network process gone); "
              "showing the sign-in wall all the same\n");
    EXPECT_EQ(view.calls, (std::vector<std::string>{"clear", "navigate " + kWall}));
}

TEST_F(SignoutCheck, ResultFollowsTheShellAnswers) {
    // The clearing could not be asked for: the navigation is tried at once and decides.
    write_marker("10");
    FakeView gone;
    gone.alive = false;
    EXPECT_FALSE(check_signed_out_elsewhere(gone, kWall));
    EXPECT_EQ(gone.calls, (std::vector<std::string>{"clear", "navigate " + kWall}));

    // The first check moved the stamp to 10 although both of its requests failed, so the same
    // marker no longer counts as newer for this second view.
    FakeView no_marker;
    no_marker.alive = false;
    EXPECT_FALSE(check_signed_out_elsewhere(no_marker, kWall));  // stamp equal: the query fails
    EXPECT_EQ(no_marker.calls, std::vector<std::string>{"url"});
}

TEST_F(SignoutCheck, UnparsableWallAddressClearsAndFallsBackToTheQuery) {
    write_marker("10");
    FakeView view;
    // The clearing is left pending to the end of the test, which shows that the query does not
    // wait for it. The true result comes from that query.
    EXPECT_TRUE(check_signed_out_elsewhere(view, "not an address"));
    EXPECT_EQ(view.calls, (std::vector<std::string>{"clear", "url"}));
    EXPECT_EQ(LAST_SIGNED_OUT_AT.load(), 10);
}

TEST_F(SignoutCheck, WatchLoopEndsWhenTheWebViewIsGone) {
    // Answers true, true, false as `left` goes 2, 1, 0. The base call comes first so that the
    // failing query is logged too, which gives three entries. No marker is written, so no round
    // adds a clearing.
    struct DyingView : FakeView {
        int left = 3;
        bool query_current_url() override {
            FakeView::query_current_url();
            return --left > 0;
        }
    } view;
    signout_watch_loop(view, kWall, std::chrono::milliseconds(1));
    EXPECT_EQ(view.calls.size(), 3u);
}

}  // namespace
}  // namespace vn::signin_app
