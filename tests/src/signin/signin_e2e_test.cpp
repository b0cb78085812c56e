// The shared sign-in in the real program: start-up hand-off, page commands, the sign-out watcher
// and the command-line flags, with the real Secret Service and the fake platform, in the private
// namespace of the end-to-end harness.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/e2e/e2e.hpp"
#include "tests/support/fake_platform.hpp"

namespace {

namespace fs = std::filesystem;
namespace e2e = vn::test::e2e;
using namespace std::chrono_literals;
using Json = nlohmann::json;
using Env = std::map<std::string, std::optional<std::string>>;
using vn::test::read_file;

const std::string kProgram = VN_BINARY_DIR "/src/main/velunor-tembril";
const std::string kTool = VN_SIGNIN_TOOL;
// Served as the fake platform's static files: /e2e/signin.html is the stand-in panel page.
const std::string kStatic = VN_SOURCE_DIR "/tests/src/signin";
const std::string kPanel = "https://app.velunor.io/app/tembril?standalone=1&sv=1.0.0.14";
const std::string kPage = "https://app.velunor.io/e2e/signin.html";

// Values the platform and the page hand around; none may reach a log line.
const std::string kUser = "e2e-user_1";
const std::string kOldRefresh = "old-refresh-token-0123456789";
const std::string kNewRefresh = "new-refresh-token-ABCDEFGHIJ";
const std::string kShareRefresh = "share-refresh-token-9876543210";
const std::string kAccess = "page-access-token-0123456789";
const std::string kTicket = "one-time-ticket-0123456789";
const std::vector<std::string> kSecrets = {kOldRefresh, kNewRefresh, kShareRefresh,
                                           kAccess,     kTicket,     "startup-access-token-55555"};

const char* kSignedOutElsewhere =
    "[velunor-signin] signed out elsewhere: clearing this app's cookies and showing the sign-in "
    "wall";

std::int64_t wall_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

Json ok(Json body) { return {{"status", 200}, {"json", std::move(body)}}; }
Json status(int s) { return {{"status", s}, {"body", "{}"}}; }
Json html(const std::string& body) {
    return {{"status", 200}, {"headers", {{"Content-Type", "text/html"}}}, {"body", body}};
}

struct Ran {
    int exit = -1;
    std::string out, err;
};

// One run of the harness whose program starts inside the keyring session only when the test says
// go, so that the test can first reach the same Secret Service (and fill the store).
class SigninSession {
  public:
    struct Setup {
        std::vector<std::string> args = {};  // of the program
        Json routes = Json::object();
        std::map<std::string, std::string> env = {};
        // Instead of the program, keep the session up for programs run by the test itself.
        bool idle = false;
        // The program's D-Bus address instead of the session's (no Secret Service there).
        std::optional<std::string> program_bus = std::nullopt;
    };

    explicit SigninSession(Setup setup) {
        e2e::Options o;
        o.program = setup.idle ? "sleep" : kProgram;
        o.args = setup.idle ? std::vector<std::string>{"3600"} : setup.args;
        o.static_dir = kStatic;
        o.routes = setup.routes;
        o.env = setup.env;
        o.env["VELUNOR_SIGNIN_DIR"] = signin_dir().string();
        o.start_on_go = true;
        o.program_bus = setup.program_bus;
        session_.emplace(std::move(o));
        bus_ = session_->bus_address();
    }

    void go() { session_->go(); }
    e2e::Session& s() { return *session_; }
    fs::path signin_dir() const { return tmp_.path() / "signin"; }

    // What a second process of this user needs to meet the first one.
    Env env() const {
        return {{"DBUS_SESSION_BUS_ADDRESS", bus_},
                {"HOME", session_->home().string()},
                {"XDG_RUNTIME_DIR", (session_->dir() / "run").string()},
                {"VELUNOR_SIGNIN_DIR", signin_dir().string()},
                {"DISPLAY", std::nullopt}};
    }
    Ran run(std::vector<std::string> argv, std::map<std::string, std::string> extra = {},
            std::chrono::milliseconds timeout = 20s) {
        auto e = env();
        for (auto& [k, v] : extra) e[k] = v;
        vn::test::Child c(argv, e, output());
        Ran r;
        r.exit = c.wait(timeout).value_or(-1);
        r.out = c.out();
        r.err = c.err();
        all_stderr_ += r.err;
        return r;
    }
    Ran program(std::vector<std::string> args, std::map<std::string, std::string> extra = {}) {
        args.insert(args.begin(), kProgram);
        return run(std::move(args), std::move(extra));
    }
    // The window-opening program, run by the test (in an idle session).
    std::unique_ptr<vn::test::Child> start_program(std::vector<std::string> args,
                                                   std::map<std::string, std::string> extra = {}) {
        args.insert(args.begin(), kProgram);
        auto e = env();
        e["DISPLAY"] = session_->display();
        for (auto& [k, v] : extra) e[k] = v;
        return std::make_unique<vn::test::Child>(args, e, output());
    }

