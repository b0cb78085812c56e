// The window shell through its probe program (shell_probe.cpp), in the end-to-end namespace.
// The probe's pages (pages/) run their checks through the page API and report them to the fake
// platform; each test reads one report.
#include <gtest/gtest.h>

#include <cctype>
#include <regex>
#include <thread>

#include "tests/support/e2e/e2e.hpp"

namespace {

using vn::test::e2e::Json;
using vn::test::e2e::Session;
using namespace std::chrono_literals;

vn::test::e2e::Options probe_options(std::string start) {
    vn::test::e2e::Options o;
    o.program = VN_SHELL_PROBE;
    o.args = {std::move(start)};
    o.static_dir = VN_SHELL_PAGES;
    return o;
}

Session probe(std::string start) { return Session(probe_options(std::move(start))); }

Json err(const char* text) { return Json{{"err", text}}; }

// What the pages' common calls (checks.js commonCalls) answer, whichever road they took.
void expect_common_calls(const Json& r, const char* origin) {
    EXPECT_EQ(r["echo"], (Json{{"ok", {{"a", 1}, {"s", "é"}}}}));
    EXPECT_EQ(r["whoami"]["ok"], (Json{{"label", "main"}, {"origin", origin}}));
    EXPECT_EQ(r["raw"], (Json{{"ok", {{"raw", {1, 2, 255}}}}}));
    EXPECT_EQ(r["large"], (Json{{"ascii", "same"}, {"latin1", "same"}, {"wide", "same"}}));
    // Refusal, unregistered group, an unknown own command.
    EXPECT_EQ(r["refused"], err("Command forbidden cmd not allowed by ACL"));
    EXPECT_EQ(r["tray"], err("plugin tray not found"));
    EXPECT_EQ(r["unknown"], err("Command no_such_command not found"));
    // Answered from a worker after blocking work; a call taken and dropped still ends; a throw's
    // own text stays out of the answer.
    EXPECT_EQ(r["worker"], (Json{{"ok", {{"x", "y"}, {"blocking", 7}, {"on_loop", false}}}}));
    EXPECT_EQ(r["dropped"], err("the command ended without an answer"));
    EXPECT_EQ(r["thrown"], err("unexpected failure"));
}

TEST(ShellE2E, LocalPageCallsTakeTheRoadOfOneCall) {
    VN_E2E_REQUIRE();
    Session s = probe("app://localhost/index.html");
    auto r = s.wait_for_report(60s);
    ASSERT_TRUE(r) << s.stderr_text();

    expect_common_calls(*r, "app://localhost");
    EXPECT_EQ((*r)["group_cmd_missing"], err("Command no_such not found"));

    EXPECT_EQ((*r)["app"], (Json{{"name", "shell-probe"},
                                 {"version", "0.0.1"},
                                 {"identifier", "vn.test.shell-probe"},
                                 {"multi", true}}));
    EXPECT_EQ((*r)["path"]["join"], "a/c/d.txt");
    EXPECT_EQ((*r)["path"]["basename"], "z.tar");
    EXPECT_EQ((*r)["path"]["extname"], "gz");
    EXPECT_EQ((*r)["path"]["is_absolute"], true);
    EXPECT_EQ((*r)["path"]["home"], s.home().string());

    // App::emit, the group's emit and emit_to reach the listener; after unlisten nothing does.
    EXPECT_EQ((*r)["events"], (Json{{{"n", 1}}, {{"n", 2}}, {{"n", 3}}}));
    // Their payloads keep the key order the page or the program wrote; App::emit_json sends
    // nothing but one JSON value.
    const std::string order = R"({"z":1,"a":{"y":2,"b":[{"k":1,"c":"é\""}]},"m":null})";
    EXPECT_EQ((*r)["event_order"]["got"],
              (Json{order, order, R"({"received":5,"total":10,"percent":50})"}));
    EXPECT_EQ((*r)["event_order"]["sent"], (Json{{"ok", nullptr}}));
    EXPECT_EQ((*r)["event_order"]["bad"], err("invalid JSON payload"));
    EXPECT_EQ((*r)["event_order"]["nul"], err("invalid JSON payload"));

    // Every granted built-in command of window, webview and app answers; menu says what it lacks.
    for (auto& [name, result] : (*r)["builtins"].items()) {
        if (name == "menu|new") continue;
        EXPECT_TRUE(result.contains("ok")) << name << ": " << result;
    }
    EXPECT_EQ((*r)["builtins"]["menu|new"], err("menus are not supported by this shell"));
    EXPECT_EQ((*r)["builtins"]["window|get_all_windows"]["ok"], Json::array({"main"}));
    EXPECT_EQ((*r)["builtins"]["window|title"]["ok"], "t2");  // after window_ops
    EXPECT_EQ((*r)["builtins"]["app|shell_version"]["ok"].is_string(), true);
    EXPECT_EQ((*r)["builtins"]["window|available_monitors"]["ok"][0]["size"],
              (Json{{"width", 1920}, {"height", 1080}}));
    EXPECT_EQ((*r)["image"]["size"], (Json{{"width", 2}, {"height", 1}}));
    EXPECT_EQ((*r)["image"]["rgba"], (Json{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ((*r)["image"]["closed"], (Json{{"ok", nullptr}}));
    EXPECT_EQ((*r)["image"]["again"], err("resource not found"));
    EXPECT_EQ((*r)["image"]["bad"], err("the RGBA data does not match the size"));

    // Requests made from a worker ran in the order made.
    EXPECT_EQ((*r)["window_ops"]["title"], "t2");
    EXPECT_EQ((*r)["window_ops"]["size"], (Json{{"width", 640}, {"height", 480}}));
    EXPECT_EQ((*r)["window_ops"]["windows"], Json::array({"main"}));

    // Initialization scripts: top frame only, after the page API; the API is in every frame.
    EXPECT_EQ((*r)["init"], (Json{{"count", 1}, {"saw_api", "object"}}));
    EXPECT_EQ((*r)["frame"]["init"], "undefined");
    EXPECT_EQ((*r)["frame"]["api"], "object");
    EXPECT_EQ((*r)["frame"]["echo"], (Json{{"ok", {{"from", "frame"}}}}));

    // The window-event handler saw the focus arrive.
    EXPECT_NE(s.stdout_text().find("VN-FOCUS main"), std::string::npos);
}

// The page and its frames served with a content policy that allows no ipc:, so every call takes
// the web process extension's channel: the same answers as on the ipc road, each frame judged by
// its own origin, and a function kept from a frame that navigated speaks for no one.
TEST(ShellE2E, UnderAContentPolicyCallsTakeTheChannelWithTheSameAnswers) {
    VN_E2E_REQUIRE();
    auto o = probe_options("https://app.velunor.io/policy.html");
    for (const char* page : {"policy.html", "frame.html", "stale.html", "blank.html"}) {
        o.routes["/" + std::string(page)] = Json::array(
            {{{"headers",
               {{"Content-Type", "text/html; charset=utf-8"},
                {"Content-Security-Policy",
                 "default-src 'self' 'unsafe-inline'; "
                 "frame-src https://app.velunor.io https://www.velunor.io"}}},
              {"body", vn::test::read_file(std::filesystem::path(VN_SHELL_PAGES) / page)}}});
    }
    Session s(o);
    auto r = s.wait_for_report(60s);
    ASSERT_TRUE(r) << s.stderr_text();

    EXPECT_EQ((*r)["ipc_refused"], true);
    EXPECT_EQ((*r)["init"], (Json{{"count", 1}, {"saw_api", "object"}}));
    expect_common_calls(*r, "https://app.velunor.io");
    EXPECT_EQ((*r)["view"], (Json{{"ok", {{"raw", {8, 7}}}}}));
    EXPECT_EQ((*r)["app_name"], (Json{{"ok", "shell-probe"}}));

    const Json frames = (*r)["frames"];
    EXPECT_EQ(frames["https://app.velunor.io"]["echo"], (Json{{"ok", {{"from", "frame"}}}}));
    EXPECT_EQ(frames["https://app.velunor.io"]["init"], "undefined");
    EXPECT_EQ(frames["https://www.velunor.io"]["echo"], err("Command echo not allowed by ACL"));
    EXPECT_EQ(s.stdout_text().find("kept_call"), std::string::npos) << "the kept call ran";
    ASSERT_TRUE(frames.contains("stale")) << frames;
    EXPECT_EQ(frames["stale"]["first"], err("Command whoami not allowed by ACL"));
    EXPECT_EQ(frames["stale"]["kept"], err("page: Load failed"));
}

// A page that watches every accessor and builtin a call could touch through it, on both roads.
TEST(ShellE2E, ThePagesAccessorsNeverSeeTheInvokeKey) {
    VN_E2E_REQUIRE();
    for (const char* policy : {"", "default-src 'self' 'unsafe-inline'"}) {
        SCOPED_TRACE(policy);
        auto o = probe_options("https://app.velunor.io/getters.html");
        Json headers = {{"Content-Type", "text/html; charset=utf-8"}};
        if (*policy) headers["Content-Security-Policy"] = policy;
        o.routes["/getters.html"] =
            Json::array({{{"headers", headers},
                          {"body", vn::test::read_file(std::filesystem::path(VN_SHELL_PAGES) /
                                                       "getters.html")}}});
        Session s(o);
        auto r = s.wait_for_report(60s);
        ASSERT_TRUE(r) << s.stderr_text();
        EXPECT_EQ((*r)["echo"], (Json{{"ok", {{"a", 1}}}}));
        EXPECT_EQ((*r)["raw"], (Json{{"ok", {{"raw", {5}}}}}));
        EXPECT_EQ((*r)["refused"], err("Command forbidden not allowed by ACL"));
        EXPECT_EQ((*r)["seen"], true) << "the spies ran";
        EXPECT_EQ((*r)["leaks"], Json::array());
    }
}

TEST(ShellE2E, WrongInvokeKeyIsDroppedWithOneLineAndNoKey) {
    VN_E2E_REQUIRE();
    Session s = probe("app://localhost/index.html");
    auto r = s.wait_for_report(60s);
    ASSERT_TRUE(r) << s.stderr_text();
    EXPECT_EQ((*r)["wrong_key"], 403);
    std::string err = s.stderr_text();
    std::regex line("\\[shell\\] dropped a call with a wrong invoke key[^\n]*\n");
    EXPECT_EQ(
        std::distance(std::sregex_iterator(err.begin(), err.end(), line), std::sregex_iterator()),
        1)
        << err;
    EXPECT_EQ(err.find("wrong-key-0123"), std::string::npos);
    EXPECT_FALSE(std::regex_search(err, std::regex("[0-9a-f]{64}"))) << "a key in: " << err;
    // The page's report reaches the fake platform before, or after, the probe's own line.
    EXPECT_TRUE(s.wait_for_stdout("VN-REPORT", 10s));  // nothing ran for the bad call
}

TEST(ShellE2E, RemotePagesAreJudgedByTheirOwnOriginAndWindowLabel) {
    VN_E2E_REQUIRE();
    Session s = probe("https://app.velunor.io/remote.html");
    auto first = s.wait_for_report(60s);
    ASSERT_TRUE(first) << s.stderr_text();
    // The window labelled "other" reports first or second; tell them apart by their keys.
    auto second = s.wait_for_report(30s);
    ASSERT_TRUE(second) << s.stderr_text();
    Json main = first->contains("label_page") ? *second : *first;
    Json other = first->contains("label_page") ? *first : *second;

    EXPECT_EQ(main["echo"], (Json{{"ok", {{"remote", true}}}}));
    EXPECT_EQ(main["whoami"]["ok"]["origin"], "https://app.velunor.io");
    EXPECT_EQ(main["init"], (Json{{"count", 1}, {"saw_api", "object"}}));
    // A cross-origin inner frame on an origin the check refuses.
    EXPECT_EQ(main["frame"]["echo"], err("Command echo not allowed by ACL"));
    EXPECT_EQ(main["frame"]["init"], "undefined");

    EXPECT_EQ(main["other_label"]["opened"], (Json{{"ok", "other"}}));
    EXPECT_EQ(main["other_label"]["again"], err("a window with the label `other` already exists"));
    EXPECT_EQ(other["label_echo"], err("Command echo not allowed by ACL"));
    EXPECT_EQ(other["label_window_cmd"], err("Command plugin:window|title not allowed by ACL"));

    // The current address from a worker, then close, then the address fails.
    EXPECT_EQ(main["closed"]["ok"]["before"], "app://localhost/slow.html");
    EXPECT_EQ(main["closed"]["ok"]["after"], "error: window not found");
    EXPECT_EQ(main["closed"]["ok"]["again"], "error");
    // The closed window's pending call was answered after it had gone: nothing happened.
    EXPECT_EQ(main["after_close"], (Json{{"ok", {"main", "other"}}}));
    EXPECT_EQ(main["late_answer"], (Json{{"ok", {{"late", true}, {"ms", 10}}}}));
}

}  // namespace

namespace {

std::optional<std::string> cookie_of(const Json& request) {
    for (auto& h : request["headers"]) {
        std::string name = h[0];
        for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (name == "cookie") return h[1].get<std::string>();
    }
    return std::nullopt;
}

Json report_requests(Session& s) {
    Json out = Json::array();
    for (auto& r : s.requests()) {
        if (r["method"] == "POST" && r["path"] == "/__report") out.push_back(r);
    }
    return out;
}

TEST(ShellE2E, CookiesPersistAcrossRunsUntilBrowsingDataIsCleared) {
    VN_E2E_REQUIRE();
    vn::test::TempDir home;
    auto options = probe_options("https://app.velunor.io/cookie.html");
    options.home = home.path();
    {
        Session s(options);
        auto r = s.wait_for_report(60s);
        ASSERT_TRUE(r) << s.stderr_text();
        EXPECT_EQ((*r)["phase"], "set");
        s.stop();
    }
    Session s(options);
    auto seen = s.wait_for_report(60s);
    ASSERT_TRUE(seen) << s.stderr_text();
    EXPECT_EQ((*seen)["phase"], "seen");
    EXPECT_EQ((*seen)["had"], "vnc=1");
    auto cleared = s.wait_for_report(30s);
    ASSERT_TRUE(cleared) << s.stderr_text();
    auto reqs = report_requests(s);
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(cookie_of(reqs[0]), "vnc=1");
    EXPECT_EQ(cookie_of(reqs[1]), std::nullopt);
}

TEST(ShellE2E, NavigationOutcomesCarryTheWebErrorStatus) {
    VN_E2E_REQUIRE();
    auto options = probe_options("https://app.velunor.io/blank.html");
    const std::string app = "https://app.velunor.io";
    options.env = {{"VN_PROBE_NAV",
                    "https://nohost.velunor.io/ https://127.0.0.1:8443/ "
                    "https://bad.velunor.io/ " +
                        app + "/e503 " + app + "/e401 " + app + "/e407 " + app + "/e404 " + app +
                        "/inner-errors.html html"}};
    options.uncertified_hosts = {"bad.velunor.io"};
    for (int code : {503, 401, 407, 404, 500}) {
        options.routes["/e" + std::to_string(code)] =
            Json::array({{{"status", code},
                          {"headers", {{"Content-Type", "text/html"}}},
                          {"body", "<!doctype html><title>server page</title>error"}}});
    }
    Session s(options);
    const std::string want =
        "VN-NAV {\"status\":0,\"success\":true}\n"    // the start page
        "VN-NAV {\"status\":13,\"success\":false}\n"  // host name not resolved
        "VN-NAV {\"status\":12,\"success\":false}\n"  // connection refused
        "VN-NAV {\"status\":1,\"success\":false}\n"   // certificate for another name
        "VN-NAV {\"status\":0,\"success\":false}\n"   // HTTP 503
        "VN-NAV {\"status\":17,\"success\":false}\n"  // HTTP 401
        "VN-NAV {\"status\":18,\"success\":false}\n"  // HTTP 407
        "VN-NAV {\"status\":0,\"success\":false}\n"   // HTTP 404
        "VN-NAV {\"status\":0,\"success\":true}\n"    // errors of an inner frame and an image
        "VN-NAV {\"status\":0,\"success\":true}\n";   // shown from a string
    auto until = std::chrono::steady_clock::now() + 30s;
    while (s.stdout_text().find(want) == std::string::npos &&
           std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(100ms);
    }
    std::string got = s.stdout_text();
    EXPECT_NE(got.find(want), std::string::npos) << got;
}

}  // namespace

namespace {

TEST(ShellE2E, WindowStatesUnderAWindowManager) {
    VN_E2E_REQUIRE();
    if (std::system("command -v openbox >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "openbox is not installed";
    auto options = probe_options("app://localhost/wm.html");
    options.env = {{"VN_PROBE_MAXIMIZED", "1"}};
    Session s(options);
    auto r = s.wait_for_report(60s);
    ASSERT_TRUE(r) << s.stderr_text();
    EXPECT_EQ((*r)["opened"], (Json{{"maximized", true}, {"focused", true}}));
    EXPECT_EQ((*r)["fullscreen"], true);
    EXPECT_EQ((*r)["restored"], (Json{{"fullscreen", false},
                                      {"maximized", false},
                                      {"size", {{"width", 700}, {"height", 500}}}}));
    // The minimum inner size holds against a smaller request.
    EXPECT_EQ((*r)["min_size"], (Json{{"width", 480}, {"height", 360}}));
    EXPECT_EQ((*r)["ops"], (Json{{"answers", {"ok", "ok"}},
                                 {"undecorated", false},
                                 {"hidden", false},
                                 {"decorated", true},
                                 {"shown", true},
                                 {"maximized", true},
                                 {"unmaximized", false},
                                 {"bad", {{"ok", {"invalid window size"}}}}}));
}

}  // namespace
