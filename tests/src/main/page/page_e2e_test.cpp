// The page scripts and the offline page in WebKit: the real program against the fake platform.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "config/settings.hpp"
#include "src/main/page/offline_page.hpp"
#include "tests/support/e2e/e2e.hpp"
#include "tests/support/path_stubs.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
namespace e2e = vn::test::e2e;
using e2e::Json;
using vn::test::read_file;

const std::string kApp = "https://app.velunor.io";
const std::string kPanel(vn::config::PANEL_ADDRESS);
const fs::path kPages = fs::path(VN_SOURCE_DIR) / "tests/src/main/page/e2e";
const fs::path kProgram = fs::path(VN_BINARY_DIR) / "src/main/velunor-tembril";

std::string page(const std::string& name) { return read_file(kPages / name); }

// A page; with a policy, served with that Content-Security-Policy.
Json html(const std::string& body, const std::string& policy = "") {
    Json headers = {{"Content-Type", "text/html; charset=utf-8"}};
    if (!policy.empty()) headers["Content-Security-Policy"] = policy;
    return Json::array({{{"body", body}, {"headers", headers}}});
}

// Content policies of a panel that allow no ipc: for its calls.
const char* const kPolicies[] = {"default-src 'self' 'unsafe-inline'", "connect-src 'self'"};

e2e::Options options(Json routes) {
    e2e::Options o;
    o.program = kProgram;
    o.static_dir = kPages;
    o.routes = std::move(routes);
    return o;
}

// A stand-in "spd-say" first on PATH that records each run's arguments.
struct SpeechStub {
    vn::test::TempDir dir{"vn-page-spd"};
    vn::test::PathStubs stubs{dir.path()};
    SpeechStub() { stubs.add("spd-say"); }
    void add_to(e2e::Options& o) const { o.env["PATH"] = stubs.path_before_system(); }
    std::vector<std::vector<std::string>> runs() const { return stubs.calls("spd-say"); }
};

std::vector<std::string> get_paths(const Json& requests) {
    std::vector<std::string> out;
    for (const auto& r : requests) {
        if (r.value("method", "") == "GET") out.push_back(r.value("path", ""));
    }
    return out;
}

// ---------------------------------------------------------------- globals and speech

void globals_and_speech(const std::string& policy);

// The same with no policy and with each policy that refuses ipc: the scripts run whatever the
// page's policy, and the bridge's calls take the extension's channel.
TEST(PageScriptsE2E, GlobalsAndSpeechThroughTheBackend) {
    VN_E2E_REQUIRE();
    for (const std::string policy : {"", kPolicies[0], kPolicies[1]}) {
        SCOPED_TRACE("policy: " + policy);
        globals_and_speech(policy);
    }
}

void globals_and_speech(const std::string& policy) {
    SpeechStub stub;
    auto o = options({{"/app/tembril", html(page("globals.html"), policy)}});
    stub.add_to(o);
    e2e::Session s(std::move(o));
    auto r = s.wait_for_report(40s);
    ASSERT_TRUE(r) << s.stderr_text();
    EXPECT_EQ((*r)["href"], kPanel);
    EXPECT_EQ((*r)["panelUrl"], kPanel);
    EXPECT_EQ((*r)["hasBootLang"], true);
    EXPECT_EQ((*r)["bootLang"], "");  // no installer language on this system
    EXPECT_EQ((*r)["desktop"], true);
    EXPECT_EQ((*r)["installed"], true);
    EXPECT_EQ((*r)["guard"], true);
    EXPECT_EQ((*r)["scopeTarget"], "function");
    EXPECT_EQ((*r)["scopeTargetRoot"], kPanel);
    EXPECT_EQ((*r)["shell"], "object");
    EXPECT_EQ((*r)["available"], true);
    EXPECT_EQ(
        (*r)["pongs"],
        Json::parse(R"([{"origin":"https://app.velunor.io","data":{"type":"velunor.tts.pong"},)"
                    R"("own":true}])"));

    // The speak text: cut to 400 UTF-16 units, then trimmed; the blank one runs nothing.
    const std::string spoken = "-speak me " + std::string(388, 'x');
    const auto runs = stub.runs();
    int speaks = 0;
    bool stopped_after = false;
    for (const auto& args : runs) {
        const auto marker = std::find(args.begin(), args.end(), "--");
        if (marker != args.end()) {
            ++speaks;
            ASSERT_EQ(std::next(marker) + 1, args.end());
            EXPECT_EQ(*std::next(marker), spoken);
            EXPECT_NE(std::find(args.begin(), marker, "en"), marker) << "language piece";
            stopped_after = false;
        } else if (args == std::vector<std::string>{"-C"}) {
            stopped_after = speaks > 0;
        }
    }
    EXPECT_EQ(speaks, 1) << s.stderr_text();
    EXPECT_TRUE(stopped_after) << "the stop message runs spd-say -C";
}

