// The end-to-end harness (see e2e.hpp for what it sets up and why).
#include "tests/support/e2e/e2e.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace vn::test::e2e {
namespace fs = std::filesystem;
namespace {

// Runs a command line through sh, gives its exit status and combined output.
std::pair<int, std::string> shell(const std::string& cmd) {
    auto run = run_shell(cmd + " 2>&1");
    return {run.status, run.out};
}

// The kernel ends each argument with a NUL, so the bytes a, NUL, NUL, b, NUL give "a", "" and "b".
// Empty arguments survive, which matters because the list is passed on to the re-executed binary.
std::vector<std::string> own_cmdline() {
    std::string raw = read_file("/proc/self/cmdline");
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\0') {
            out.push_back(raw.substr(start, i - start));
            start = i + 1;
        }
    }
    return out;
}

std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

// An empty reason means the harness can be used; any other text says why it cannot.
struct Boot {
    std::string reason = "not started";
};

// A local static is built on first use, so it is ready even though enter_namespace already writes
// to it during static initialisation.
Boot& boot() {
    static Boot b;
    return b;
}

// Returns the first tool not found, or an empty string when all are there, which doubles as the
// "available" value of the boot reason.
std::string missing_tools() {
    for (const char* tool : {"Xvfb", "dbus-run-session", "python3", "openssl", "ip"}) {
        if (shell(std::string("command -v ") + tool + " >/dev/null").first != 0) {
            return std::string(tool) + " is not installed";
        }
    }
    return {};
}

// Runs in the re-executed process. A new network namespace starts with even its loopback interface
// down, so the interfaces are brought up one after the other; the first command that fails becomes
// the reason and ends the setup.
void set_up_inside() {
    // Daemons that detach (the keyring) come back to us, so stop() can end them.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    for (const char* cmd :
         {"ip link set lo up",
          // the resolver wants one non-loopback address; nothing can leave this namespace
          "ip link add v0 type veth peer name v1", "ip addr add 192.0.2.1/32 dev v0",
          "ip link set v0 up", "ip link set v1 up"}) {
        auto [rc, out] = shell(cmd);
        if (rc != 0) {
            boot().reason =
                std::string("cannot set up the private network (") + cmd + "): " + trimmed(out);
            return;
        }
    }
    boot().reason = missing_tools();
}

// Re-executes this test binary in a private network and mount namespace.
void enter_namespace() {
    // Each path that returns from here has set the boot reason. The successful path in the outer
    // process does not return at all, because exec replaces it.
    auto args = own_cmdline();
    for (auto& a : args) {
        if (a.starts_with("--gtest_list_tests")) {
            boot().reason = "listing tests only";
            return;
        }
    }
    // Marks the second run. Without it the new process would re-execute itself again and again.
    const char* inside = std::getenv("VN_E2E_INSIDE");
    if (inside && std::string(inside) == "1") {
        set_up_inside();
        return;
    }
    if (auto m = missing_tools(); !m.empty()) {
        boot().reason = m;
        return;
    }
    std::vector<std::string> how;
    std::string why;
    if (geteuid() == 0) {
        // Tried with `true` first because the real exec below cannot be undone: if unshare were
        // refused only then, the test run would be over instead of going on with a reason.
        auto [rc, out] = shell("unshare --net --mount true");
        if (rc == 0)
            how = {"--net", "--mount"};
        else
            why = "as root: " + trimmed(out);
    }
    // Also tried when root was refused the plain way, as can happen in a container. `why` then
    // collects both messages.
    if (how.empty()) {
        auto [rc, out] = shell("unshare --user --map-root-user --net --mount true");
        if (rc == 0)
            how = {"--user", "--map-root-user", "--net", "--mount"};
        else
            why += (why.empty() ? "" : "; ") + std::string("user namespace: ") + trimmed(out);
    }
    if (how.empty()) {
        boot().reason = "no private network namespace can be made here (" + why + ")";
        return;
    }
    std::error_code ec;
    // Gives the binary's real path even if it was started by a relative name or through PATH. It
    // has to be resolved now, since after the exec /proc/self/exe would name unshare.
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) {
        boot().reason = "cannot find the test binary: " + ec.message();
        return;
    }
    std::vector<std::string> argv{"unshare"};
    argv.insert(argv.end(), how.begin(), how.end());
    argv.push_back("--");
    argv.push_back(self.string());
    // Leaves out the old argv[0], which the resolved path replaces, and passes on the rest, so
    // options such as a test filter still apply in the second run.
    argv.insert(argv.end(), args.begin() + (args.empty() ? 0 : 1), args.end());
    std::vector<char*> cargv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    // Set before the exec so that the new process inherits it, and taken back below if the exec
    // fails.
    setenv("VN_E2E_INSIDE", "1", 1);
    // Exec throws away whatever is still in the stdio buffers, so they are written out first.
    std::fflush(nullptr);
    execvp("unshare", cargv.data());
    unsetenv("VN_E2E_INSIDE");
    boot().reason = std::string("cannot run unshare: ") + std::strerror(errno);
}

