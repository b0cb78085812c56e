// Navigations as users meet them, in the real program: links to addresses of other
// applications, windows that pages open, and the own-page test while a navigation is pending.
// The pages are in e2e_pages/nav; clicks are real pointer clicks on the display (xdotool).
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

// A stand-in mail program registered as the desktop's default for mailto: (a desktop entry and
// mimeapps.list in the session's XDG folders); it records the arguments of each run.
void register_mail_stub(const fs::path& home, const vn::test::PathStubs& stubs) {
    const fs::path apps = home / ".local/share/applications";
    fs::create_directories(apps);
    fs::create_directories(home / ".config");
    stubs.add("mail-stub");
    vn::test::write_file(apps / "vn-mail-stub.desktop",
                         "[Desktop Entry]\nType=Application\nName=Mail stub\nExec=" +
                             stubs.program("mail-stub").string() +
                             " %u\nMimeType=x-scheme-handler/mailto;\nNoDisplay=true\n");
    vn::test::write_file(home / ".config/mimeapps.list",
                         "[Default Applications]\nx-scheme-handler/mailto=vn-mail-stub.desktop\n");
}

TEST(NavigationE2E, ExternalSchemeLinkGoesToTheDesktopAndThePanelStays) {
    VN_E2E_REQUIRE();
    if (!have_xdotool()) GTEST_SKIP() << "xdotool is not installed";
    vn::test::TempDir home;
    const vn::test::PathStubs stubs(home.path() / "stubs");
    const std::vector<std::vector<std::string>> handled = {{"mailto:someone@example.com"}};
    register_mail_stub(home.path(), stubs);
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

    click_at_centre(s);
    ASSERT_NEXT(mail, reports, "link", s);
    // Two seconds on, the same document still runs and the own-page commands answer.
    EXPECT_EQ(mail["click"], 1);
    EXPECT_EQ(mail["href"], kApp + "/nav/link.html");
    EXPECT_GE(mail["ticks"].get<int>(), 15) << mail.dump();
    EXPECT_EQ(mail["ready"], (Json{{"ok", nullptr}}));
    const fs::path shot = fs::path(VN_BINARY_DIR) / "nav-after-mailto";
    capture("xwd -root -silent -display " + s.display() + " -out '" + shot.string() + ".xwd'");
    const Json colours =
        Json::parse(capture("python3 '" + kXwdCheck.string() + "' '" + shot.string() + ".xwd' '" +
                            shot.string() + ".png' 3a6ea5 0b1220"),
                    nullptr, false);
    ASSERT_TRUE(colours.is_object()) << "screenshot failed";
    EXPECT_GT(colours["counts"]["3a6ea5"].get<int>(), 1000000) << "the panel fills the window";
    EXPECT_EQ(colours["counts"]["0b1220"], 0) << "no offline page";
    EXPECT_EQ(stubs.calls("mail-stub"), handled);

    // A scheme nobody handles: one line, and the page is left alone as well.
    click_at_centre(s);
    ASSERT_NEXT(unhandled, reports, "link", s);
    EXPECT_EQ(unhandled["click"], 2);
    EXPECT_EQ(unhandled["href"], kApp + "/nav/link.html");
    EXPECT_EQ(unhandled["ready"], (Json{{"ok", nullptr}}));
    EXPECT_TRUE(s.wait_for_stderr("[shell] no desktop handler for a x-vn-unhandled: address", 5s))
        << s.stderr_text();
    EXPECT_EQ(s.stderr_text().find("probe"), std::string::npos) << "the address stays out of logs";
    EXPECT_EQ(stubs.calls("mail-stub"), handled);
    EXPECT_EQ(gets_of(s, "/nav/link.html"), 1) << "never reloaded, no offline retry";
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
    const auto popups = windows_named(s, "^nav popup blank$");
    ASSERT_EQ(popups.size(), 1u) << xdo(s, "search --onlyvisible --name .");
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