// After a navigation to another site (another web process), the next top-level document has the
// scripts again.
TEST(PageScriptsE2E, ScriptsRunAgainOnAnotherSite) {
    VN_E2E_REQUIRE();
    auto o =
        options({{"/app/tembril",
                  html("<script>location.href = 'https://evilvelunor.io/t/swap.html'</script>")},
                 {"/t/swap.html", html(page("t/swap.html"))}});
    o.hosts = {"app.velunor.io", "www.velunor.io", "evilvelunor.io"};
    e2e::Session s(std::move(o));
    auto r = s.wait_for_report(40s);
    ASSERT_TRUE(r) << s.stderr_text();
    EXPECT_EQ((*r)["href"], "https://evilvelunor.io/t/swap.html");
    EXPECT_EQ((*r)["panelUrl"], kPanel);
    EXPECT_EQ((*r)["installed"], true);
    EXPECT_EQ((*r)["guard"], true);
}

// Popups of the panel, opened by real clicks: one on a page without a policy, one on a page whose
// policy refuses ipc:. Neither gets any of the window's scripts, and each call is refused.
TEST(PageScriptsE2E, PopupsGetNoneOfTheScripts) {
    VN_E2E_REQUIRE();
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "xdotool is not installed";
    auto o = options({{"/app/tembril", html(page("popup-opener.html"))},
                      {"/t/popup-policy.html", html(page("t/popup.html"), kPolicies[0])}});
    SpeechStub stub;
    stub.add_to(o);
    e2e::Session s(std::move(o));
    e2e::Reports reports(s, "page");
    auto opener = reports.next("opener");
    ASSERT_TRUE(opener) << s.stderr_text();
    EXPECT_EQ((*opener)["panelUrl"], kPanel);
    const auto click = [&] {
        vn::test::run_shell("DISPLAY=" + s.display() +
                            " xdotool mousemove --sync 960 540 click 1 >/dev/null 2>&1");
    };
    for (const std::string path : {"/t/popup.html", "/t/popup-policy.html"}) {
        SCOPED_TRACE(path);
        click();
        auto r = reports.next("popup");
        ASSERT_TRUE(r) << s.stderr_text();
        EXPECT_EQ((*r)["path"], path);
        EXPECT_EQ((*r)["opener"], true);
        EXPECT_EQ((*r)["shell"], "object");
        for (const char* global : {"panelUrl", "desktop", "installed", "guard", "scopeTarget"})
            EXPECT_EQ((*r)[global], "undefined") << global;
        EXPECT_EQ((*r)["hasBootLang"], false);
        EXPECT_EQ((*r)["pongs"], 0);
        EXPECT_EQ((*r)["tts"], (Json{{"err", "Command tts_available not allowed by ACL"}}));
        // The popup closes itself; the panel's window is active again for the next click.
        std::this_thread::sleep_for(1500ms);
    }
}

TEST(PageScriptsE2E, WithoutSpeechNoPongAndNothingRuns) {
    VN_E2E_REQUIRE();
    auto o = options({{"/app/tembril", html(page("globals.html"))}});
    o.env["PATH"] = "/usr/bin:/bin";  // no spd-say on this system
    e2e::Session s(std::move(o));
    auto r = s.wait_for_report(40s);
    ASSERT_TRUE(r) << s.stderr_text();
    EXPECT_EQ((*r)["available"], false);
    EXPECT_EQ((*r)["pongs"], Json::array());
    EXPECT_EQ((*r)["desktop"], true);
}