// Runs enter_namespace as part of static initialisation, ahead of main; the comma expression then
// yields true just to have a value to store.
[[maybe_unused]] const bool booted = (enter_namespace(), true);

// A child that was not started gives -1, which matches no real process in the list to keep.
pid_t pid_of(const std::optional<Child>& c) { return c ? c->pid() : -1; }

// Ends every child that came back to this (subreaper) process, except the ones to keep.
void end_strays(const std::vector<pid_t>& keep) {
    // Scans repeatedly because ending one process can hand its own children to this one, and they
    // show up only in the next round. The first ten rounds, about half a second of pauses, ask
    // with SIGTERM; later ones use SIGKILL. The loop gives up after 50 rounds.
    for (int round = 0; round < 50; ++round) {
        std::vector<pid_t> found;
        for (auto& e : fs::directory_iterator("/proc")) {
            const std::string name = e.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            std::string stat = read_file(e.path() / "stat");
            // The process name stands in parentheses and may itself hold spaces or parentheses, so
            // the search starts from the end. In "42 (a) b) S 7" the last one is followed by state
            // S and parent 7; the offset of 2 skips it and the space.
            auto close_paren = stat.rfind(')');
            if (close_paren == std::string::npos) continue;
            std::istringstream rest(stat.substr(close_paren + 2));
            char state;
            pid_t ppid;
            rest >> state >> ppid;
            pid_t pid = std::stoi(name);
            if (ppid == getpid() && std::find(keep.begin(), keep.end(), pid) == keep.end()) {
                found.push_back(pid);
            }
        }
        if (found.empty()) return;
        for (pid_t p : found) kill(p, round < 10 ? SIGTERM : SIGKILL);
        std::this_thread::sleep_for(50ms);
        // An ended child keeps its /proc entry until it is waited for, so without this it would be
        // found again in each round. WNOHANG passes over those still shutting down.
        for (pid_t p : found) waitpid(p, nullptr, WNOHANG);
    }
}

}  // namespace

const std::string& unavailable_reason() { return boot().reason; }

namespace probe {
// The functions here each build one step as a JSON object. They have no effect until a list of
// steps is packed into a plan by probe_address or probe_page.
Json call(std::string k, std::string cmd, Json args) {
    return {{"k", std::move(k)}, {"cmd", std::move(cmd)}, {"args", std::move(args)}};
}
Json eval(std::string k, std::string expression) {
    return {{"k", std::move(k)}, {"eval", std::move(expression)}};
}
Json sleep(int ms) { return {{"sleep", ms}}; }
Json report() { return {{"report", true}}; }
Json go(std::string address) { return {{"go", std::move(address)}}; }
Json listen(std::string k, std::string event) {
    return {{"k", std::move(k)}, {"listen", std::move(event)}};
}
Json messages(std::string k) { return {{"k", std::move(k)}, {"messages", true}}; }
Json post_message(Json data) { return {{"post", std::move(data)}}; }
Json until(std::string expression, int ms) {
    return {{"until", std::move(expression)}, {"ms", ms}};
}
}  // namespace probe

