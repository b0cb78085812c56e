/*
 * Checks, mostly through tables of cases, where the sign-in directory lies, what switches shared
 * sign-in off, and how the signed-out marker and the clock are read. The settings arrive as
 * environment variables, so each row sets its own under a new guard. The marker tests follow one
 * number from text through the file to the next value, with 0 standing for no usable marker.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <fstream>

#include "shared-signin/src/store/clock.hpp"
#include "shared-signin/src/store/marker.hpp"
#include "shared-signin/src/store/signin_dir.hpp"
#include "tests/support/env_guard.hpp"
#include "tests/support/fake_platform.hpp"

namespace vn::signin {
namespace {
namespace fs = std::filesystem;
using test::EnvGuard;
using test::TempDir;

// A non-empty VELUNOR_SIGNIN_DIR is taken as it stands, spaces included. Otherwise the name ends
// in HOME's hash, padded to eight hex digits: "abc" gives 0541574b, and a HOME that is unset,
// empty or not UTF-8 gives the hash of empty text.
TEST(SigninDir, ChoiceOfBaseAndName) {
    const std::optional<std::string> unset;
    const struct {
        std::optional<std::string> signin_dir, runtime, tmpdir, home;
        std::string expected;
    } cases[] = {
        {" /x/y ", "/run/u", unset, "abc", " /x/y "},
        {"", "/run/u", unset, "abc", "/run/u/velunor-signin-0541574b"},
        {unset, "/run/u/", unset, "abc", "/run/u/velunor-signin-0541574b"},
        {unset, "/run/u", unset, unset, "/run/u/velunor-signin-84222325"},
        {unset, "/run/u", unset, "", "/run/u/velunor-signin-84222325"},
        {unset, "/run/u", unset, "\xFF\xFE", "/run/u/velunor-signin-84222325"},
        {unset, "", "/var/tmp", "abc", "/var/tmp/velunor-signin-0541574b"},
        {unset, unset, unset, "abc", "/tmp/velunor-signin-0541574b"},
    };
    for (const auto& c : cases) {
        EnvGuard env;
        // Unset values are applied too, so the environment the tests run in cannot decide a row.
        env.set("VELUNOR_SIGNIN_DIR", c.signin_dir);
        env.set("XDG_RUNTIME_DIR", c.runtime);
        env.set("TMPDIR", c.tmpdir);
        env.set("HOME", c.home);
        EXPECT_EQ(signin_dir().string(), c.expected);
    }
}

TEST(SigninDir, HashIsFnv1a64Low32) {
    EXPECT_EQ(signin_dir_hash(""), 0x84222325u);
    EXPECT_EQ(signin_dir_hash("abc"), 0x0541574bu);
    // The 32-bit shortcut gives the same value.
    const std::string home = "/home/someone";
    // The low half of a product depends only on the low halves of its factors, so the 64-bit basis
    // and prime can be cut to 32 bits.
    std::uint32_t h = 0x84222325u;
    for (const unsigned char b : home) h = (h ^ b) * 0x1b3u;
    EXPECT_EQ(signin_dir_hash(home), h);
}

// White space around the value is trimmed, the no-break space included, and the rest must be
// exactly "0"; "00" and an empty value leave sign-in on.
TEST(SharedSigninEnabled, OnlyZeroSwitchesOff) {
    const struct {
        std::optional<std::string> value;
        bool on;
    } cases[] = {
        {std::nullopt, true},
        {"0", false},
        {" 0\t\n", false},
        {"\xC2\xA0"
         "0",
         false},
        {"00", true},
        {"", true},
        {"false", true},
        {"1", true},
        {"0 0", true},
        {"\xFF", true},
    };
    for (const auto& c : cases) {
        EnvGuard env;
        env.set("VELUNOR_SHARED_SIGNIN", c.value);
        EXPECT_EQ(shared_signin_enabled(), c.on) << c.value.value_or("<unset>");
    }
}

// Unicode white space is trimmed and one sign is allowed. A number outside the 64-bit range gives
// 0 and is not clamped to the nearest limit.
TEST(Marker, ParseTable) {
    const struct {
        std::string text;
        std::int64_t value;
    } cases[] = {
        {" 42\n", 42},
        {"-5", -5},
        {"+7", 7},
        {"\xE2\x80\x83"
         "12\xE3\x80\x80",
         12},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", 0},
        {"-9223372036854775809", 0},
        {"99999999999999999999999", 0},
        {"-", 0},
        {"+", 0},
        {"", 0},
        {"12a", 0},
        {"1 2", 0},
        {"+-1", 0},
        {"0x10", 0},
        {"\xFF"
         "1",
         0},
        {"1\xFF", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_signed_out_at(c.text), c.value) << c.text;
}

TEST(Marker, ReadsTheFileAndZeroWhenUnusable) {
    TempDir tmp;
    const fs::path dir = tmp.path() / "signin";
    EXPECT_EQ(read_signed_out_at(dir), 0);  // no directory
    fs::create_directory(dir);
    EXPECT_EQ(read_signed_out_at(dir), 0);  // no file
    std::ofstream(dir / "signed-out-at") << " 42\n";
    EXPECT_EQ(read_signed_out_at(dir), 42);

    // A link in place of the file, or of the directory, is not followed.
    std::ofstream(tmp.path() / "elsewhere") << "77\n";
    fs::remove(dir / "signed-out-at");
    // The target holds a valid 77, so a reader that followed the link would return 77 here.
    fs::create_symlink(tmp.path() / "elsewhere", dir / "signed-out-at");
    EXPECT_EQ(read_signed_out_at(dir), 0);
    fs::create_directory(tmp.path() / "real");
    std::ofstream(tmp.path() / "real" / "signed-out-at") << "77\n";
    fs::create_directory_symlink(tmp.path() / "real", tmp.path() / "linked");
    // Read by its real path the marker is good, so the 0 below comes from the link alone.
    EXPECT_EQ(read_signed_out_at(tmp.path() / "real"), 77);
    EXPECT_EQ(read_signed_out_at(tmp.path() / "linked"), 0);
}

// The result is the larger of the clock and previous + 1, so it still grows when the clock lags:
// 5000 gives 5001 at time 1000.
TEST(Marker, NextValueRule) {
    const struct {
        std::int64_t now, previous, next;
    } cases[] = {
        {1000, 0, 1000},                                         // no marker: the clock
        {1000, 5000, 5001},                                      // marker ahead of the clock
        {1000, 999, 1000},       {1000, 1000, 1001}, {0, 0, 1},  // clock before the epoch reads 0
        {1000, INT64_MAX, 1000},  // wraps to the smallest value: the clock wins
        {1000, -5, 1000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(next_marker_value(c.now, c.previous), c.next) << c.now << " " << c.previous;
    }
}

TEST(Clock, MillisecondsSinceEpoch) {
    using namespace std::chrono;
    const auto epoch = system_clock::time_point{};
    EXPECT_EQ(ms_since_epoch(epoch), 0);
    EXPECT_EQ(ms_since_epoch(epoch + microseconds(1999)), 1);
    EXPECT_EQ(ms_since_epoch(epoch - microseconds(1)), 0);
    EXPECT_EQ(ms_since_epoch(epoch - hours(24)), 0);
    // Taken before now_ms(), this is a lower bound. The two checks together also fix the unit:
    // seconds would fall below it, microseconds far above the minute allowed.
    const auto before = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    const auto now = now_ms();
    EXPECT_GE(now, before);
    EXPECT_LT(now - before, 60'000);
}

}  // namespace
}  // namespace vn::signin