    void store(const std::string& refresh) {
        ASSERT_EQ(run({kTool, "store", kUser, refresh}).exit, 0);
    }
    void store_text(const std::string& text) {
        ASSERT_EQ(run({kTool, "store-text", text}).exit, 0);
    }
    void clear_store() { ASSERT_EQ(run({kTool, "delete"}).exit, 0); }
    // The stored text: "none" when there is no entry.
    std::string stored() {
        Ran r = run({kTool, "get"});
        EXPECT_EQ(r.exit, 0) << r.err;
        std::string t = r.out;
        while (!t.empty() && t.back() == '\n') t.pop_back();
        return t;
    }
    std::string stored_refresh() {
        std::string t = stored();
        if (t == "none") return t;
        return Json::parse(t).at("refresh_token").get<std::string>();
    }
    void hold_lock() {
        fs::create_directories(signin_dir());
        fs::permissions(signin_dir(), fs::perms::owner_all);
        vn::test::write_file(signin_dir() / "device.lock", std::to_string(getpid()) + "\n");
    }
    void release_lock() { fs::remove(signin_dir() / "device.lock"); }
    void write_marker(std::int64_t v) {
        fs::create_directories(signin_dir());
        fs::permissions(signin_dir(), fs::perms::owner_all);
        vn::test::write_file(signin_dir() / "signed-out-at", std::to_string(v) + "\n");
    }
    std::int64_t marker() {
        std::string t = read_file(signin_dir() / "signed-out-at");
        return t.empty() ? 0 : std::stoll(t);
    }

    // Everything the programs of this session wrote on standard error.
    std::string all_stderr() { return all_stderr_ + session_->stderr_text(); }

    Json reqs(const std::string& path_prefix) {
        Json out = Json::array();
        for (auto& r : session_->requests()) {
            if (r.value("path", "").starts_with(path_prefix)) out.push_back(r);
        }
        return out;
    }

  private:
    // Fresh output files for each program the test runs.
    vn::test::Child::Output output() {
        ++children_;
        return {.out = tmp_.path() / ("child" + std::to_string(children_) + ".out"),
                .err = tmp_.path() / ("child" + std::to_string(children_) + ".err")};
    }

    vn::test::TempDir tmp_{"vn-signin-e2e"};
    std::string bus_;
    std::optional<e2e::Session> session_;
    std::string all_stderr_;
    int children_ = 0;
};

std::optional<std::string> header(const Json& request, std::string_view name) {
    return vn::test::header_of(request, name);
}

void expect_no_secret(const std::string& text) {
    for (auto& s : kSecrets) EXPECT_EQ(text.find(s), std::string::npos) << "secret in log: " << s;
}

std::size_t count(const std::string& text, std::string_view needle) {
    std::size_t n = 0;
    for (auto p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1)) ++n;
    return n;
}

// One command of a plan: [name, arguments].
Json step(const std::string& command, Json args = Json::object()) {
    return Json::array({command, std::move(args)});
}