TEST(PageScriptsE2E, OriginsOfInnerFrames) {
    VN_E2E_REQUIRE();
    SpeechStub stub;
    auto o = options({{"/app/tembril", html(page("origins.html"))}});
    o.hosts = {"app.velunor.io", "www.velunor.io", "games.velunor.io", "evilvelunor.io"};
    stub.add_to(o);
    e2e::Session s(std::move(o));
    auto r = s.wait_for_report(40s);
    ASSERT_TRUE(r) << s.stderr_text();
    EXPECT_EQ((*r)["ownPong"], true) << "the top page's own ping";
    const Json& res = (*r)["results"];
    ASSERT_EQ(res.size(), 4u) << r->dump();
    const auto pong = [](const std::string& origin) {
        return Json::array({{{"origin", origin}, {"fromTop", true}}});
    };
    // a subdomain of the platform domain is answered, with its own origin as the target
    EXPECT_EQ(res["sub"]["origin"], "https://games.velunor.io");
    EXPECT_EQ(res["sub"]["pongs"], pong(kApp));
    EXPECT_EQ(res["same"]["pongs"], pong(kApp));
    // a host that merely ends with the domain's text, and an opaque origin, are not
    EXPECT_EQ(res["lookalike"]["pongs"], Json::array());
    EXPECT_EQ(res["opaque"]["origin"], "null");
    EXPECT_EQ(res["opaque"]["pongs"], Json::array());
    // the scripts run in the top frame only
    for (const auto& [name, f] : res.items()) {
        EXPECT_EQ(f["guard"], "undefined") << name;
        EXPECT_EQ(f["panelUrl"], "undefined") << name;
        EXPECT_EQ(f["bridge"], "undefined") << name;
    }
}

// ---------------------------------------------------------------- launcher guard

TEST(LauncherGuardE2E, AddressTable) {
    VN_E2E_REQUIRE();
    const Json stay = html(page("stay.html"));
    Json routes = {{"/app/tembril", html(page("guard.html"))}};
    for (const char* p : {"/", "/index.html", "/index.htm", "/home", "/Home", "/app/other",
                          "/app/tembrilx", "/app/tembril/sub", "/app/tembril/"}) {
        routes[p] = stay;
    }
    e2e::Session s(options(routes));
    struct Step {
        int i;
        std::string page;
        std::string href;
    };
    const std::vector<Step> want = {
        {-1, "panel", kPanel},
        {0, "panel", kPanel},  // "/" bounced
        {1, "panel", kPanel},  // "/index.html"
        {2, "panel", kPanel},  // "/index.htm"
        {3, "panel", kPanel},  // "/home"
        {4, "stay", kApp + "/Home"},
        {5, "stay", kApp + "/?next=r"},
        {6, "panel", kPanel},  // "/app/other" after the launcher's root: bounced by referrer
        {7, "stay", kApp + "/app/other"},  // after the panel page: stays
        {8, "stay", kApp + "/app/tembrilx"},
        {9, "stay", kApp + "/app/tembril/sub"},
        {10, "stay", kApp + "/?ticket=1"},
        {11, "stay", kApp + "/app/tembril/"},
        {-1, "stay", "https://www.velunor.io/"},  // another origin (its own session storage)
    };
    for (const auto& w : want) {
        auto r = s.wait_for_report(20s);
        ASSERT_TRUE(r) << "step " << w.i << "\n" << s.stderr_text();
        EXPECT_EQ((*r)["i"], w.i) << r->dump();
        EXPECT_EQ((*r)["page"], w.page) << r->dump();
        EXPECT_EQ((*r)["href"], w.href) << r->dump();
    }
}

