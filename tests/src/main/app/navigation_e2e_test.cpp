// Navigations as users meet them, in the real program: links to addresses of other
// applications and the question before each, windows that pages open, and the own-page test
// while a navigation is pending. The pages are in e2e_pages/nav; clicks and keys are real input
// on the display (xdotool).
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <thread>

#include "config/settings.hpp"
#include "tests/src/main/app/program_e2e.hpp"
#include "tests/support/path_stubs.hpp"

namespace {

namespace fs = std::filesystem;
namespace e2e = vn::test::e2e;
using e2e::Json;
using namespace std::chrono_literals;

const fs::path kXwdCheck = fs::path(VN_SOURCE_DIR) / "tests/src/main/page/e2e/xwd_check.py";
const std::string kApp = "https://app.velunor.io";

std::string capture(const std::string& cmd) {
    return vn::test::run_shell(cmd + " 2>/dev/null").out;
}

// xdotool on the session's display; its output.
std::string xdo(const e2e::Session& s, const std::string& args) {
    return capture("DISPLAY=" + s.display() + " xdotool " + args);
}
void click_at_centre(const e2e::Session& s) { xdo(s, "mousemove --sync 960 540 click 1"); }
// Ids of the visible top-level windows whose name matches the pattern.
std::vector<std::string> windows_named(const e2e::Session& s, const std::string& pattern) {
    std::vector<std::string> ids;
    std::istringstream in(xdo(s, "search --onlyvisible --name '" + pattern + "'"));
    for (std::string id; in >> id;) ids.push_back(id);
    return ids;
}

// The next report of this page (reports of other pages that come first are kept).
struct Reports : e2e::Reports {
    explicit Reports(e2e::Session& s) : e2e::Reports(s, "page") {}
};

#define ASSERT_NEXT(var, reports, page, session)                                                \
    auto var##_opt = (reports).next(page);                                                      \
    ASSERT_TRUE(var##_opt) << "no report of \"" << (page) << "\"\n" << (session).stderr_text(); \
    const Json& var = *var##_opt

bool have_xdotool() { return std::system("command -v xdotool >/dev/null 2>&1") == 0; }

int gets_of(const e2e::Session& s, const std::string& path) {
    int n = 0;
    for (const auto& r : s.requests())
        n += r.value("method", "") == "GET" && r.value("path", "") == path;
    return n;
}

// ---------------------------------------------------------------- addresses of other programs

// Stand-in programs registered as the desktop's defaults for schemes (desktop entries and
// mimeapps.list in the session's XDG folders); each records the arguments of its runs.
void register_handlers(const fs::path& home, const vn::test::PathStubs& stubs,
                       const std::vector<std::pair<std::string, std::string>>& stub_schemes) {
    const fs::path apps = home / ".local/share/applications";
    fs::create_directories(apps);
    fs::create_directories(home / ".config");
    std::string defaults = "[Default Applications]\n";
    for (const auto& [stub, scheme] : stub_schemes) {
        stubs.add(stub);
        vn::test::write_file(apps / ("vn-" + stub + ".desktop"),
                             "[Desktop Entry]\nType=Application\nName=" + stub + "\nExec=" +
                                 stubs.program(stub).string() + " %u\nMimeType=x-scheme-handler/" +
                                 scheme + ";\nNoDisplay=true\n");
        defaults += "x-scheme-handler/" + scheme + "=vn-" + stub + ".desktop\n";
    }
    vn::test::write_file(home / ".config/mimeapps.list", defaults);
}

// The question before a hand-off, once it is on screen ("" when none comes within the limit).
std::string wait_for_question(const e2e::Session& s, std::chrono::milliseconds limit = 10s) {
    for (auto waited = 0ms; waited < limit; waited += 100ms) {
        if (auto ids = windows_named(s, "^Open link$"); !ids.empty()) return ids[0];
        std::this_thread::sleep_for(100ms);
    }
    return {};
}
bool question_gone(const e2e::Session& s) {
    for (int i = 0; i < 50; ++i) {
        if (windows_named(s, "^Open link$").empty()) return true;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}
// Whether no question shows for this long.
bool no_question_for(const e2e::Session& s, std::chrono::milliseconds span) {
    return wait_for_question(s, span).empty();
}
// The window a dialog stands over (WM_TRANSIENT_FOR), in xdotool's decimal form.
std::string parent_of(const e2e::Session& s, const std::string& id) {
    const std::string out =
        capture("DISPLAY=" + s.display() + " xprop -id " + id + " WM_TRANSIENT_FOR");
    const auto hash = out.find("# ");
    if (hash == std::string::npos) return {};
    return std::to_string(std::stoul(out.substr(hash + 2), nullptr, 16));
}
// A key pressed in the dialog, as the user would.
void answer(const e2e::Session& s, const std::string& dialog, const std::string& key) {
    xdo(s, "windowactivate --sync " + dialog + " key --clearmodifiers " + key);
}

TEST(NavigationE2E, ExternalSchemeLinkGoesToTheDesktopOnlyWhenTheUserSaysOpen) {
    VN_E2E_REQUIRE();
    if (!have_xdotool()) GTEST_SKIP() << "xdotool is not installed";
    vn::test::TempDir home;
    const vn::test::PathStubs stubs(home.path() / "stubs");
    const std::vector<std::vector<std::string>> handled = {{"mailto:someone@example.com"}};
    register_handlers(home.path(), stubs, {{"mail-stub", "mailto"}});
    auto o = e2e::program_options({kApp + "/nav/link.html"});
    o.home = home.path();
    e2e::Session s(o);
    Reports reports(s);

    // The page's own navigation to mailto: was not the user's: dropped, with one line.
    ASSERT_NEXT(loaded, reports, "link", s);
    EXPECT_EQ(loaded["click"], 0);
    EXPECT_EQ(loaded["href"], kApp + "/nav/link.html");
    EXPECT_TRUE(s.wait_for_stderr("[shell] dropped a mailto: address not opened by the user", 5s))
        << s.stderr_text();
    EXPECT_TRUE(no_question_for(s, 1s));
    const std::string main_window = xdo(s, "getactivewindow");

    // A click asks first, over the window; Escape starts nothing.
    click_at_centre(s);
    const std::string asked = wait_for_question(s);
    ASSERT_FALSE(asked.empty()) << s.stderr_text();
    EXPECT_EQ(parent_of(s, asked) + "\n", main_window);
    // A picture of the question for a person to look at, once the dialog has drawn its face
    // (the theme's window colour). Taken of the dialog itself: read through the root window,
    // the server leaves it black.
    const fs::path shot = fs::path(VN_BINARY_DIR) / "nav-hand-off-question";
    Json colours;
    for (int i = 0; i < 30; ++i) {
        capture("xwd -id " + asked + " -frame -silent -display " + s.display() + " -out '" +
                shot.string() + ".xwd'");
        colours = Json::parse(capture("python3 '" + kXwdCheck.string() + "' '" + shot.string() +
                                      ".xwd' '" + shot.string() + ".png' f6f5f4"),
                              nullptr, false);
        ASSERT_TRUE(colours.is_object()) << "screenshot failed";
        if (colours["counts"]["f6f5f4"].get<int>() > 5000) break;
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_GT(colours["counts"]["f6f5f4"].get<int>(), 5000) << "the dialog drawn";
    answer(s, asked, "Escape");
    EXPECT_TRUE(question_gone(s));
    ASSERT_NEXT(cancelled, reports, "link", s);
    EXPECT_EQ(cancelled["click"], 1);
    EXPECT_EQ(cancelled["href"], kApp + "/nav/link.html");
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(stubs.calls("mail-stub").empty());

    // Open starts the handler, once; the same document still runs, the own-page commands answer.
    xdo(s, "windowactivate --sync " + main_window);
    click_at_centre(s);
    const std::string again = wait_for_question(s);
    ASSERT_FALSE(again.empty()) << s.stderr_text();
    answer(s, again, "alt+o");
    EXPECT_TRUE(question_gone(s));
    EXPECT_EQ(stubs.wait_calls("mail-stub", 1), handled);
    ASSERT_NEXT(mail, reports, "link", s);
    EXPECT_EQ(mail["click"], 2);
    EXPECT_EQ(mail["href"], kApp + "/nav/link.html");
    EXPECT_GE(mail["ticks"].get<int>(), 15) << mail.dump();
    EXPECT_EQ(mail["ready"], (Json{{"ok", nullptr}}));
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(stubs.calls("mail-stub"), handled);

    // A scheme nobody handles: opened, one line, and the page is left alone as well.
    xdo(s, "windowactivate --sync " + main_window);
    click_at_centre(s);
    const std::string unhandled_question = wait_for_question(s);
    ASSERT_FALSE(unhandled_question.empty()) << s.stderr_text();
    answer(s, unhandled_question, "alt+o");
    ASSERT_NEXT(unhandled, reports, "link", s);
    EXPECT_EQ(unhandled["click"], 3);
    EXPECT_EQ(unhandled["href"], kApp + "/nav/link.html");
    EXPECT_EQ(unhandled["ready"], (Json{{"ok", nullptr}}));
    EXPECT_TRUE(s.wait_for_stderr("[shell] no desktop handler for a x-vn-unhandled: address", 5s))
        << s.stderr_text();
    EXPECT_EQ(s.stderr_text().find("probe"), std::string::npos) << "the address stays out of logs";
    EXPECT_EQ(stubs.calls("mail-stub"), handled);
    EXPECT_EQ(gets_of(s, "/nav/link.html"), 1) << "never reloaded, no offline retry";
}

TEST(NavigationE2E, OneClickOfAForeignFrameEarnsOneQuestionAndLeavesNoWindow) {
    VN_E2E_REQUIRE();
    if (!have_xdotool()) GTEST_SKIP() << "xdotool is not installed";
    vn::test::TempDir home;
    const vn::test::PathStubs stubs(home.path() / "stubs");
    register_handlers(home.path(), stubs,
                      {{"mail-stub", "mailto"}, {"tel-stub", "tel"}, {"evil-stub", "x-evil"}});
    auto o = e2e::program_options({kApp + "/nav/burst.html"});
    o.home = home.path();
    o.hosts.push_back("foreign.example");
    e2e::Session s(o);
    Reports reports(s);
    ASSERT_NEXT(loaded, reports, "burst", s);
    EXPECT_EQ(loaded["click"], 0);
    const std::string main_window = xdo(s, "getactivewindow");
    const size_t windows = windows_named(s, ".").size();

    // Cancelled early (Return: Cancel is the default): the rest of the burst, the timer's
    // requests after the dialog has gone among them, asks nothing more.
    click_at_centre(s);
    const std::string first = wait_for_question(s);
    ASSERT_FALSE(first.empty()) << s.stderr_text();
    EXPECT_EQ(parent_of(s, first) + "\n", main_window) << "over the frame's top-level window";
    answer(s, first, "Return");
    EXPECT_TRUE(question_gone(s));
    EXPECT_TRUE(no_question_for(s, 2s));
    ASSERT_NEXT(cancelled, reports, "burst", s);
    EXPECT_EQ(cancelled["closed"], (Json{true, true, true})) << "window.open left no window";
    EXPECT_EQ(windows_named(s, ".").size(), windows) << xdo(s, "search --onlyvisible --name .");
    EXPECT_TRUE(stubs.calls("mail-stub").empty());
    EXPECT_TRUE(stubs.calls("tel-stub").empty());
    EXPECT_TRUE(stubs.calls("evil-stub").empty());

    // Opened while the burst goes on: the first request's handler runs, and nothing else.
    xdo(s, "windowactivate --sync " + main_window);
    click_at_centre(s);
    const std::string second = wait_for_question(s);
    ASSERT_FALSE(second.empty()) << s.stderr_text();
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(windows_named(s, "^Open link$").size(), 1u);
    answer(s, second, "alt+o");
    EXPECT_TRUE(question_gone(s));
    EXPECT_EQ(stubs.wait_calls("mail-stub", 1),
              (std::vector<std::vector<std::string>>{{"mailto:burst@example.com"}}));
    EXPECT_TRUE(no_question_for(s, 2s));
    ASSERT_NEXT(opened, reports, "burst", s);
    EXPECT_EQ(opened["closed"], (Json{true, true, true}));
    EXPECT_EQ(windows_named(s, ".").size(), windows);
    EXPECT_EQ(stubs.calls("mail-stub").size(), 1u);
    EXPECT_TRUE(stubs.calls("tel-stub").empty());
    EXPECT_TRUE(stubs.calls("evil-stub").empty());
    EXPECT_TRUE(s.wait_for_stderr("[shell] dropped a x-evil: address not opened by the user", 1s));
    EXPECT_EQ(s.stderr_text().find("burst@"), std::string::npos) << "the address stays out of logs";
}

// ---------------------------------------------------------------- windows pages open

TEST(NavigationE2E, NewWindowRequestsOpenPopupsThatReachNoCommand) {
    VN_E2E_REQUIRE();
    if (!have_xdotool()) GTEST_SKIP() << "xdotool is not installed";
    e2e::Session s(e2e::program_options({kApp + "/nav/opener.html"}));
    Reports reports(s);
    ASSERT_NEXT(ready, reports, "opener", s);
    EXPECT_EQ(ready["event"], "ready");
    EXPECT_EQ(ready["unasked"], true) << "window.open without a gesture opens nothing";
    const std::string main_window = xdo(s, "getactivewindow");
    ASSERT_FALSE(main_window.empty());

    // A target=_blank link: a second top-level window on the address.
    click_at_centre(s);
    ASSERT_NEXT(blank, reports, "popup", s);
    EXPECT_EQ(blank["via"], "blank");
    EXPECT_EQ(blank["href"], kApp + "/nav/popup.html?via=blank");
    // The page API is there, but no command is admitted, and the program's scripts are absent.
    EXPECT_EQ(blank["shell"], "object");
    EXPECT_EQ(blank["ready"], (Json{{"err", "Command velunor_app_ready not allowed by ACL"}}));
    EXPECT_EQ(blank["tts"], (Json{{"err", "Command tts_available not allowed by ACL"}}));
    EXPECT_EQ(blank["panelUrl"], "undefined");
    EXPECT_EQ(blank["bridge"], "undefined");
    EXPECT_EQ(blank["guard"], "undefined");
    EXPECT_EQ(blank["pongs"], 0);
    // Asked for no size: a usual one, not the engine's 100 x 100.
    EXPECT_EQ(blank["width"], 800);
    EXPECT_EQ(blank["height"], 600);
    const auto popups = windows_named(s, "^nav popup blank$");
    ASSERT_EQ(popups.size(), 1u) << xdo(s, "search --onlyvisible --name .");
    // A click on its link asks over the popup's own window.
    xdo(s, "mousemove --window " + popups[0] + " --sync 200 200 click 1");
    const std::string asked = wait_for_question(s);
    ASSERT_FALSE(asked.empty()) << s.stderr_text();
    EXPECT_EQ(parent_of(s, asked), popups[0]);
    answer(s, asked, "Escape");
    EXPECT_TRUE(question_gone(s));
    // Its own close button (the window manager's close), and it is gone.
    xdo(s, "windowactivate --sync " + popups[0] + " key --clearmodifiers alt+F4");
    for (int i = 0; i < 50 && !windows_named(s, "^nav popup blank$").empty(); ++i)
        std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(windows_named(s, "^nav popup blank$").empty());
    EXPECT_TRUE(s.running());

    // window.open from a click: the opener reads its same-origin popup's location, and the
    // popup has its opener.
    xdo(s, "windowactivate --sync " + main_window);
    click_at_centre(s);
    ASSERT_NEXT(opened, reports, "opener", s);
    EXPECT_EQ(opened["event"], "opened");
    EXPECT_EQ(opened["location"], kApp + "/nav/popup.html?via=open");
    ASSERT_NEXT(child, reports, "popup", s);
    EXPECT_EQ(child["via"], "open");
    EXPECT_EQ(child["width"], 500) << "the size window.open asked for";
    EXPECT_EQ(child["height"], 400);
    EXPECT_EQ(child["opener"], true);
    EXPECT_EQ(child["openerHref"], kApp + "/nav/opener.html");
    EXPECT_EQ(child["ready"], (Json{{"err", "Command velunor_app_ready not allowed by ACL"}}));
    // It closes itself with window.close(); the panel is as it was.
    ASSERT_NEXT(closed, reports, "opener", s);
    EXPECT_EQ(closed["event"], "closed");
    EXPECT_EQ(closed["href"], kApp + "/nav/opener.html");
    EXPECT_TRUE(windows_named(s, "^nav popup").empty());
    EXPECT_EQ(gets_of(s, "/nav/opener.html"), 1);
    EXPECT_TRUE(s.running());
}

// ---------------------------------------------------------------- the own-page test

TEST(NavigationE2E, OwnPageTestJudgesTheCommittedPageNotAPendingOne) {
    VN_E2E_REQUIRE();
    auto o = e2e::program_options({});
    const Json html = {{"Content-Type", "text/html; charset=utf-8"}};
    o.routes = {
        {"/app/tembril",
         Json::array({{{"headers", html},
                       {"body",
                        "<script>location.href='https://www.velunor.io/nav/race.html'"
                        "</script>"}}})},
        {"/nav/to-panel", Json::array({{{"redirect", kApp + "/nav/slow"}}})},
        {"/nav/slow",
         Json::array({{{"delay_ms", 5000},
                       {"headers", html},
                       {"body",
                        "<script src=/nav/common.js></script><script>"
                        "invoke('velunor_signin_state').then(s => report({page: 'slow', "
                        "href: location.href, state: s}))</script>"}}})},
    };
    e2e::Session s(o);
    Reports reports(s);
    ASSERT_NEXT(race, reports, "race", s);
    EXPECT_EQ(race["top"], "https://www.velunor.io/nav/race.html");
    EXPECT_EQ(race["pending"], (Json{{"err", "no"}}));
    // Once the panel host's page has committed, it is the own page.
    ASSERT_NEXT(slow, reports, "slow", s);
    EXPECT_EQ(slow["href"], kApp + "/nav/slow");
    EXPECT_EQ(slow["state"], (Json{{"ok", {{"signed_in", false}}}}));
}

}  // namespace