// Waits until the program's standard error holds `needle` n times.
bool wait_count(e2e::Session& s, std::string_view needle, std::size_t n,
                std::chrono::milliseconds timeout = 20s) {
    auto until = std::chrono::steady_clock::now() + timeout;
    while (count(s.stderr_text(), needle) < n) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

Json plan(std::vector<Json> steps, Json extra = Json::object()) {
    Json p = extra;
    p["steps"] = Json(std::move(steps));
    return {ok(p), status(404)};  // served once, then nothing to do
}

// The page calls forget-here: this app's cookies go and the panel is loaded afresh.
void forget_here_resets_the_page(e2e::Session& s) {
    s.set_routes({{"/e2e/plan",
                   {ok({{"steps", Json::array()}, {"last", step("velunor_signin_forget_here")}}),
                    status(404)}}});
    (void)s.wait_for_report();  // the plan's empty report
    auto loaded = s.wait_for_report();
    ASSERT_TRUE(loaded) << s.stderr_text();
    EXPECT_EQ((*loaded)["href"], kPanel);
    EXPECT_TRUE(s.wait_for_stderr("[velunor-signin] forget: this app clears its cookies now\n"));
}

// ---------------------------------------------------------------------------------------------

TEST(SigninStartupE2e, RefreshesAndHandsOffWhileThePageKeepsTheStartAddress) {
    VN_E2E_REQUIRE();
    const std::string report_panel_url =
        "<!doctype html><script>fetch('/__report',{method:'POST',body:JSON.stringify({handoff:"
        "location.href,panel_url:window.__VN_PANEL_URL===undefined?null:window.__VN_PANEL_URL})})"
        "</script>";
    SigninSession ss(
        {.routes = {
             {"/api/auth/refresh",
              {ok({{"token", "startup-access-token-55555"}, {"refreshToken", kNewRefresh}})}},
             {"/api/sso/ticket", {ok({{"ticket", kTicket}})}},
             {"/api/sso/session", {html(report_panel_url)}},
         }});
    ss.store(kOldRefresh);
    ss.go();

    auto report = ss.s().wait_for_report(30s);
    ASSERT_TRUE(report) << ss.s().stderr_text();
    EXPECT_EQ((*report)["handoff"], "https://app.velunor.io/api/sso/session?ticket=" + kTicket +
                                        "&next=%2Fapp%2Ftembril%3Fstandalone%3D1%26sv%3D1.0.0.14");
    // The page globals keep the start address, not the hand-off address.
    EXPECT_EQ((*report)["panel_url"], kPanel);
    EXPECT_NE(ss.s().stderr_text().find(
                  "[velunor-signin] start: shared session \u2192 ticket hand-off\n"),
              std::string::npos);
    EXPECT_EQ(ss.stored_refresh(), kNewRefresh);
    auto ticket_reqs = ss.reqs("/api/sso/ticket");
    ASSERT_EQ(ticket_reqs.size(), 1u);
    EXPECT_EQ(header(ticket_reqs[0], "authorization"), "Bearer startup-access-token-55555");
    expect_no_secret(ss.all_stderr());
}

// Each way back to the panel's own sign-in, with the program run as it ships: the reason word and
// what the store holds afterwards.
TEST(SigninStartupE2e, FallbackRowsAndTheSwitch) {
    VN_E2E_REQUIRE();
    SigninSession ss({.idle = true});
    ss.go();
    const Json refreshed =
        ok({{"token", "startup-access-token-55555"}, {"refreshToken", kNewRefresh}});
    struct Row {
        const char* name;
        bool stored;
        Json refresh, ticket;
        bool lock_held;
        std::map<std::string, std::string> env = {};
        std::string line;
        std::string after;  // the stored refresh token, or "none"
    };
    const std::vector<Row> rows = {
        {"no record",
         false,
         refreshed,
         ok({{"ticket", kTicket}}),
         false,
         {},
         "start: own sign-in (no-record)",
         "none"},
        {"refresh refused",
         true,
         status(401),
         ok({{"ticket", kTicket}}),
         false,
         {},
         "start: own sign-in (refused)",
         "none"},
        {"refresh 500",
         true,
         status(500),
         ok({{"ticket", kTicket}}),
         false,
         {},
         "start: own sign-in (offline)",
         kOldRefresh},
        {"renewed token breaks a rule",
         true,
         ok({{"token", "x"}, {"refreshToken", "short"}}),
         ok({{"ticket", kTicket}}),
         false,
         {},
         "start: own sign-in (no-vault)",
         kOldRefresh},
        {"ticket refused",
         true,
         refreshed,
         status(403),
         false,
         {},
         "start: own sign-in (refused)",
         "none"},
        {"ticket 500",
         true,
         refreshed,
         status(500),
         false,
         {},
         "start: own sign-in (offline)",
         kNewRefresh},
        {"lock held",
         true,
         refreshed,
         ok({{"ticket", kTicket}}),
         true,
         {},
         "start: own sign-in (busy)",
         kOldRefresh},
        {"switched off",
         true,
         refreshed,
         ok({{"ticket", kTicket}}),
         false,
         {{"VELUNOR_SHARED_SIGNIN", "0"}},
         "start: off",
         kOldRefresh},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ss.s().reset_platform();
        ss.s().set_routes(
            {{"/api/auth/refresh", {row.refresh}}, {"/api/sso/ticket", {row.ticket}}});
        ss.clear_store();
        fs::remove_all(ss.signin_dir());
        if (row.stored) ss.store(kOldRefresh);
        if (row.lock_held) ss.hold_lock();
        auto p = ss.start_program({}, row.env);
        EXPECT_TRUE(p->wait_for_err("[velunor-signin] start: ", 20s)) << p->err();
        // The window opens the start address itself.
        bool opened = false;
        for (auto until = std::chrono::steady_clock::now() + 20s;
             !opened && std::chrono::steady_clock::now() < until;
             std::this_thread::sleep_for(50ms)) {
            opened = !ss.reqs("/app/tembril?standalone=1&sv=1.0.0.14").empty();
        }
        EXPECT_TRUE(opened);
        if (row.env.contains("VELUNOR_SHARED_SIGNIN")) {
            // Switched off there is no watcher: a newer marker goes unnoticed.
            ss.write_marker(wall_ms());
            std::this_thread::sleep_for(2500ms);
            EXPECT_EQ(count(p->err(), kSignedOutElsewhere), 0u);
            fs::remove_all(ss.signin_dir());
        }
        p->stop();
        std::string err = p->err();
        EXPECT_NE(err.find("[velunor-signin] " + row.line + "\n"), std::string::npos) << err;
        EXPECT_EQ(count(err, "[velunor-signin] start: "), 1u);
        EXPECT_TRUE(ss.reqs("/api/sso/session").empty());
        if (row.lock_held) {
            EXPECT_TRUE(ss.reqs("/api/auth/refresh").empty());
            ss.release_lock();
        }
        if (row.env.contains("VELUNOR_SHARED_SIGNIN")) {
            EXPECT_TRUE(ss.reqs("/api/").empty());
            EXPECT_FALSE(fs::exists(ss.signin_dir()));
        }
        EXPECT_EQ(ss.stored_refresh(), row.after);
        expect_no_secret(err);
    }
}

// ---------------------------------------------------------------------------------------------

TEST(SigninCommandsE2e, FromThePanelPage) {
    VN_E2E_REQUIRE();
    SigninSession ss(
        {.args = {kPage},
         .routes = {
             {"/api/sso/ticket", {ok({{"ticket", kTicket}})}},
             {"/api/sso/client-session",
              {ok({{"user", {{"id", kUser}}}, {"token", "x"}, {"refreshToken", kNewRefresh}}),
               ok({{"user", {{"id", "shared-user"}}},
                   {"token", "x"},
                   {"refreshToken", kShareRefresh}})}},
             {"/api/auth/logout", {status(204)}},
             {"/app/tembril", {html(read_file(kStatic + "/e2e/signin.html"))}},
         }});
    ss.go();
    auto& s = ss.s();
    auto loaded = s.wait_for_report();
    ASSERT_TRUE(loaded) << s.stderr_text();
    EXPECT_EQ((*loaded)["panel_url"], kPage);

    // state, the argument checks, mint and share; a second instance sees the record.
    s.set_routes({{"/e2e/plan", plan({step("velunor_signin_state"), step("velunor_signin_mint"),
                                      step("velunor_signin_mint", {{"access", " \t "}}),
                                      step("velunor_signin_mint", {{"access", kAccess}}),
                                      step("velunor_signin_state"),
                                      step("velunor_signin_share", {{"ticket", ""}})})}});
    auto r = s.wait_for_report();
    ASSERT_TRUE(r) << s.stderr_text() << ss.reqs("/__step").dump();
    const Json want = Json::array({
        {{"ok", true}, {"value", {{"signed_in", false}}}},
        {{"ok", false},
         {"value",
          "invalid args `access` for command `velunor_signin_mint`: command "
          "velunor_signin_mint missing required key access"}},
        {{"ok", false}, {"value", "bad-token"}},
        {{"ok", true}, {"value", true}},
        {{"ok", true}, {"value", {{"signed_in", true}}}},
        {{"ok", false}, {"value", "bad-ticket"}},
    });
    EXPECT_EQ((*r)["results"], want);
    EXPECT_EQ(ss.stored_refresh(), kNewRefresh);
    EXPECT_EQ(ss.program({"--velunor-signin-state"}).out, "shared sign-in: signed in\n");

    s.set_routes({{"/e2e/plan", plan({step("velunor_signin_share", {{"ticket", kTicket}})})}});
    r = s.wait_for_report();
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)["results"], Json::array({{{"ok", true}, {"value", true}}}));
    EXPECT_EQ(Json::parse(ss.stored()).at("user_id"), "shared-user");
    EXPECT_EQ(ss.stored_refresh(), kShareRefresh);

    // Another process holds the lock: busy, and the record stays.
    ss.hold_lock();
    s.set_routes({{"/e2e/plan", plan({step("velunor_signin_mint", {{"access", kAccess}})})}});
    r = s.wait_for_report(20s);
    ss.release_lock();
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)["results"], Json::array({{{"ok", false}, {"value", "busy"}}}));
    EXPECT_EQ(ss.stored_refresh(), kShareRefresh);

    // forget-here: its own marker is not taken for a sign-out elsewhere; the page is reset to the
    // panel address.
    const std::int64_t before = ss.marker();
    s.set_routes(
        {{"/e2e/setcookie",
          {{{"status", 200},
            {"headers", {{"Set-Cookie", "vnsess=here; Secure; HttpOnly; Path=/; Max-Age=3600"}}},
            {"body", ""}}}},
         {"/e2e/plan",
          {ok({{"steps", Json::array()}, {"go", kPage + "?cookie=1"}}), status(404)}}});
    loaded = s.wait_for_report();  // the plan's empty report
    loaded = s.wait_for_report();  // the page with its cookie
    ASSERT_TRUE(loaded);
    ASSERT_EQ((*loaded)["href"], kPage + "?cookie=1");
    std::this_thread::sleep_for(300ms);  // the cookie request is done
    forget_here_resets_the_page(s);
    EXPECT_NE(s.stderr_text().find("[velunor-signin] forget: record removed\n"), std::string::npos);
    EXPECT_EQ(ss.stored(), "none");
    EXPECT_GT(ss.marker(), before);
    auto panel_loads = ss.reqs("/app/tembril");
    ASSERT_FALSE(panel_loads.empty());
    EXPECT_EQ(header(panel_loads.back(), "cookie"), std::nullopt);
    std::this_thread::sleep_for(2500ms);  // more than a watcher period
    EXPECT_EQ(count(s.stderr_text(), kSignedOutElsewhere), 0u);

    // The main window on another host is not the own main page: "no" before anything else, while
    // forget from there signs out everywhere (and this process then notices its own marker).
    s.set_routes(
        {{"/e2e/plan",
          {ok({{"steps", Json::array()}, {"go", "https://www.velunor.io/e2e/signin.html"}}),
           status(404)}}});
    (void)s.wait_for_report();
    loaded = s.wait_for_report();
    ASSERT_TRUE(loaded);
    ASSERT_EQ((*loaded)["host"], "www.velunor.io");
    ss.store(kOldRefresh);
    s.set_routes({{"/e2e/plan", plan({step("velunor_signin_state"),
                                      step("velunor_signin_mint", {{"access", kAccess}}),
                                      step("velunor_signin_share", {{"ticket", kTicket}}),
                                      step("velunor_signin_forget_here")})}});
    r = s.wait_for_report();
    ASSERT_TRUE(r);
    const Json no = {{"ok", false}, {"value", "no"}};
    EXPECT_EQ((*r)["results"], Json::array({no, no, no, no}));
    EXPECT_EQ(ss.stored_refresh(), kOldRefresh);

    s.set_routes({{"/e2e/plan", plan({step("velunor_signin_forget")})}});
    EXPECT_TRUE(wait_count(s, "[velunor-signin] forget: record removed\n", 2));
    EXPECT_EQ(ss.stored(), "none");
    // The answer may or may not beat the watcher's navigation back to the wall address.
    for (int i = 0; i < 2; ++i) {
        r = s.wait_for_report();
        ASSERT_TRUE(r) << s.stderr_text();
        if (r->contains("results")) {
            EXPECT_EQ((*r)["results"], Json::array({{{"ok", true}, {"value", true}}}));
            continue;
        }
        EXPECT_EQ((*r)["href"], kPage);
        break;
    }
    EXPECT_TRUE(s.wait_for_stderr(kSignedOutElsewhere));
    expect_no_secret(ss.all_stderr());
}