TEST(LauncherGuardE2E, BounceLimitAndItsWindow) {
    VN_E2E_REQUIRE();
    e2e::Session s(options(
        {{"/app/tembril", html(page("bounce.html"))}, {"/", html(page("bounce-stay.html"))}}));
    std::vector<Json> seen;
    for (int k = 0; k < 6; ++k) {
        auto r = s.wait_for_report(30s);
        ASSERT_TRUE(r) << "report " << k << "\n" << s.stderr_text();
        seen.push_back(*r);
    }
    const auto n_of = [](const Json& r) {
        return r["record"].is_string() ? Json::parse(r["record"].get<std::string>())["n"] : Json();
    };
    EXPECT_EQ(seen[0]["loads"], 1);
    EXPECT_TRUE(seen[0]["record"].is_null());
    for (int k = 1; k <= 3; ++k) {
        EXPECT_EQ(seen[k]["page"], "panel");
        EXPECT_EQ(seen[k]["loads"], k + 1);
        EXPECT_EQ(n_of(seen[k]), k) << seen[k].dump();
    }
    // the fourth landing stays
    EXPECT_EQ(seen[4]["page"], "stay");
    EXPECT_EQ(n_of(seen[4]), 3);
    // 15.5 s later a new series begins at 1
    EXPECT_EQ(seen[5]["page"], "panel");
    EXPECT_EQ(seen[5]["loads"], 5);
    EXPECT_EQ(n_of(seen[5]), 1);
}

TEST(LauncherGuardE2E, VnbWhenSessionStorageRefuses) {
    VN_E2E_REQUIRE();
    const Json stay = html(page("vnb-stay.html"));
    e2e::Session s(options({{"/app/tembril", html(page("vnb.html"))}, {"/", stay}}));
    const std::vector<std::pair<std::string, std::string>> want = {
        {"panel", kPanel},
        {"panel", kPanel + "&vnb=1"},
        {"panel", kPanel + "&vnb=2"},
        {"stay", kApp + "/?vnb=2"},
    };
    for (const auto& [pg, href] : want) {
        auto r = s.wait_for_report(30s);
        ASSERT_TRUE(r) << href << "\n" << s.stderr_text();
        EXPECT_EQ((*r)["page"], pg) << r->dump();
        EXPECT_EQ((*r)["href"], href) << r->dump();
        EXPECT_TRUE((*r)["record"].is_null()) << "no bounce record on this road: " << r->dump();
        if (pg == "panel") {
            EXPECT_EQ((*r)["probe"], "full") << r->dump();
        }
    }
}

TEST(LauncherGuardE2E, LeavesInnerFramesAlone) {
    VN_E2E_REQUIRE();
    e2e::Session s(options(
        {{"/app/tembril", html(page("inner.html"))}, {"/", html(page("inner-frame.html"))}}));
    auto frame = s.wait_for_report(30s);
    ASSERT_TRUE(frame) << s.stderr_text();
    EXPECT_EQ((*frame)["page"], "frame");
    EXPECT_EQ((*frame)["top"], false);
    EXPECT_EQ((*frame)["href"], kApp + "/");
    auto top = s.wait_for_report(30s);
    ASSERT_TRUE(top) << s.stderr_text();
    EXPECT_EQ((*top)["frameHref"], kApp + "/");
    EXPECT_EQ((*top)["frameGuard"], "undefined");
    EXPECT_EQ((*top)["framePanelUrl"], "undefined");
    int panel_loads = 0;
    for (const auto& p : get_paths(s.requests())) panel_loads += p.starts_with("/app/tembril");
    EXPECT_EQ(panel_loads, 1) << s.requests().dump();
}

TEST(LauncherGuardE2E, PanelWindowCarriesThePanelAddress) {
    VN_E2E_REQUIRE();
    e2e::Session s(options(
        {{"/app/tembril", html(page("panel-window.html"))}, {"/home", html(page("stay.html"))}}));
    auto main = s.wait_for_report(30s);
    ASSERT_TRUE(main) << s.stderr_text();
    EXPECT_EQ(*main, Json::parse(R"({"window":"main","opened":null})"));
    auto panel = s.wait_for_report(30s);
    ASSERT_TRUE(panel) << s.stderr_text();
    EXPECT_EQ((*panel)["window"], "panel") << panel->dump();
    EXPECT_EQ((*panel)["href"], kPanel) << "opened on /home, sent to the panel address";
    EXPECT_EQ((*panel)["panelUrl"], kPanel);
    EXPECT_EQ((*panel)["hasBootLang"], false);
    EXPECT_EQ((*panel)["installed"], true);
    EXPECT_EQ((*panel)["guard"], true);
}

// ---------------------------------------------------------------- offline page

