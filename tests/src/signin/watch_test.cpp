// The sign-out check against a fake web view and a real marker file in a private directory.
#include "src/signin/watch.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace vn::signin_app {
namespace {

namespace fs = std::filesystem;

struct FakeView : WatchedView {
    std::vector<std::string> calls;
    bool alive = true;
    bool navigate_ok = true;
    bool clear_browsing_data() override {
        calls.push_back("clear");
        return alive;
    }
    bool navigate(const std::string& url) override {
        calls.push_back("navigate " + url);
        return alive && navigate_ok;
    }
    bool query_current_url() override {
        calls.push_back("url");
        return alive;
    }
};

class SignoutCheck : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("vn-watch-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        ::setenv("VELUNOR_SIGNIN_DIR", dir_.c_str(), 1);
        LAST_SIGNED_OUT_AT.store(0);
    }
    void TearDown() override {
        ::unsetenv("VELUNOR_SIGNIN_DIR");
        fs::remove_all(dir_);
    }
    void write_marker(const std::string& text) {
        std::ofstream(dir_ / "signed-out-at", std::ios::trunc) << text;
    }
    fs::path dir_;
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
    EXPECT_EQ(view.calls, (std::vector<std::string>{"clear", "navigate " + kWall}));
    EXPECT_EQ(LAST_SIGNED_OUT_AT.load(), 1700000000000);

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
    for (const Case& c : {Case{nullptr, 0}, Case{"", 0}, Case{"12a", 0}, Case{"5", 5}, Case{"4", 5},
                          Case{"-3", 0}}) {
        SCOPED_TRACE(c.marker ? c.marker : "(none)");
        fs::remove(dir_ / "signed-out-at");
        if (c.marker) write_marker(c.marker);
        LAST_SIGNED_OUT_AT.store(c.stamp);
        FakeView view;
        EXPECT_TRUE(check_signed_out_elsewhere(view, kWall));
        EXPECT_EQ(view.calls, std::vector<std::string>{"url"});
        EXPECT_EQ(LAST_SIGNED_OUT_AT.load(), c.stamp);  // a marker going backwards leaves it
    }
}

TEST_F(SignoutCheck, ResultFollowsTheShellAnswers) {
    write_marker("10");
    FakeView failing_nav;
    failing_nav.navigate_ok = false;
    EXPECT_FALSE(check_signed_out_elsewhere(failing_nav, kWall));

    FakeView gone;
    gone.alive = false;
    EXPECT_FALSE(check_signed_out_elsewhere(gone, kWall));  // no newer marker: the query fails
}

TEST_F(SignoutCheck, UnparsableWallAddressClearsAndFallsBackToTheQuery) {
    write_marker("10");
    FakeView view;
    EXPECT_TRUE(check_signed_out_elsewhere(view, "not an address"));
    EXPECT_EQ(view.calls, (std::vector<std::string>{"clear", "url"}));
    EXPECT_EQ(LAST_SIGNED_OUT_AT.load(), 10);
}

TEST_F(SignoutCheck, WatchLoopEndsWhenTheWebViewIsGone) {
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
