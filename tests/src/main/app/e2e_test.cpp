// The real program, run as it ships, against a fake panel page on https://app.velunor.io. The
// harness's probe page runs a plan of page commands given in its address's fragment and reports
// every answer.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "config/settings.hpp"
#include "tests/src/main/app/program_e2e.hpp"
#include "tests/support/path_stubs.hpp"

namespace vn::app {
namespace {

namespace e2e = ::vn::test::e2e;
using e2e::Json;
using e2e::Reports;
using e2e::probe::call;
using e2e::probe::eval;
using namespace std::chrono_literals;

// The probe page on `origin` with a plan.
std::string probe(std::string_view origin, const std::string& tag, const Json& steps) {
    return e2e::probe_address(origin, tag, steps);
}
std::string app_probe(const std::string& tag, const Json& steps) {
    return probe("https://app.velunor.io", tag, steps);
}
Json sleep_ms(int ms) { return e2e::probe::sleep(ms); }

// The answer of step `k` as the page saw it.
Json answer(const Json& report, const std::string& k) {
    // A step that gave no answer becomes an object naming its key. The comparison then fails with
    // that name in the output, where at() alone would end the test with an exception.
    const Json& r = report.at("results");
    if (!r.contains(k)) return Json{{"missing", k}};
    return r.at(k);
}
// A command that returns nothing answers with null, which the tests write as ok(nullptr).
Json ok(Json value) { return {{"ok", true}, {"value", std::move(value)}}; }
Json err(std::string text) { return {{"ok", false}, {"error", std::move(text)}}; }

// The WM_CLASS of every window that the window manager manages, as xprop prints it: what a dock
// matches to a launcher.
std::vector<std::string> managed_window_classes(const e2e::Session& s) {
    // The variable is set for the xprop command alone and points it at the session's display
    // instead of the one the tests were started from.
    const std::string xprop = "DISPLAY=" + s.display() + " xprop ";
    const std::string list = vn::test::run_shell(xprop + "-root _NET_CLIENT_LIST 2>&1").out;
    const std::regex id("0x[0-9a-f]+");
    std::vector<std::string> classes;
    // The matches point into list, which therefore has to stay alive and unchanged for the whole
    // loop.
    for (std::sregex_iterator it(list.begin(), list.end(), id), end; it != end; ++it) {
        // Error output is merged in, so if xprop fails its message appears in the compared text.
        // The trailing newline is cut off to allow an exact comparison.
        std::string c = vn::test::run_shell(xprop + "-id " + it->str() + " WM_CLASS 2>&1").out;
        while (!c.empty() && c.back() == '\n') c.pop_back();
        classes.push_back(std::move(c));
    }
    return classes;
}

// Waits for the report with this tag and binds var to it. It declares two names, r_opt and r for a
// var of r, and r refers into r_opt, so it needs a scope of its own and cannot be the body of an
// if without braces. A missing report ends the test and prints the program's stderr.
#define ASSERT_REPORT(var, reports, tag, session)                                           \
    auto var##_opt = (reports).next(tag);                                                   \
    ASSERT_TRUE(var##_opt) << "no report \"" << (tag) << "\"\n" << (session).stderr_text(); \
    const Json& var = *var##_opt

// The program is started without a probe address, so it opens the address built into it. The page
// served there reports what the main window looks like and which values the shell has set in it.
TEST(ProgramE2E, MainWindowOpensMaximizedOnTheBuiltInAddress) {
    VN_E2E_REQUIRE();
    // The panel address itself serves the probe, with its plan built in.
    Json plan{
        {"tag", "start"},
        {"steps",
         {sleep_ms(500), call("max", "plugin:window|is_maximized"),
          call("title", "plugin:window|title"), call("ready", "velunor_app_ready"),
          eval("panel_url", "window.__VN_PANEL_URL"), eval("boot_lang", "window.__VN_BOOT_LANG")}}};
    auto o = e2e::program_options();
    o.env["LC_ALL"] = "fa_IR.UTF-8";
    // The installer's language comes from "reg"; a stub stands in for it.
    vn::test::TempDir stub;
    vn::test::PathStubs stubs(stub.path());
    // The stub answers one exact command line and fails on any other, so a change in how the
    // program queries the value shows up here. Its output has the blank lines, indentation and
    // CRLF line ends that the program has to read past.
    stubs.add_script("reg",
                     "[ \"$*\" = 'query HKCU\\Software\\velunor\\Velunor-tembril /v "
                     "Installer Language' ] || exit 1\n"
                     "printf '\\r\\nHKEY_CURRENT_USER\\\\Software\\r\\n    Installer Language    "
                     "REG_SZ    1065\\r\\n\\r\\n'\n");
    // The stub's directory comes first so that its reg is the one found; the system directories
    // stay for the other tools.
    o.env["PATH"] = stubs.path() + ":/usr/bin:/bin";
    // The plan is placed in the page itself and not in the address. The address must stay exactly
    // the built-in one, as it is compared below.
    o.routes = {{"/app/tembril",
                 {{{"headers", {{"Content-Type", "text/html; charset=utf-8"}}},
                   {"body", e2e::probe_page("start", plan["steps"])}}}}};
    e2e::Session s(o);
    Reports reports(s);
    ASSERT_REPORT(r, reports, "start", s);
    EXPECT_EQ(r["href"], std::string(config::PANEL_ADDRESS));
    // The window manager maximizes the window on its own time, which is why the plan sleeps 500 ms
    // before asking.
    EXPECT_EQ(answer(r, "max"), ok(true));
    EXPECT_EQ(answer(r, "title"), ok("اورلانتا"));
    EXPECT_EQ(answer(r, "ready"), ok(nullptr));
    EXPECT_EQ(answer(r, "panel_url"), ok(std::string(config::PANEL_ADDRESS)));
    EXPECT_EQ(answer(r, "boot_lang"), ok("fa"));
    // The installed launcher is io.velunor.desktop.tembril.desktop.
    EXPECT_EQ(
        managed_window_classes(s),
        std::vector<std::string>{
            R"(WM_CLASS(STRING) = "io.velunor.desktop.tembril", "io.velunor.desktop.tembril")"});
}

TEST(ProgramE2E, DispatchAdmitsRefusesAndReadsArguments) {
    VN_E2E_REQUIRE();
    // One page runs all these calls, and each answer is filed under the step's first name. A step
    // marked raw sends bytes in place of a JSON object, and one step sends an array.
    Json steps = {
        call("ready", "velunor_app_ready"),
        call("open", "velunor_gate_open"),
        call("show", "velunor_gate_show"),
        call("title", "plugin:window|title"),
        call("miscased", "VELUNOR_APP_READY"),
        call("blank", "velunor_app_ready "),
        call("tray", "plugin:tray|new"),
        call("devtools", "tirsel_devtools"),
        call("private", "tirsel_private_window"),
        call("no_url", "velunor_open_app_window"),
        {{"k", "bytes"}, {"cmd", "velunor_open_app_window"}, {"raw", true}},
        {{"k", "array"}, {"cmd", "velunor_open_app_window"}, {"args", Json::array({"url"})}},
        call("op_type", "velunor_window_ctl", {{"op", 5}}),
        call("op_case", "velunor_window_ctl", {{"op", "Size"}}),
        call("op_space", "velunor_window_ctl", {{"op", " size"}}),
        call("width_type", "velunor_window_ctl", {{"op", "size"}, {"width", "wide"}}),
        call("label_type", "velunor_open_window",
             {{"url", "https://app.velunor.io/"}, {"label", 7}}),
        call("speak_empty", "tts_speak"),
        call("speak_first", "tts_speak", {{"rate", "fast"}}),
        call("total_fraction", "velunor_update_begin", {{"filename", "a.deb"}, {"total", 1.5}}),
        call("total_negative", "velunor_update_begin", {{"filename", "a.deb"}, {"total", -1}}),
        {{"k", "stop_bytes"}, {"cmd", "tts_stop"}, {"raw", true}},
        {{"k", "available_bytes"}, {"cmd", "tts_available"}, {"raw", true}},
    };
    e2e::Session s(e2e::program_options({app_probe("dispatch", steps)}));
    Reports reports(s);
    ASSERT_REPORT(r, reports, "dispatch", s);
    EXPECT_EQ(answer(r, "ready"), ok(nullptr));
    EXPECT_EQ(answer(r, "open"), ok(nullptr));
    EXPECT_EQ(answer(r, "show"), ok(nullptr));
    EXPECT_EQ(answer(r, "title"), ok("Orlanta"));
    EXPECT_EQ(answer(r, "miscased"), err("Command VELUNOR_APP_READY not allowed by ACL"));
    // The name is compared as sent, without trimming. The message has two spaces because the first
    // belongs to the name.
    EXPECT_EQ(answer(r, "blank"), err("Command velunor_app_ready  not allowed by ACL"));
    // This command and the next two pass the access check and fail afterwards for want of a
    // handler. That is why they answer "not found" and not "not allowed by ACL".
    EXPECT_EQ(answer(r, "tray"), err("plugin tray not found"));
    EXPECT_EQ(answer(r, "devtools"), err("Command tirsel_devtools not found"));
    EXPECT_EQ(answer(r, "private"), err("Command tirsel_private_window not found"));
    EXPECT_EQ(answer(r, "no_url"),
              err("invalid args `url` for command `velunor_open_app_window`: command "
                  "velunor_open_app_window missing required key url"));
    EXPECT_EQ(answer(r, "bytes"),
              err("invalid args `url` for command `velunor_open_app_window`: command "
                  "velunor_open_app_window expected a value for key url but the IPC call used a "
                  "bytes payload"));
    // In the array, "url" is an element and not a key, so the key counts as missing, just as with
    // no arguments at all.
    EXPECT_EQ(answer(r, "array"), answer(r, "no_url"));
    EXPECT_EQ(answer(r, "op_type"),
              err("invalid args `op` for command `velunor_window_ctl`: invalid type: integer "
                  "`5`, expected a string"));
    // An op is matched exactly: neither another case nor a leading space is forgiven. Its type is
    // checked earlier, while the arguments are read.
    EXPECT_EQ(answer(r, "op_case"), err("velunor_window_ctl: unknown op"));
    EXPECT_EQ(answer(r, "op_space"), err("velunor_window_ctl: unknown op"));
    // The op itself is valid here, so the call gets as far as reading width and fails there,
    // before any resizing.
    EXPECT_EQ(answer(r, "width_type"),
              err("invalid args `width` for command `velunor_window_ctl`: invalid type: string "
                  "\"wide\", expected f64"));
    const Json speak_missing = err(
        "invalid args `text` for command `tts_speak`: command tts_speak missing required key text");
    EXPECT_EQ(answer(r, "speak_empty"), speak_missing);
    // text is read before rate, so the wrong type of rate is not mentioned and the answer equals
    // that of the call without arguments.
    EXPECT_EQ(answer(r, "speak_first"), speak_missing);
    // A fraction is the wrong type, while a negative whole number has the right type but a value
    // out of range. The two messages differ accordingly.
    EXPECT_EQ(answer(r, "total_fraction"),
              err("invalid args `total` for command `velunor_update_begin`: invalid type: "
                  "floating point `1.5`, expected u64"));
    EXPECT_EQ(answer(r, "total_negative"),
              err("invalid args `total` for command `velunor_update_begin`: invalid value: "
                  "integer `-1`, expected u64"));
    // Commands that read no key run normally on a bytes payload.
    EXPECT_EQ(answer(r, "stop_bytes"), ok(nullptr));
    // Whether speech is available depends on the machine, so just the type of the answer is
    // checked.
    EXPECT_TRUE(answer(r, "available_bytes")["value"].is_boolean()) << answer(r, "available_bytes");
    EXPECT_EQ(answer(r, "label_type"),
              err("invalid args `label` for command `velunor_open_window`: invalid type: "
                  "integer `7`, expected a string"));
}

// A panel whose content policy allows no ipc: gets the answers that it gets without one: the
// calls take the shell's other channel, with the same access check, arguments and errors.
TEST(ProgramE2E, UnderAContentPolicyThePanelGetsTheSameAnswers) {
    VN_E2E_REQUIRE();
    const Json steps = {
        call("ready", "velunor_app_ready"),
        call("title", "plugin:window|title"),
        call("ungranted", "VELUNOR_APP_READY"),
        {{"k", "stop_bytes"}, {"cmd", "tts_stop"}, {"raw", true}},
        {{"k", "chunk_bytes"}, {"cmd", "velunor_update_chunk"}, {"raw", true}},
        call("chunk", "velunor_update_chunk", {{"data", "AAAA"}}),
        call("no_url", "velunor_open_app_window"),
    };
    // Filled by the first round and compared in the later ones, so it has to live outside the
    // loop.
    Json want;
    // The empty policy must stay first, as its answers are the reference for the other two.
    for (const std::string policy :
         {"", "default-src 'self' 'unsafe-inline'", "connect-src 'self'"}) {
        SCOPED_TRACE("policy: " + policy);
        Json headers = {{"Content-Type", "text/html; charset=utf-8"}};
        // For the empty policy the header is left out entirely, not sent with an empty value.
        if (!policy.empty()) headers["Content-Security-Policy"] = policy;
        auto o = e2e::program_options();
        o.routes = {
            {"/app/tembril", {{{"headers", headers}, {"body", e2e::probe_page("csp", steps)}}}}};
        // Each policy gets a fresh start of the program, so nothing carries over from the round
        // before.
        e2e::Session s(o);
        Reports reports(s);
        ASSERT_REPORT(r, reports, "csp", s);
        if (policy.empty()) {
            want = r["results"];
            EXPECT_EQ(answer(r, "ready"), ok(nullptr));
            EXPECT_EQ(answer(r, "title"), ok("Orlanta"));
            EXPECT_EQ(answer(r, "ungranted"), err("Command VELUNOR_APP_READY not allowed by ACL"));
            EXPECT_EQ(answer(r, "stop_bytes"), ok(nullptr));
            EXPECT_EQ(answer(r, "chunk_bytes"),
                      err("invalid args `data` for command `velunor_update_chunk`: command "
                          "velunor_update_chunk expected a value for key data but the IPC call "
                          "used a bytes payload"));
            // No velunor_update_begin has been called, so a well-formed chunk passes the reading
            // of its arguments and is refused by the command itself.
            EXPECT_EQ(answer(r, "chunk"), err("no download in progress"));
        } else {
            // The whole set of answers is compared at once, so a difference in any value or error
            // text fails.
            EXPECT_EQ(r["results"], want);
        }
    }
}

// The gates and readiness answer only the main window on an https page of the panel host.
TEST(ProgramE2E, GatesRefuseEveryPageButTheOwnMainPage) {
    VN_E2E_REQUIRE();
    // The same two calls run on three pages: a second window on the panel host, the main window on
    // the other platform site, and the main window on a foreign origin.
    Json gate_steps = {call("gate", "velunor_gate_open"), call("ready", "velunor_app_ready")};
    // The main window moves on to the second platform site, then to a foreign origin.
    Json foreign = probe("https://other.test", "foreign", gate_steps);
    // The plans are built from the last page back to the first, because each page's address
    // carries its plan and that plan contains the address of the next page.
    Json site_steps = gate_steps;
    // The report has to be sent before the page moves on, as leaving the page ends its plan.
    site_steps.push_back({{"report", true}});
    site_steps.push_back({{"go", foreign}});
    // The panel is opened first and given three seconds to load and report while the main window
    // is still in place. Then the main window leaves for the other site.
    Json main_steps = {
        call("panel", "velunor_open_window",
             {{"url", app_probe("panel", gate_steps)}, {"label", "private-gates"}}),
        sleep_ms(3000),
        {{"go", probe("https://www.velunor.io", "site", site_steps)}},
    };
    auto o = e2e::program_options({app_probe("main", main_steps)});
    // The foreign page has to be served by the harness as well, or it could not load and report.
    o.hosts.push_back("other.test");
    e2e::Session s(o);
    Reports reports(s);

    ASSERT_REPORT(panel, reports, "panel", s);
    // This page is on the panel host over https and may call the command, yet it is refused: the
    // window is not the main one.
    EXPECT_EQ(answer(panel, "gate"), err("gate: not the application's own page"));
    EXPECT_EQ(answer(panel, "ready"), err("ready: not the application's own page"));

    ASSERT_REPORT(site, reports, "site", s);
    // Now the window is the right one and the host is not. The access check lets this site
    // through, so the refusal comes from the command.
    EXPECT_EQ(answer(site, "gate"), err("gate: not the application's own page"));
    EXPECT_EQ(answer(site, "ready"), err("ready: not the application's own page"));

    ASSERT_REPORT(other, reports, "foreign", s);
    // On a foreign origin the access check refuses the call before the command is reached, hence
    // the different text.
    EXPECT_EQ(answer(other, "gate"), err("Command velunor_gate_open not allowed by ACL"));
    EXPECT_EQ(answer(other, "ready"), err("Command velunor_app_ready not allowed by ACL"));
}

// The ops run in a panel window (no minimum size of its own), then the main window, whose
// minimum size holds against a smaller request, closes itself.
TEST(ProgramE2E, WindowCtlResizesChangesTheFrameAndCloses) {
    VN_E2E_REQUIRE();
    auto size = [](const char* k) { return call(k, "plugin:window|inner_size"); };
    // Resizing and changing the frame go through the window manager and take effect after the
    // command has answered. Each check therefore waits first; without the pauses it could read the
    // old state. The report is sent before the close, because a closed window can no longer send
    // one.
    Json panel_steps = {
        call("small", "velunor_window_ctl", {{"op", "size"}, {"width", 100}, {"height", 100}}),
        sleep_ms(700),
        size("small_size"),
        call("large", "velunor_window_ctl", {{"op", "size"}, {"width", 10000}, {"height", 5000}}),
        sleep_ms(700),
        size("large_size"),
        call("default", "velunor_window_ctl", {{"op", "size"}, {"width", nullptr}}),
        sleep_ms(700),
        size("default_size"),
        call("frameless", "velunor_window_ctl", {{"op", "frameless"}}),
        sleep_ms(300),
        call("frameless_state", "plugin:window|is_decorated"),
        call("framed", "velunor_window_ctl", {{"op", "framed"}}),
        sleep_ms(300),
        call("framed_state", "plugin:window|is_decorated"),
        call("front", "velunor_window_ctl", {{"op", "front"}}),
        call("maximize", "velunor_window_ctl", {{"op", "maximize"}}),
        call("fullscreen", "velunor_window_ctl", {{"op", "fullscreen"}}),
        {{"report", true}},
        call("close", "velunor_window_ctl", {{"op", "close"}}),
    };
    // The six seconds must outlast the panel's whole plan, which sleeps 2.7 seconds (three times
    // 700 ms and twice 300 ms) on top of loading. If steps are added to the panel, raise this too,
    // or the list of windows will still contain the panel.
    Json main_steps = {
        call("open", "velunor_open_window",
             {{"url", app_probe("panel", panel_steps)}, {"label", "private-ctl"}}),
        sleep_ms(6000),
        call("windows", "plugin:window|get_all_windows"),
        call("small", "velunor_window_ctl", {{"op", "size"}, {"width", 100}, {"height", 100}}),
        sleep_ms(700),
        size("small_size"),
        {{"report", true}},
        call("close", "velunor_window_ctl", {{"op", "close"}}),
    };
    e2e::Session s(e2e::program_options({app_probe("main", main_steps)}));
    Reports reports(s);
    ASSERT_REPORT(p, reports, "panel", s);
    EXPECT_EQ(answer(p, "small"), ok(nullptr));
    // The command limits each side on its own: a request of 100 by 100 becomes 320 by 240, and
    // 10000 by 5000 becomes 7680 by 4320.
    EXPECT_EQ(answer(p, "small_size"), ok({{"width", 320}, {"height", 240}}));
    EXPECT_EQ(answer(p, "large_size"), ok({{"width", 7680}, {"height", 4320}}));
    // A null width and a missing height both take the default size.
    EXPECT_EQ(answer(p, "default_size"), ok({{"width", 1280}, {"height", 800}}));
    EXPECT_EQ(answer(p, "frameless_state"), ok(false));
    EXPECT_EQ(answer(p, "framed_state"), ok(true));
    for (const char* k : {"default", "frameless", "framed", "front", "maximize", "fullscreen"}) {
        EXPECT_EQ(answer(p, k), ok(nullptr)) << k;
    }

    ASSERT_REPORT(m, reports, "main", s);
    EXPECT_EQ(answer(m, "open"), ok(nullptr));
    EXPECT_EQ(answer(m, "windows"), ok(Json::array({"main"})));  // the panel closed itself
    // The request equals the panel's first one, but the main window's own minimum of 480 by 360 is
    // larger than the command's lower limit and wins.
    EXPECT_EQ(answer(m, "small_size"), ok({{"width", 480}, {"height", 360}}));
    // Closing the last window ends the program.
    EXPECT_TRUE(s.wait_exit(20s).has_value()) << s.stderr_text();
}

// The opener first tries addresses that must be refused, then opens a child and a game window, and
// asks twice for labels that are already open.
TEST(ProgramE2E, OpenWindowChecksTheAddressAndCleansTheLabel) {
    VN_E2E_REQUIRE();
    // The last step asks for typeof because JSON cannot carry undefined; the answer is the word
    // "undefined" as a string.
    Json child_steps = {
        call("title", "plugin:window|title"), call("size", "plugin:window|inner_size"),
        call("ready", "velunor_app_ready"), eval("panel_url", "window.__VN_PANEL_URL"),
        eval("boot_lang", "typeof window.__VN_BOOT_LANG")};
    Json game_steps = {call("title", "plugin:window|title")};
    Json steps = {
        call("relative", "velunor_open_window", {{"url", "/app/tembril"}}),
        call("http", "velunor_open_window", {{"url", "http://app.velunor.io/app/tembril"}}),
        call("foreign", "velunor_open_window", {{"url", "https://www.velunor.io/"}}),
        call("foreign_main", "velunor_open_window",
             {{"url", "https://evil.test/"}, {"label", "main"}}),
        call("child", "velunor_open_window",
             {{"url", probe("https://APP.VELUNOR.IO:443", "child", child_steps)},
              {"label", "private-w 1!"},
              {"title", ""},
              {"width", 100},
              {"height", 100}}),
        sleep_ms(2500),
        call("again", "velunor_open_window",
             {{"url", app_probe("child-again", child_steps)}, {"label", "private-w1"}}),
        call("main_again", "velunor_open_window",
             {{"url", app_probe("main-again", child_steps)}, {"label", "main"}}),
        call("game", "velunor_open_window", {{"url", app_probe("game", game_steps)}}),
        sleep_ms(2500),
        call("windows", "plugin:window|get_all_windows"),
        call("game_title", "plugin:window|title", {{"label", "velunor-game"}}),
        call("main_title", "plugin:window|title"),
    };
    e2e::Session s(e2e::program_options({app_probe("opener", steps)}));
    Reports reports(s);
    ASSERT_REPORT(r, reports, "opener", s);
    EXPECT_EQ(answer(r, "relative"), err("velunor_open_window: bad address"));
    // The host is the right one, but the scheme is not https, and that earns the same refusal as a
    // foreign host. The relative address above fails earlier, as it cannot be parsed on its own.
    EXPECT_EQ(answer(r, "http"), err("velunor_open_window: foreign host refused"));
    EXPECT_EQ(answer(r, "foreign"), err("velunor_open_window: foreign host refused"));
    // The main window is already open, yet the call is refused and does not just bring it to the
    // front: the address is checked before the label is considered.
    EXPECT_EQ(answer(r, "foreign_main"), err("velunor_open_window: foreign host refused"));
    EXPECT_EQ(answer(r, "child"), ok(nullptr));
    // The first call gave the label as "private-w 1!". Dropping the space and the exclamation mark
    // leaves "private-w1", so this second call finds that window open.
    EXPECT_EQ(answer(r, "again"), ok(nullptr));
    EXPECT_EQ(answer(r, "main_again"), ok(nullptr));
    EXPECT_EQ(answer(r, "game"), ok(nullptr));
    ASSERT_TRUE(answer(r, "windows")["ok"].get<bool>());
    auto labels = answer(r, "windows")["value"].get<std::vector<std::string>>();
    // The order in which the windows are listed is not part of the check, so the labels are sorted
    // first.
    std::sort(labels.begin(), labels.end());
    EXPECT_EQ(labels, (std::vector<std::string>{"main", "private-w1", "velunor-game"}));
    // The call gave neither a title nor a label, so this window has both defaults.
    EXPECT_EQ(answer(r, "game_title"), ok("ولونور"));
    EXPECT_EQ(answer(r, "main_title"), ok("Orlanta"));

    ASSERT_REPORT(child, reports, "child", s);
    // The address was given with an upper-case host and the port 443. It passes the host check,
    // and the page sees it with the host in lower case and the default port gone. Searching with
    // rfind from position 0 tests for a prefix.
    EXPECT_EQ(child["href"].get<std::string>().rfind(
                  "https://app.velunor.io" + std::string(e2e::kProbePath) + "#", 0),
              0u);
    // An empty title that was given is kept; the default is for a title left out.
    EXPECT_EQ(answer(child, "title"), ok(""));
    // The requested 100 by 100 is raised to 480 by 360 when a window is opened, a higher limit
    // than the 320 by 240 of the size op in a panel.
    EXPECT_EQ(answer(child, "size"), ok({{"width", 480}, {"height", 360}}));
    EXPECT_EQ(answer(child, "ready"), err("ready: not the application's own page"));
    // The child is told the built-in panel address, not the address it was opened with.
    EXPECT_EQ(answer(child, "panel_url"), ok(std::string(config::PANEL_ADDRESS)));
    EXPECT_EQ(answer(child, "boot_lang"), ok("undefined"));

    // The default label is outside the capability: its page reaches no command at all.
    ASSERT_REPORT(game, reports, "game", s);
    EXPECT_EQ(answer(game, "title"), err("Command plugin:window|title not allowed by ACL"));

    // An open label is only brought to the front: no page of the second calls ever loads.
    EXPECT_FALSE(reports.next("child-again", 1500ms));
    EXPECT_FALSE(reports.next("main-again", 10ms));
}

// velunor_open_app_window starts another process of the program, where velunor_open_window adds a
// window to the running one. The new process reports to the same harness, so its report is read
// from the same session.
TEST(ProgramE2E, OpenAppWindowStartsASecondInstance) {
    VN_E2E_REQUIRE();
    Json second_steps = {call("ready", "velunor_app_ready"), call("label", "plugin:window|title"),
                         eval("panel_url", "window.__VN_PANEL_URL")};
    Json steps = {
        call("relative", "velunor_open_app_window", {{"url", "/app/tembril"}}),
        call("http", "velunor_open_app_window", {{"url", "http://app.velunor.io/app/tembril"}}),
        call("foreign", "velunor_open_app_window", {{"url", "https://www.velunor.io/"}}),
        call("second", "velunor_open_app_window",
             {{"url", probe("https://APP.Velunor.io", "second", second_steps)}}),
    };
    e2e::Session s(e2e::program_options({app_probe("first", steps)}));
    Reports reports(s);
    ASSERT_REPORT(r, reports, "first", s);
    // These refusals are given for the same addresses as in velunor_open_window, but without the
    // command's name in front.
    EXPECT_EQ(answer(r, "relative"), err("bad address"));
    EXPECT_EQ(answer(r, "http"), err("foreign host refused"));
    EXPECT_EQ(answer(r, "foreign"), err("foreign host refused"));
    EXPECT_EQ(answer(r, "second"), ok(nullptr));

    // The new process is given the address as the parser writes it: its start address, which
    // the page sees as typed, has the host in lower case (WebKit would lower-case the window's
    // own address anyway).
    ASSERT_REPORT(second, reports, "second", s);
    EXPECT_EQ(second["href"].get<std::string>().rfind(
                  "https://app.velunor.io" + std::string(e2e::kProbePath) + "#", 0),
              0u);
    // The page is in the main window of its own process, so the command that refuses child windows
    // accepts it.
    EXPECT_EQ(answer(second, "ready"), ok(nullptr));
    // The start address is handed over complete, with the plan in its fragment, and takes the
    // place of the built-in panel address. Just the host's case differs from what the first page
    // asked for.
    EXPECT_EQ(answer(second, "panel_url"),
              ok(probe("https://app.velunor.io", "second", second_steps)));
}

}  // namespace
}  // namespace vn::app