Json offline_routes(const std::string& plan) {
    std::string body = page("offline-panel.html");
    body.replace(body.find("@PLAN@"), 6, plan);
    return {{"/app/tembril", html(body)},
            {"/after", html(page("after.html"))},
            {"/slow", Json::array({{{"delay_ms", 6000},
                                    {"body", "<!DOCTYPE html><title>slow</title>slow"},
                                    {"headers", {{"Content-Type", "text/html"}}}}})}};
}

std::string capture(const std::string& cmd) { return vn::test::run_shell(cmd).out; }

// The whole screen of the session's display as an X window dump.
fs::path dump_screen(const e2e::Session& s, const fs::path& dump) {
    capture("xwd -root -silent -display " + s.display() + " -out '" + dump.string() + "'");
    return dump;
}

Json xwd_check(const std::string& args) {
    return Json::parse(capture("python3 '" + (kPages / "xwd_check.py").string() + "' " + args),
                       nullptr, false);
}

TEST(OfflinePageE2E, PlatformDownThenBackRetriesTheStartAddressUnchanged) {
    VN_E2E_REQUIRE();
    // Nothing listens on 8443 at first: the connection is refused.
    const std::string start = "https://app.velunor.io:8443/app/tembril?a=1&b=\"q\"&c='s'&d=<x>";
    const std::string served = "/app/tembril?a=1&b=%22q%22&c=%27s%27&d=%3Cx%3E";
    auto o = options(offline_routes(""));
    o.args = {start};
    e2e::Session s(std::move(o));
    std::this_thread::sleep_for(5s);
    EXPECT_TRUE(s.running()) << s.stderr_text();
    EXPECT_EQ(get_paths(s.requests()).size(), 0u);

    // The platform comes back on that address; the page's retry (at most 10 s) reaches it.
    vn::test::Child forward({"python3", (kPages / "forward.py").string(), "8443", "443"});
    auto r = s.wait_for_report(25s);
    ASSERT_TRUE(r) << s.stderr_text();
    EXPECT_EQ((*r)["page"], "panel");
    EXPECT_EQ((*r)["href"], "https://app.velunor.io:8443" + served);
    EXPECT_EQ((*r)["panelUrl"], start);
    const auto paths = get_paths(s.requests());
    ASSERT_FALSE(paths.empty());
    EXPECT_EQ(paths.front(), served);
}

// What the window shows while the platform refuses connections is exactly the offline page made
// for status 12 (cannot connect): the same page served by the platform looks the same, pixel
// for pixel. The picture is kept as page-offline-screen.png in the build folder.
TEST(OfflinePageE2E, ScreenShowsThePageOfTheStatus) {
    VN_E2E_REQUIRE();
    if (std::system("command -v xwd >/dev/null") != 0) GTEST_SKIP() << "xwd is not installed";
    const fs::path out = fs::path(VN_BINARY_DIR);
    fs::path shown, expected;
    {
        auto o = options(offline_routes(""));
        o.args = {"https://app.velunor.io:8443/app/tembril"};
        e2e::Session s(std::move(o));
        std::this_thread::sleep_for(5s);
        ASSERT_TRUE(s.running()) << s.stderr_text();
        shown = dump_screen(s, out / "page-offline-screen.xwd");
    }
    const Json colours = xwd_check("'" + shown.string() + "' '" +
                                   (out / "page-offline-screen.png").string() + "' 0b1220 2f8f5b");
    ASSERT_TRUE(colours.is_object()) << "screenshot failed";
    EXPECT_GT(colours["counts"]["0b1220"].get<int>(), 100000) << colours.dump();
    EXPECT_GT(colours["counts"]["2f8f5b"].get<int>(), 1000) << colours.dump();
    {
        // The title is "Orlanta" outside a Persian locale, which the harness does not set.
        const std::string page =
            vn::page::offline_page_html({"Orlanta", "https://app.velunor.io:8443/app/tembril"}, 12);
        e2e::Session s(options({{"/app/tembril", html(page)}}));
        std::this_thread::sleep_for(5s);
        expected = dump_screen(s, out / "page-offline-expected.xwd");
    }
    // The edge columns hold the overlay scroll indicator (on the left for a right-to-left page),
    // which fades out on its own schedule.
    const Json diff = xwd_check("--diff '" + shown.string() + "' '" + expected.string() + "' 16");
    EXPECT_EQ(diff, Json::parse(R"({"differing":0})"));
}