TEST(SigninCommandsE2e, SwitchedOffOrStoreUnreachable) {
    VN_E2E_REQUIRE();
    struct Row {
        const char* name;
        std::map<std::string, std::string> env;
        bool switched_off;
        std::optional<std::string> program_bus = std::nullopt;
    };
    const std::vector<Row> rows = {
        {"switched off", {{"VELUNOR_SHARED_SIGNIN", " 0 "}}, true},
        {"store unreachable", {}, false, "unix:path=/nonexistent/vn-bus"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SigninSession ss(
            {.args = {kPage},
             .routes = {{"/app/tembril", {html(read_file(kStatic + "/e2e/signin.html"))}}},
             .env = row.env,
             .program_bus = row.program_bus});
        ss.store(kOldRefresh);
        ss.go();
        auto& s = ss.s();
        auto loaded = s.wait_for_report();
        ASSERT_TRUE(loaded) << s.stderr_text();

        // A record is stored all the same: signed out.
        s.set_routes({{"/e2e/plan", plan({step("velunor_signin_state")})}});
        auto r = s.wait_for_report();
        ASSERT_TRUE(r) << s.stderr_text();
        EXPECT_EQ((*r)["results"],
                  Json::array({{{"ok", true}, {"value", {{"signed_in", false}}}}}));
        EXPECT_EQ(ss.stored_refresh(), kOldRefresh);
        if (!row.switched_off) continue;

        // forget-here still resets this app's page, and leaves the record and the marker alone.
        const std::int64_t before = ss.marker();
        forget_here_resets_the_page(s);
        EXPECT_EQ(ss.stored_refresh(), kOldRefresh);
        EXPECT_EQ(ss.marker(), before);
    }
}

// ---------------------------------------------------------------------------------------------

TEST(SigninWatcherE2e, SignOutByAnotherProcessClearsCookiesAndShowsTheWall) {
    VN_E2E_REQUIRE();
    const std::string wall = kPage + "?cookie=1";
    SigninSession ss(
        {.args = {wall},
         .routes = {
             {"/e2e/setcookie",
              {{{"status", 200},
                {"headers", {{"Set-Cookie", "vnsess=abc; Secure; HttpOnly; Path=/; Max-Age=3600"}}},
                {"body", ""}}}},
             {"/api/auth/logout", {status(204)}}}});
    // A marker left by an earlier sign-out is taken as seen at start and clears nothing.
    ss.write_marker(wall_ms() + 60'000);
    ss.go();
    auto& s = ss.s();
    auto loaded = s.wait_for_report();
    ASSERT_TRUE(loaded) << s.stderr_text();
    std::this_thread::sleep_for(3s);
    EXPECT_FALSE(s.wait_for_report(0ms));
    EXPECT_EQ(count(s.stderr_text(), kSignedOutElsewhere), 0u);

    std::vector<std::int64_t> latencies;
    for (int run = 0; run < 5; ++run) {
        SCOPED_TRACE(run);
        if (run == 0) ss.store(kOldRefresh);
        auto before = s.requests().size();
        Ran out = ss.program({"--velunor-signout"});
        const std::int64_t done = wall_ms();
        EXPECT_EQ(out.exit, 0) << out.err;
        EXPECT_EQ(out.out, run == 0 ? "shared sign-in: signed out (record removed)\n"
                                    : "shared sign-in: signed out (no record)\n");
        loaded = s.wait_for_report(10s);
        ASSERT_TRUE(loaded) << s.stderr_text();
        EXPECT_EQ((*loaded)["href"], wall);
        latencies.push_back((*loaded)["t"].get<std::int64_t>() - done);
        // The reload of the wall address carries no cookie: the jar was cleared first.
        auto all = s.requests();
        bool seen = false;
        for (std::size_t i = before; i < all.size(); ++i) {
            if (all[i].value("path", "") != "/e2e/signin.html?cookie=1") continue;
            EXPECT_EQ(header(all[i], "cookie"), std::nullopt);
            seen = true;
            break;
        }
        EXPECT_TRUE(seen);
        // The page fetches its cookie again; the spread puts the next sign-out at another point of
        // the watcher's 1.5 s period.
        std::this_thread::sleep_for(500ms + run * 300ms);
    }
    EXPECT_EQ(count(s.stderr_text(), kSignedOutElsewhere), 5u);
    std::sort(latencies.begin(), latencies.end());
    std::string all;
    for (auto l : latencies) all += " " + std::to_string(l);
    std::printf(
        "sign-out elsewhere to the wall page loaded without cookies: median %lld ms "
        "(runs:%s)\n",
        static_cast<long long>(latencies[latencies.size() / 2]), all.c_str());
    RecordProperty("signout_to_wall_median_ms", std::to_string(latencies[latencies.size() / 2]));
    expect_no_secret(ss.all_stderr());
}

// ---------------------------------------------------------------------------------------------

TEST(SigninFlagsE2e, Table) {
    VN_E2E_REQUIRE();
    SigninSession ss({.routes = {{"/api/auth/logout", {status(200)}}}, .idle = true});
    ss.go();
    const std::string state = "--velunor-signin-state", signout = "--velunor-signout";

    // No window and no display on this road.
    Ran r = ss.program({state});
    EXPECT_EQ(r.exit, 0);
    EXPECT_EQ(r.out, "shared sign-in: signed out\n");
    EXPECT_EQ(r.err, "");

    ss.store(kOldRefresh);
    for (auto args : {std::vector<std::string>{state}, {signout, state}, {state, signout}}) {
        r = ss.program(args, {{"VELUNOR_SHARED_SIGNIN", "0"}});
        EXPECT_EQ(r.exit, 0);
        EXPECT_EQ(r.out, "shared sign-in: signed in\n");
    }
    EXPECT_EQ(ss.stored_refresh(), kOldRefresh);
    EXPECT_TRUE(ss.reqs("/api/").empty());

    // Held lock: busy, exit 2, the record stays.
    ss.hold_lock();
    r = ss.program({signout});
    ss.release_lock();
    EXPECT_EQ(r.exit, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "shared sign-in: sign-out failed (busy)\n");
    EXPECT_EQ(ss.stored_refresh(), kOldRefresh);

    // The store cannot be reached: the state reads signed out, the sign-out fails.
    const std::map<std::string, std::string> no_bus{
        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (ss.signin_dir() / "no-bus").string()}};
    r = ss.program({state}, no_bus);
    EXPECT_EQ(r.exit, 0);
    EXPECT_EQ(r.out, "shared sign-in: signed out\n");
    const std::int64_t marker_before = ss.marker();
    r = ss.program({signout}, no_bus);
    EXPECT_EQ(r.exit, 2);
    EXPECT_EQ(r.err, "shared sign-in: sign-out failed (no-vault)\n");
    EXPECT_EQ(ss.marker(), marker_before);

    // After a start address, switched off: served all the same; the platform is told.
    r = ss.program({kPanel, signout}, {{"VELUNOR_SHARED_SIGNIN", "0"}});
    EXPECT_EQ(r.exit, 0);
    EXPECT_EQ(r.out, "shared sign-in: signed out (record removed)\n");
    EXPECT_EQ(ss.stored(), "none");
    auto logout = ss.reqs("/api/auth/logout");
    ASSERT_EQ(logout.size(), 1u);
    EXPECT_EQ(logout[0]["body"], R"({"everywhere":true,"refreshToken":")" + kOldRefresh + R"("})");
    const std::int64_t m1 = ss.marker();
    EXPECT_GT(m1, marker_before);

    // A stored value that breaks a rule counts as no record, and is deleted.
    ss.store_text(R"({"v":1,"user_id":"u","refresh_token":"too-short"})");
    r = ss.program({state});
    EXPECT_EQ(r.out, "shared sign-in: signed out\n");
    r = ss.program({signout});
    EXPECT_EQ(r.exit, 0);
    EXPECT_EQ(r.out, "shared sign-in: signed out (no record)\n");
    EXPECT_EQ(ss.stored(), "none");
    EXPECT_EQ(ss.reqs("/api/auth/logout").size(), 1u);
    EXPECT_GT(ss.marker(), m1);

    // Nothing stored: still a newer marker.
    const std::int64_t m2 = ss.marker();
    r = ss.program({signout});
    EXPECT_EQ(r.out, "shared sign-in: signed out (no record)\n");
    EXPECT_GT(ss.marker(), m2);

    // A word that is not exactly a flag is not one: the program starts normally (here without a
    // display it cannot, which proves the point without a window).
    r = ss.program({"--VELUNOR-SIGNOUT"});
    EXPECT_NE(r.exit, 0);
    EXPECT_EQ(r.out.find("shared sign-in"), std::string::npos);
    expect_no_secret(ss.all_stderr());
}

}  // namespace
