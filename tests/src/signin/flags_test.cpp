// Which flag a command line asks for, and the exact lines.
#include "src/signin/detail/flags.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vn::signin_app {
namespace {

TEST(SigninFlags, ScanTable) {
    struct Case {
        std::vector<std::string> words;
        SigninFlag want;
    };
    const std::vector<Case> cases = {
        {{"velunor-tembril"}, SigninFlag::none},
        {{"velunor-tembril", "https://app.velunor.io/x"}, SigninFlag::none},
        {{"velunor-tembril", "--velunor-signout"}, SigninFlag::signout},
        {{"velunor-tembril", "--velunor-signin-state"}, SigninFlag::state},
        // The state flag wins, in either order.
        {{"velunor-tembril", "--velunor-signout", "--velunor-signin-state"}, SigninFlag::state},
        {{"velunor-tembril", "--velunor-signin-state", "--velunor-signout"}, SigninFlag::state},
        // Anywhere: after an address, repeated, even as the program's own name.
        {{"velunor-tembril", "https://app.velunor.io/x", "--velunor-signout"}, SigninFlag::signout},
        {{"velunor-tembril", "--velunor-signout", "--velunor-signout"}, SigninFlag::signout},
        {{"--velunor-signout"}, SigninFlag::signout},
        // Only the exact word counts.
        {{"velunor-tembril", "--VELUNOR-SIGNOUT"}, SigninFlag::none},
        {{"velunor-tembril", "--velunor-signout "}, SigninFlag::none},
        {{"velunor-tembril", "--velunor-signout=1"}, SigninFlag::none},
        {{"velunor-tembril", "-velunor-signin-state"}, SigninFlag::none},
        {{}, SigninFlag::none},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const auto& w : c.words) joined += "[" + w + "]";
        SCOPED_TRACE(joined);
        EXPECT_EQ(scan_signin_flags(c.words), c.want);
    }
}

TEST(SigninFlags, Lines) {
    EXPECT_EQ(state_line(true), "shared sign-in: signed in");
    EXPECT_EQ(state_line(false), "shared sign-in: signed out");
    EXPECT_EQ(signout_done_line(true), "shared sign-in: signed out (record removed)");
    EXPECT_EQ(signout_done_line(false), "shared sign-in: signed out (no record)");
    EXPECT_EQ(signout_failed_line("busy"), "shared sign-in: sign-out failed (busy)");
}

}  // namespace
}  // namespace vn::signin_app