namespace {
std::string percent_encode(std::string_view s) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // The unsigned type matters: isalnum is undefined for negative values, and the shift below
    // must give an index from 0 to 15. The byte 0x7B, an opening brace, becomes %7B, and a
    // two-byte UTF-8 character becomes two such groups.
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}
}  // namespace

std::string probe_address(std::string_view origin, const std::string& tag, const Json& steps) {
    Json plan{{"tag", tag}, {"steps", steps}};
    // The plan travels in the fragment, which a browser does not send to the server, so the
    // request is still for the plain probe path.
    return std::string(origin) + std::string(kProbePath) + "#" + percent_encode(plan.dump());
}

std::string probe_page(const std::string& tag, const Json& steps) {
    Json plan{{"tag", tag}, {"steps", steps}};
    // The plan comes before the page's own text, so it is defined by the time the scripts there
    // run. The leading slash of the path is cut off because joining an absolute path would discard
    // the pages directory.
    return "<script>window.VN_DEFAULT_PLAN=" + plan.dump() + "</script>" +
           read_file(fs::path(VN_E2E_PAGES) / std::string(kProbePath).substr(1));
}

// Looks among the reports set aside earlier, oldest first, and only then waits for new ones. If
// "a" and then "b" arrive while "b" is asked for, "a" is kept and a later call for it returns at
// once. With a timeout of 0 only the kept reports are considered.
std::optional<Json> Reports::next(const std::string& value, std::chrono::milliseconds timeout) {
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
        if (it->value(key_, "") == value) {
            // Copied out first, since erasing the element ends the iterator's validity.
            Json r = *it;
            kept_.erase(it);
            return r;
        }
    }
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Rounding to whole milliseconds can leave 0, and the deadline may pass between the two
        // clock readings, so at least 1 ms is given.
        auto r = s_.wait_for_report(std::max(left, 1ms));
        if (!r) break;
        if (r->is_object() && r->value(key_, "") == value) return r;
        kept_.push_back(*r);
    }
    return std::nullopt;
}

Session::Session(Options options) : opt_(std::move(options)) {
    if (!available())
        throw std::runtime_error("end-to-end namespace unavailable: " + unavailable_reason());
    dir_ = tmp_.path();
    home_ = opt_.home ? *opt_.home : dir_ / "home";
    for (auto p : {home_ / ".local/share", home_ / ".config", home_ / ".cache", dir_ / "run"}) {
        fs::create_directories(p);
    }
    // A runtime directory is expected to be accessible to its owner only.
    chmod((dir_ / "run").c_str(), 0700);
    try {
        // The order matters: the mounted hosts file and CA bundle have to be in place before the
        // program starts, and the window manager and the program both need the display number that
        // start_xvfb finds out.
        mount_files();
        if (opt_.start_platform) start_platform();
        start_xvfb();
        if (opt_.window_manager) start_window_manager();
        start_program();
    } catch (...) {
        // The destructor does not run for an object whose constructor threw, so processes already
        // started and files already mounted are undone here.
        stop();
        throw;
    }
}

Session::~Session() { stop(); }

