#pragma once
// End-to-end harness: the real program under Xvfb, in a private network and mount namespace,
// with the fake platform (../fake_platform.py) serving https://app.velunor.io and
// https://www.velunor.io on 127.0.0.1:443 behind a test CA that the system trusts inside the
// namespace only.
//
// How a test binary uses it
// clang-format off
//   CMake:
//     vn_add_test(my_e2e_test SOURCES my_test.cpp LIBS vn_e2e LABELS e2e TIMEOUT 120)
//   Test:
//     TEST(Panel, Opens) {
//         VN_E2E_REQUIRE();               // skips, with the reason, where no namespace can be made
//         vn::test::e2e::Options o;       // fields one by one: a designated initializer that
//         o.program = VN_BINARY_DIR "/src/main/velunor-tembril";  // skips some warns (-Wextra)
//         o.static_dir = VN_SOURCE_DIR "/tests/.../pages";
//         vn::test::e2e::Session s(o);
//         auto report = s.wait_for_report();  // body of the page's POST /__report
//         ASSERT_TRUE(report) << s.stderr_text();
//     }
// clang-format on
//
// Before main() runs (a static initializer of this library), a normal run of the test binary
// (not --gtest_list_tests) re-executes itself under `unshare --net --mount` (as root) or `unshare
// --user --map-root-user --net --mount` (where unprivileged user namespaces work), with
// VN_E2E_INSIDE=1. Inside, it brings up lo and a dummy veth pair (the resolver wants one
// non-loopback address; nothing leaves the namespace) and runs the tests. When neither way works,
// every test that calls VN_E2E_REQUIRE() is skipped with the reason; it never passes.
//
// One Session = one run of the program: a fresh test CA and server certificate, /etc/hosts and
// /etc/ssl/certs/ca-certificates.crt bind-mounted (system CAs plus the test CA; GnuTLS and so
// glib-networking and WebKit read that file), the fake platform on 127.0.0.1:443, a private
// Xvfb (-displayfd) with openbox on it when installed, then `dbus-run-session -- <gnome-keyring
// unlocked> <program> args...` with HOME and the XDG folders in a private temporary folder. The
// destructor (or stop()) ends the program, the keyring and bus daemons, Xvfb and the platform,
// unmounts and removes the folder: nothing is left running (the test process is a child subreaper,
// so daemons that detach come back to it and are ended too).
//
// One Session at a time in a test process (each binds 127.0.0.1:443 and mounts over the same
// files); Sessions one after another are fine (see Options::home to carry a profile over).
//
// VN_E2E_KEEP=1 keeps each run's folder (program stdout/stderr, platform/ with the platform's CA,
// output and requests.jsonl, Xvfb and window-manager logs) and prints its path.
//
// Page tests: the page runs its checks through the page API and POSTs the results as JSON text
// (fetch("https://app.velunor.io/__report", {method: "POST", body: JSON.stringify(r)}): a
// simple request, no preflight) and the test reads them with wait_for_report(). The route
// /__report is scripted by default (200, CORS open); add more with set_routes().
//
// The probe page (pages/__e2e/probe.html, served at kProbePath on every host, whatever the
// test's own static folder) runs a plan of steps made with the functions of `probe` below and
// reports {"tag", "href", "results": {k: {"ok": true, "value"} | {"ok": false, "error"}}}:
//   s.wait_for_report() after Session(options with args {probe_address(origin, tag, steps)}).
//
// Options::start_on_go: the session's bus and keyring come up, then the program waits until the
// test calls go(), so that the test can first reach the same Secret Service (bus_address()).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/child.hpp"
#include "tests/support/fake_platform.hpp"
#include "tests/support/files.hpp"