// An HTTP error answer of the start address fails like an unreachable platform: the offline page
// of status 0 (what the window shows is compared with that page served by the platform, as
// above; the picture is kept as page-http-503-screen.png), then its retry reaches the panel.
TEST(OfflinePageE2E, HttpErrorAnswerShowsTheOfflinePageAndItsRetryReachesThePanel) {
    VN_E2E_REQUIRE();
    if (std::system("command -v xwd >/dev/null") != 0) GTEST_SKIP() << "xwd is not installed";
    const fs::path out = fs::path(VN_BINARY_DIR);
    fs::path shown, expected;
    {
        Json routes = offline_routes("");
        Json panel = routes["/app/tembril"][0];
        routes["/app/tembril"] =
            Json::array({{{"status", 503},
                          {"headers", {{"Content-Type", "text/html"}}},
                          {"body", "<!DOCTYPE html><title>maintenance</title>down for a while"}},
                         panel});
        e2e::Session s(options(routes));
        std::this_thread::sleep_for(5s);
        ASSERT_TRUE(s.running()) << s.stderr_text();
        shown = dump_screen(s, out / "page-http-503-screen.xwd");
        auto r = s.wait_for_report(15s);
        ASSERT_TRUE(r) << s.stderr_text();
        EXPECT_EQ((*r)["page"], "panel");
        EXPECT_EQ((*r)["href"], kPanel);
        const auto paths = get_paths(s.requests());
        const std::string served = kPanel.substr(kApp.size());
        ASSERT_GE(paths.size(), 2u);
        EXPECT_EQ(paths[0], served);
        EXPECT_EQ(paths[1], served) << "the retry asks the start address unchanged";
    }
    const Json colours = xwd_check("'" + shown.string() + "' '" +
                                   (out / "page-http-503-screen.png").string() + "' 0b1220");
    ASSERT_TRUE(colours.is_object()) << "screenshot failed";
    EXPECT_GT(colours["counts"]["0b1220"].get<int>(), 100000) << colours.dump();
    {
        const std::string page = vn::page::offline_page_html({"Orlanta", kPanel}, 0);
        e2e::Session s(options({{"/app/tembril", html(page)}}));
        std::this_thread::sleep_for(5s);
        expected = dump_screen(s, out / "page-http-503-expected.xwd");
    }
    const Json diff = xwd_check("--diff '" + shown.string() + "' '" + expected.string() + "' 16");
    EXPECT_EQ(diff, Json::parse(R"({"differing":0})"));
}

TEST(OfflinePageE2E, FailureInsideThePanelRetriesTheStartAddress) {
    VN_E2E_REQUIRE();
    e2e::Session s(options(offline_routes("fail")));
    auto first = s.wait_for_report(30s);
    ASSERT_TRUE(first) << s.stderr_text();
    EXPECT_EQ((*first)["loads"], 1);
    // the panel went to an address that refuses; the offline page brings it back to the start
    auto second = s.wait_for_report(25s);
    ASSERT_TRUE(second) << s.stderr_text();
    EXPECT_EQ((*second)["loads"], 2);
    EXPECT_EQ((*second)["href"], kPanel);
}

TEST(OfflinePageE2E, CancelledNavigationShowsNothing) {
    VN_E2E_REQUIRE();
    e2e::Session s(options(offline_routes("cancel")));
    auto first = s.wait_for_report(30s);
    ASSERT_TRUE(first) << s.stderr_text();
    EXPECT_EQ((*first)["page"], "panel");
    // "/slow" is replaced by "/after" while it loads; "/after" must stay on screen
    auto after = s.wait_for_report(15s);
    ASSERT_TRUE(after) << s.stderr_text();
    EXPECT_EQ((*after)["page"], "after");
    auto still = s.wait_for_report(15s);
    ASSERT_TRUE(still) << s.stderr_text();
    EXPECT_EQ((*still)["page"], "after-still");
    EXPECT_EQ((*still)["href"], kApp + "/after");
    // no offline page retry came back to the panel
    EXPECT_FALSE(s.wait_for_report(8s)) << s.requests().dump();
}

}  // namespace