void Session::mount_files() {
    // The platform's CA, made before its server starts: the program trusts it even without one.
    std::vector<std::string> cert_hosts = opt_.hosts;
    cert_hosts.insert(cert_hosts.end(), {"localhost", "127.0.0.1"});
    make_test_ca(dir_ / "platform", cert_hosts);
    ca_ = dir_ / "platform" / "ca.pem";

    std::string hosts = "127.0.0.1 localhost";
    for (auto& h : opt_.hosts) hosts += " " + h;
    // These names resolve to the same address but are not passed to make_test_ca, so they are
    // absent from the list of hosts the certificate is made for.
    for (auto& h : opt_.uncertified_hosts) hosts += " " + h;
    hosts += "\n::1 localhost ip6-localhost\n";
    write_file(dir_ / "hosts", hosts);
    const fs::path bundle_target = "/etc/ssl/certs/ca-certificates.crt";
    // The system's bundle is read before the mount below hides it, so the program keeps the usual
    // authorities and gains the test one.
    write_file(dir_ / "ca-bundle.crt", read_file(bundle_target) + "\n" + read_file(ca_));

    for (auto [src, dst] : {std::pair{dir_ / "hosts", fs::path("/etc/hosts")},
                            std::pair{dir_ / "ca-bundle.crt", bundle_target}}) {
        // The bind mounts cover the two files only inside the private mount namespace; the files
        // of the machine itself are not changed.
        if (mount(src.c_str(), dst.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            throw std::runtime_error("cannot bind-mount " + dst.string() + ": " +
                                     std::strerror(errno));
        }
        // Noted one by one after each success, so if the second mount fails, stop() undoes just
        // the first.
        mounted_.push_back(dst.string());
    }
}

void Session::start_platform() {
    FakePlatformOptions o;
    // The default https port, so test addresses need no port number. Binding it takes the root
    // rights held inside the namespace.
    o.port = 443;
    o.routes = opt_.routes;
    o.dir = dir_ / "platform";
    // A plain empty 200 for reports, unless the test brings its own route. The header lets pages
    // from other origins read the answer.
    if (!o.routes.contains("/__report")) {
        o.routes["/__report"] = Json::array(
            {{{"status", 200}, {"headers", {{"Access-Control-Allow-Origin", "*"}}}, {"body", ""}}});
    }
    if (opt_.static_dir) o.static_dirs.push_back(*opt_.static_dir);
    o.static_dirs.push_back(VN_E2E_PAGES);  // the probe page
    platform_ = std::make_unique<FakePlatform>(std::move(o));
}

// With -displayfd the server picks a free display itself and writes its number, followed by a
// newline, to the pipe once it is ready. That avoids both a fixed number and a guess at the
// start-up time.
void Session::start_xvfb() {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    const fs::path log = dir_ / "xvfb.log";
    xvfb_.emplace(std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen",
                                           "0", opt_.screen, "-nolisten", "tcp", "-noreset"},
                  std::map<std::string, std::optional<std::string>>{},
                  Child::Output{.out = log, .err = log, .keep_fd = fds[1]});
    // With this end closed, the server holds the write side, so if it dies the read below sees end
    // of file instead of waiting out the 15 seconds.
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    auto until = std::chrono::steady_clock::now() + 15s;
    // The number may come in pieces, so reading goes on until the newline. "99" and a newline give
    // the display ":99".
    while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until) {
        if (poll(&p, 1, 100) > 0) {
            char buf[32];
            ssize_t n = read(fds[0], buf, sizeof buf);
            if (n <= 0) break;
            number.append(buf, static_cast<size_t>(n));
        }
    }
    close(fds[0]);
    number = trimmed(number);
    if (number.empty())
        throw std::runtime_error("Xvfb did not start: " + read_file(dir_ / "xvfb.log"));
    display_ = ":" + number;
}

void Session::start_window_manager() {
    // The window manager is optional: without openbox the session goes on and wm_ stays empty.
    if (shell("command -v openbox >/dev/null").first != 0) return;
    const fs::path log = dir_ / "wm.log";
    wm_.emplace(std::vector<std::string>{"openbox", "--sm-disable"},
                std::map<std::string, std::optional<std::string>>{
                    {"DISPLAY", display_},
                    {"HOME", home_.string()},
                    {"XDG_CONFIG_HOME", (home_ / ".config").string()}},
                Child::Output{.out = log, .err = log});
    // Ready once it has claimed the root window.
    auto until = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < until) {
        auto [rc, out] = shell("DISPLAY=" + display_ + " xprop -root _NET_SUPPORTING_WM_CHECK");
        if (rc == 0 && out.find("window id") != std::string::npos) return;
        // Without xprop readiness cannot be asked for, so a fixed pause has to do. If xprop is
        // there but the property does not appear within 10 seconds, the session goes on without an
        // error.
        if (rc != 0 && shell("command -v xprop >/dev/null").first != 0) {
            std::this_thread::sleep_for(500ms);
            return;
        }
        std::this_thread::sleep_for(50ms);
    }
}