namespace vn::test::e2e {

using namespace std::chrono_literals;
using Json = nlohmann::json;

// Empty when the tests run inside their private namespace; else why they cannot.
const std::string& unavailable_reason();
inline bool available() { return unavailable_reason().empty(); }

#define VN_E2E_REQUIRE()                                                             \
    do {                                                                             \
        if (!::vn::test::e2e::available())                                           \
            GTEST_SKIP() << "end-to-end: " << ::vn::test::e2e::unavailable_reason(); \
    } while (0)

inline constexpr std::string_view kProbePath = "/__e2e/probe.html";

// Steps of a probe plan.
namespace probe {
// Invokes the command; its answer lands in results[k].
Json call(std::string k, std::string cmd, Json args = Json::object());
Json eval(std::string k, std::string expression);  // results[k]: the value, in the page's scope
Json sleep(int ms);
Json report();                 // posts the results so far (the plan's end posts them too)
Json go(std::string address);  // navigates away; nothing after it runs
// results[k]: every event of that name from here on, as {"keys", "payload"}.
Json listen(std::string k, std::string event);
// results[k]: the "type" of every window message from here on.
Json messages(std::string k);
Json post_message(Json data);  // window.postMessage(data, "*")
// Waits (at most ms) until the JavaScript expression is true; it sees `results`.
Json until(std::string expression, int ms);
}  // namespace probe

// origin + kProbePath + "#" + the plan {"tag", "steps"}, percent-encoded.
std::string probe_address(std::string_view origin, const std::string& tag, const Json& steps);
// The probe page with the plan built in, for a route (the page then runs it at any address).
std::string probe_page(const std::string& tag, const Json& steps);

struct Options {
    std::filesystem::path program;                    // run as it ships
    std::vector<std::string> args;                    // after the program's name
    std::map<std::string, std::string> env;           // added to (or replacing in) the environment
    std::optional<std::filesystem::path> static_dir;  // unscripted GETs served from here
    Json routes = Json::object();                     // initial routes (fake_platform.py's format)
    // Names that resolve to 127.0.0.1 and that the server certificate covers.
    std::vector<std::string> hosts{"app.velunor.io", "www.velunor.io"};
    // Names that resolve to 127.0.0.1 but that the certificate does not cover.
    std::vector<std::string> uncertified_hosts;
    // HOME to use (kept after the run) instead of a fresh one inside dir(): for runs that must
    // find what an earlier run stored.
    std::optional<std::filesystem::path> home;
    bool keyring = true;  // unlock a fresh gnome-keyring login collection
    // The program starts only at go(), inside the already running session bus and keyring.
    bool start_on_go = false;
    // The D-Bus address the program gets instead of the session's own (one where nothing
    // listens: no Secret Service).
    std::optional<std::string> program_bus;
    bool start_platform = true;
    // Run openbox on the display when it is installed, so that maximize, fullscreen, focus and
    // decorations behave as on a desktop (without a window manager they are mere hints).
    bool window_manager = true;
    std::string screen = "1920x1080x24";
};

class Session {
  public:
    explicit Session(Options options);  // throws std::runtime_error when a piece cannot start
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The fake platform's control routes.
    void set_routes(const Json& routes);
    void reset_platform();
    Json requests() const;  // [{"method","path","headers","body"}...]

    // The next POST to `path` not yet returned by an earlier call, its body parsed as JSON
    // (a body that is not JSON comes back as a JSON string); nullopt after the timeout.
    std::optional<Json> wait_for_report(std::chrono::milliseconds timeout = 30s,
                                        std::string_view path = "/__report");

    std::string stdout_text() const;
    std::string stderr_text() const;
    // Waits until the program's standard error holds `needle`.
    bool wait_for_stderr(std::string_view needle, std::chrono::milliseconds timeout = 30s) const;
    bool wait_for_stdout(std::string_view needle, std::chrono::milliseconds timeout = 30s) const;

    // Lets the program start (Options::start_on_go).
    void go();
    // The session bus of the program (waits until the session has come up); throws when it
    // does not.
    std::string bus_address(std::chrono::milliseconds timeout = 20s) const;

    // The program's exit status once it has ended (exit code, or 128 + signal).
    std::optional<int> wait_exit(std::chrono::milliseconds timeout = 30s);
    bool running();

    // Ends everything (idempotent).
    void stop();

    const std::filesystem::path& dir() const { return dir_; }    // private folder of this run
    const std::filesystem::path& home() const { return home_; }  // HOME (XDG dirs below it)
    const std::string& display() const { return display_; }      // ":N"
    const std::filesystem::path& ca_file() const { return ca_; }

  private:
    FakePlatform& platform() const;  // throws when the session runs none
    void start_platform();
    void start_xvfb();
    void start_window_manager();
    void start_program();
    void mount_files();

    Options opt_;
    TempDir tmp_{"vn-e2e"};
    std::filesystem::path dir_, home_, ca_;
    std::string display_;
    std::unique_ptr<FakePlatform> platform_;
    std::optional<Child> xvfb_, wm_, program_;
    std::optional<int> exit_status_;
    std::vector<std::string> mounted_;
    size_t reports_seen_ = 0;
    bool stopped_ = false;
};

// The reports of a session by the value of one of their keys ("tag" for the probe page): the
// next one with a given value, keeping those of other windows that come first for later.
class Reports {
  public:
    Reports(Session& s, std::string key = "tag") : s_(s), key_(std::move(key)) {}
    std::optional<Json> next(const std::string& value, std::chrono::milliseconds timeout = 30s);

  private:
    Session& s_;
    std::string key_;
    std::vector<Json> kept_;
};

}  // namespace vn::test::e2e
