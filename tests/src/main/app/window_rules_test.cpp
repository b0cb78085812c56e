/*
 * Checks the rules for a window's size, label and title, then the requests that apply_window_op
 * makes of a window. The rules are plain functions checked from tables. The operations run on
 * FakeWindow, which logs each request and refuses those named in its failing set, so a test can
 * compare both the order of requests and the error that comes back.
 */
#include "src/main/window_rules.hpp"

#include <gtest/gtest.h>

#include <expected>
#include <set>
#include <sstream>

#include "src/main/window_ops.hpp"

namespace vn::app {
namespace {

// An absent size takes the rule's default rather than a bound: with kResizeWidth, nothing gives
// 1280, 100 gives 320 and 10000 gives 7680. Fractions within the bounds are not rounded.
TEST(ClampSize, RaisesToTheLowerBoundThenLowersToTheUpper) {
    struct Case {
        std::optional<double> given;
        const SizeRule& rule;
        double expected;
    };
    // The kNew rules have higher lower bounds than the kResize ones: a width of 100 becomes 480
    // instead of 320, and a height of 100 becomes 360 instead of 240.
    const Case cases[] = {
        {100, kResizeWidth, 320},
        {10000, kResizeWidth, 7680},
        {std::nullopt, kResizeWidth, 1280},
        {1000.5, kResizeWidth, 1000.5},
        {-5, kResizeWidth, 320},
        {100, kResizeHeight, 240},
        {5000, kResizeHeight, 4320},
        {std::nullopt, kResizeHeight, 800},
        {100, kNewWidth, 480},
        {100, kNewHeight, 360},
        {std::nullopt, kNewWidth, 1280},
        {1e300, kNewHeight, 4320},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(clamp_size(c.given, c.rule), c.expected) << c.given.value_or(-1);
    }
}

// Characters are filtered first, the rest is cut to 48, and the default label steps in when
// nothing is left. For 30 stars and 50 letters b this gives 48 letters; cutting first would leave
// only 18.
TEST(CleanWindowLabel, KeepsAsciiLettersDigitsUnderscoreAndHyphen) {
    struct Case {
        std::optional<std::string> given;
        std::string expected;
    };
    const Case cases[] = {
        {std::nullopt, "velunor-game"},
        {"", "velunor-game"},
        {"!!! ... ///", "velunor-game"},
        {"velunor-korrin-2", "velunor-korrin-2"},
        {"private window #1", "privatewindow1"},
        {"a.b/c:d_e-f", "abcd_e-f"},
        {"پنل", "velunor-game"},
        {"x\xc3\xa9y", "xy"},  // non-ASCII letters are dropped
        {"main", "main"},
        {std::string(60, 'a'), std::string(48, 'a')},
        {std::string(30, '*') + std::string(50, 'b'),
         std::string(48, 'b')},  // dropped ones do not count
    };
    for (const auto& c : cases) {
        EXPECT_EQ(clean_window_label(c.given), c.expected) << c.given.value_or("(absent)");
    }
}

// An empty title is a valid choice and is kept, whereas an empty label falls back to its default.
TEST(DefaultWindowTitle, GivenTextEvenEmptyElseTheDefault) {
    EXPECT_EQ(default_window_title("Board"), "Board");
    EXPECT_EQ(default_window_title(""), "");
    EXPECT_EQ(default_window_title(std::nullopt), "ولونور");
}

// The stream prints doubles without trailing zeros, so 320.0 reads "320" and 1000.5 stays
// "1000.5"; the expected log texts depend on this form.
std::string sized(double w, double h) {
    std::ostringstream s;
    s << "size(" << w << "," << h << ")";
    return s.str();
}

// Records the requests in the order made; named operations fail on demand.
struct FakeWindow {
    std::vector<std::string> log;
    // Holds bare operation names, without arguments: "size", not "size(320,4320)".
    std::set<std::string> failing;
    // Logs before it decides on failure, so a refused request still shows in the log.
    std::expected<void, std::string> op(std::string name) {
        log.push_back(name);
        // Cuts the name at its first bracket, so "size(1280,800)" is looked up as "size". A name
        // without a bracket is used whole, because substr accepts npos as the length.
        if (failing.contains(name.substr(0, name.find('('))))
            return std::unexpected(name + " failed");
        return {};
    }
    auto set_fullscreen(bool on) {
        return op(std::string("fullscreen(") + (on ? "true" : "false") + ")");
    }
    auto unmaximize() { return op("unmaximize"); }
    auto set_inner_size(double w, double h) { return op(sized(w, h)); }
    auto center() { return op("center"); }
    auto close() { return op("close"); }
    auto show() { return op("show"); }
    auto focus() { return op("focus"); }
    auto set_decorations(bool on) {
        return op(std::string("decorations(") + (on ? "true" : "false") + ")");
    }
    auto maximize() { return op("maximize"); }
};

using Log = std::vector<std::string>;

TEST(WindowOps, SizeLeavesFullscreenUnmaximizesResizesAndCentres) {
    FakeWindow w;
    ASSERT_TRUE(apply_window_op(w, "size", 100, 5000));
    // The resize rules apply here: 100 is raised to 320 and 5000 lowered to 4320. Comparing whole
    // logs also fixes the order and rules out extra requests.
    EXPECT_EQ(w.log, (Log{"fullscreen(false)", "unmaximize", "size(320,4320)", "center"}));

    FakeWindow fractions;
    ASSERT_TRUE(apply_window_op(fractions, "size", 1000.5, std::nullopt));
    // Entry 2 is the resize, after the fullscreen and unmaximize requests; the absent height
    // became 800.
    EXPECT_EQ(fractions.log[2], "size(1000.5,800)");
}

TEST(WindowOps, SizeIgnoresAllButTheResizeError) {
    FakeWindow w;
    w.failing = {"fullscreen", "unmaximize", "center"};
    EXPECT_TRUE(apply_window_op(w, "size", std::nullopt, std::nullopt));

    FakeWindow r;
    r.failing = {"size"};
    auto got = apply_window_op(r, "size", std::nullopt, std::nullopt);
    // The window's own error text is passed on unchanged.
    EXPECT_EQ(got.error(), "size(1280,800) failed");
    EXPECT_EQ(r.log.back(), "size(1280,800)");  // not centred after a failed resize
}

TEST(WindowOps, EachOpAndItsErrors) {
    struct Case {
        std::string op;
        Log log;
    };
    const Case cases[] = {
        {"close", {"close"}},
        {"front", {"show", "focus"}},
        {"framed", {"decorations(true)"}},
        {"frameless", {"decorations(false)"}},
        {"maximize", {"maximize"}},
        {"fullscreen", {"fullscreen(true)"}},
    };
    for (const auto& c : cases) {
        FakeWindow w;
        EXPECT_TRUE(apply_window_op(w, c.op, std::nullopt, std::nullopt)) << c.op;
        EXPECT_EQ(w.log, c.log) << c.op;
        FakeWindow failing;
        // "show" is left out on purpose: "front" fails through "focus" alone, as the hidden window
        // below shows.
        failing.failing = {"close", "focus", "decorations", "maximize", "fullscreen"};
        EXPECT_FALSE(apply_window_op(failing, c.op, std::nullopt, std::nullopt)) << c.op;
    }
    FakeWindow hidden;
    hidden.failing = {"show"};
    // A failed show neither stops the focus request nor changes the result.
    EXPECT_TRUE(apply_window_op(hidden, "front", std::nullopt, std::nullopt));
    EXPECT_EQ(hidden.log, (Log{"show", "focus"}));
}

// Names are matched exactly, so a capital or a stray blank makes them unknown. The empty log shows
// that the refusal comes before any request reaches the window.
TEST(WindowOps, UnknownOpsDoNothing) {
    for (const char* op : {"Size", " size", "size ", "", "minimize", "CLOSE"}) {
        FakeWindow w;
        EXPECT_EQ(apply_window_op(w, op, 1, 1).error(), "velunor_window_ctl: unknown op") << op;
        EXPECT_TRUE(w.log.empty()) << op;
    }
}

}  // namespace
}  // namespace vn::app