void Session::start_program() {
    std::map<std::string, std::optional<std::string>> env{
        {"DISPLAY", display_},
        {"HOME", home_.string()},
        {"XDG_DATA_HOME", (home_ / ".local/share").string()},
        {"XDG_CONFIG_HOME", (home_ / ".config").string()},
        {"XDG_CACHE_HOME", (home_ / ".cache").string()},
        {"XDG_RUNTIME_DIR", (dir_ / "run").string()},
        {"VN_E2E_KEYRING", opt_.keyring ? "1" : "0"},
        {"NO_AT_BRIDGE", "1"},
        {"WAYLAND_DISPLAY", std::nullopt},
    };
    // Applied after the defaults, so a test can replace or unset any of those above. The variables
    // set further down are written later and win over the test's.
    for (auto& [k, v] : opt_.env) env[k] = v;
    // The keyring needs a password line on stdin to create an unlocked login collection. The
    // bus address is published (written aside, then renamed) before the wait for go.
    const std::string script =
        "if [ \"$VN_E2E_KEYRING\" = 1 ]; then "
        "eval \"$(printf '\\n' | gnome-keyring-daemon --unlock --components=secrets)\"; "
        "export GNOME_KEYRING_CONTROL SSH_AUTH_SOCK; fi; "
        "printf '%s\\n' \"$DBUS_SESSION_BUS_ADDRESS\" > \"$VN_E2E_BUS_FILE.tmp\"; "
        "mv \"$VN_E2E_BUS_FILE.tmp\" \"$VN_E2E_BUS_FILE\"; "
        "if [ -n \"$VN_E2E_GO_FILE\" ]; then "
        "while [ ! -e \"$VN_E2E_GO_FILE\" ]; do sleep 0.02; done; fi; "
        "if [ -n \"$VN_E2E_PROGRAM_BUS\" ]; then "
        "DBUS_SESSION_BUS_ADDRESS=$VN_E2E_PROGRAM_BUS; export DBUS_SESSION_BUS_ADDRESS; fi; "
        "exec \"$@\" >\"$VN_E2E_STDOUT\" 2>\"$VN_E2E_STDERR\"";
    env["VN_E2E_STDOUT"] = (dir_ / "stdout.txt").string();
    env["VN_E2E_STDERR"] = (dir_ / "stderr.txt").string();
    env["VN_E2E_BUS_FILE"] = (dir_ / "bus").string();
    // An empty value makes the script skip its wait, so the program starts straight away.
    env["VN_E2E_GO_FILE"] = opt_.start_on_go ? (dir_ / "go").string() : "";
    // The script switches to this bus only just before it starts the program. The keyring and the
    // published address therefore still belong to the session's own bus.
    env["VN_E2E_PROGRAM_BUS"] = opt_.program_bus.value_or("");
    // The "sh" after the script becomes its $0, so the program and its arguments arrive as "$@"
    // and need no quoting. The script ends in exec, so the program takes over the shell's process
    // and its exit status is the one reported.
    std::vector<std::string> argv{"dbus-run-session",   "--", "sh", "-c", script, "sh",
                                  opt_.program.string()};
    argv.insert(argv.end(), opt_.args.begin(), opt_.args.end());
    const fs::path log = dir_ / "session.log";
    program_.emplace(argv, env, Child::Output{.out = log, .err = log});
}

FakePlatform& Session::platform() const {
    if (!platform_) throw std::runtime_error("this session runs no fake platform");
    return *platform_;
}

void Session::set_routes(const Json& routes) { platform().set_routes(routes); }
void Session::reset_platform() {
    platform().reset();
    // The platform's request list starts over, so the count must too; an old count would skip the
    // first new reports.
    reports_seen_ = 0;
}
Json Session::requests() const { return platform().requests(); }

std::optional<Json> Session::wait_for_report(std::chrono::milliseconds timeout,
                                             std::string_view path) {
    auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Each pass fetches the whole list again and skips as many matching POSTs as were already
        // returned. With two seen, the third is the next result. A session without a fake platform
        // throws here.
        Json all = requests();
        size_t seen = 0;
        for (auto& r : all) {
            std::string p = r.value("path", "");
            // Cuts off a query string; without a question mark the whole path is kept.
            p = p.substr(0, p.find('?'));
            if (r.value("method", "") != "POST" || p != path) continue;
            if (seen++ < reports_seen_) continue;
            ++reports_seen_;
            std::string body = r.value("body", "");
            // Parses without throwing. A body that is not JSON is handed back as a JSON string, so
            // the caller still sees what was sent.
            Json j = Json::parse(body, nullptr, false);
            return j.is_discarded() ? Json(body) : j;
        }
        if (std::chrono::steady_clock::now() >= until) return std::nullopt;
        if (!running()) {
            // one last look: the report may have arrived just before the end
            timeout = 0ms;
            until = std::chrono::steady_clock::now();
        }
        std::this_thread::sleep_for(100ms);
    }
}

std::string Session::stdout_text() const { return read_file(dir_ / "stdout.txt"); }
std::string Session::stderr_text() const { return read_file(dir_ / "stderr.txt"); }

bool Session::wait_for_stderr(std::string_view needle, std::chrono::milliseconds timeout) const {
    return wait_for_text(dir_ / "stderr.txt", needle, timeout);
}
bool Session::wait_for_stdout(std::string_view needle, std::chrono::milliseconds timeout) const {
    return wait_for_text(dir_ / "stdout.txt", needle, timeout);
}

// Releases a program started with start_on_go, whose script waits for this file to exist; the
// content does not matter.
void Session::go() { write_file(dir_ / "go", "go\n"); }

std::string Session::bus_address(std::chrono::milliseconds timeout) const {
    auto until = std::chrono::steady_clock::now() + timeout;
    // The script renames the finished file into place, so once it exists the address in it is
    // complete.
    while (!fs::exists(dir_ / "bus")) {
        if (std::chrono::steady_clock::now() > until)
            throw std::runtime_error("the session bus did not come up: " +
                                     read_file(dir_ / "session.log"));
        std::this_thread::sleep_for(20ms);
    }
    return trimmed(read_file(dir_ / "bus"));
}

std::optional<int> Session::wait_exit(std::chrono::milliseconds timeout) {
    if (exit_status_) return exit_status_;
    if (!program_) return std::nullopt;
    // dbus-run-session passes on the program's exit status.
    exit_status_ = program_->wait(timeout);
    return exit_status_;
}

bool Session::running() { return program_ && !wait_exit(0ms); }

// The program goes first, while its display and window manager are still there. The flag makes a
// second call, such as the one from the destructor, do nothing.
void Session::stop() {
    if (stopped_) return;
    stopped_ = true;
    if (program_) program_->stop();
    platform_.reset();
    // The X server and the window manager are children of this process as well, so without the
    // list this sweep would end them too. They are shut down next, the window manager before the
    // display it uses, and a last sweep takes whatever is left.
    end_strays({pid_of(xvfb_), pid_of(wm_)});
    wm_.reset();
    xvfb_.reset();
    end_strays({});
    // Undone in reverse order. MNT_DETACH lets the unmount succeed even if some process still has
    // the file open.
    for (auto it = mounted_.rbegin(); it != mounted_.rend(); ++it) umount2(it->c_str(), MNT_DETACH);
    mounted_.clear();
    // Setting the variable to 1 leaves the directory with its logs in place and prints where it
    // is.
    if (const char* keep = std::getenv("VN_E2E_KEEP"); keep && std::string(keep) == "1") {
        tmp_.keep();
        std::fprintf(stderr, "[e2e] kept %s\n", dir_.c_str());
    }
}

}  // namespace vn::test::e2e
