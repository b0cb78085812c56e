// The end-to-end harness (see e2e.hpp for what it sets up and why).
#include "tests/support/e2e/e2e.hpp"

#include <curl/curl.h>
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

#ifndef VN_E2E_SUPPORT_DIR
#error "VN_E2E_SUPPORT_DIR must name tests/support"
#endif

namespace vn::e2e {
namespace fs = std::filesystem;
namespace {

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + p.string());
}

// Runs a command line through sh, gives its exit status and combined output.
std::pair<int, std::string> shell(const std::string& cmd) {
    std::string full = cmd + " 2>&1";
    FILE* f = popen(full.c_str(), "r");
    if (!f) return {-1, std::strerror(errno)};
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    int st = pclose(f);
    return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, out};
}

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

struct Boot {
    std::string reason = "not started";
};

Boot& boot() {
    static Boot b;
    return b;
}

std::string missing_tools() {
    for (const char* tool : {"Xvfb", "dbus-run-session", "python3", "openssl", "ip"}) {
        if (shell(std::string("command -v ") + tool + " >/dev/null").first != 0) {
            return std::string(tool) + " is not installed";
        }
    }
    return {};
}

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
    auto args = own_cmdline();
    for (auto& a : args) {
        if (a.starts_with("--gtest_list_tests")) {
            boot().reason = "listing tests only";
            return;
        }
    }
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
        auto [rc, out] = shell("unshare --net --mount true");
        if (rc == 0)
            how = {"--net", "--mount"};
        else
            why = "as root: " + trimmed(out);
    }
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
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) {
        boot().reason = "cannot find the test binary: " + ec.message();
        return;
    }
    std::vector<std::string> argv{"unshare"};
    argv.insert(argv.end(), how.begin(), how.end());
    argv.push_back("--");
    argv.push_back(self.string());
    argv.insert(argv.end(), args.begin() + (args.empty() ? 0 : 1), args.end());
    std::vector<char*> cargv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    setenv("VN_E2E_INSIDE", "1", 1);
    std::fflush(nullptr);
    execvp("unshare", cargv.data());
    unsetenv("VN_E2E_INSIDE");
    boot().reason = std::string("cannot run unshare: ") + std::strerror(errno);
}

[[maybe_unused]] const bool booted = (enter_namespace(), true);

size_t curl_sink(char* p, size_t s, size_t n, void* ud) {
    static_cast<std::string*>(ud)->append(p, s * n);
    return s * n;
}

pid_t spawn(const std::vector<std::string>& argv, const fs::path& log, bool new_group,
            const std::map<std::string, std::string>& env = {}, int keep_fd = -1) {
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (pid == 0) {
        if (new_group) setpgid(0, 0);
        int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        int null = open("/dev/null", O_RDONLY);
        if (null >= 0) dup2(null, 0);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
        }
        for (int i = 3; i < 1024; ++i) {
            if (i != keep_fd) close(i);
        }
        for (auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
        std::vector<char*> c;
        for (auto& a : argv) c.push_back(const_cast<char*>(a.c_str()));
        c.push_back(nullptr);
        execvp(c[0], c.data());
        std::fprintf(stderr, "cannot run %s: %s\n", c[0], std::strerror(errno));
        _exit(127);
    }
    return pid;
}

// Waits for pid to end within the timeout; gives its status.
std::optional<int> wait_for(pid_t pid, std::chrono::milliseconds timeout) {
    auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int st = 0;
        pid_t r = waitpid(pid, &st, WNOHANG);
        if (r == pid) return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        if (r < 0) return -1;
        if (std::chrono::steady_clock::now() >= until) return std::nullopt;
        std::this_thread::sleep_for(20ms);
    }
}

void end_process(pid_t pid, bool group) {
    if (pid <= 0) return;
    kill(group ? -pid : pid, SIGTERM);
    if (!wait_for(pid, 5s)) {
        kill(group ? -pid : pid, SIGKILL);
        (void)wait_for(pid, 5s);
    }
    if (group) kill(-pid, SIGKILL);  // whatever of the group outlived its leader
}

// Ends every child that came back to this (subreaper) process, except the ones to keep.
void end_strays(const std::vector<pid_t>& keep) {
    for (int round = 0; round < 50; ++round) {
        std::vector<pid_t> found;
        for (auto& e : fs::directory_iterator("/proc")) {
            const std::string name = e.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            std::string stat = read_file(e.path() / "stat");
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
        for (pid_t p : found) waitpid(p, nullptr, WNOHANG);
    }
}

}  // namespace

const std::string& unavailable_reason() { return boot().reason; }

TempHome::TempHome() {
    char tmpl[] = "/tmp/vn-e2e-home-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempHome::~TempHome() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

Session::Session(Options options) : opt_(std::move(options)) {
    if (!available())
        throw std::runtime_error("end-to-end namespace unavailable: " + unavailable_reason());
    char tmpl[] = "/tmp/vn-e2e-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
    home_ = opt_.home ? *opt_.home : dir_ / "home";
    for (auto p : {home_ / ".local/share", home_ / ".config", home_ / ".cache", dir_ / "run"}) {
        fs::create_directories(p);
    }
    chmod((dir_ / "run").c_str(), 0700);
    try {
        mount_files();
        if (opt_.start_platform) start_platform();
        start_xvfb();
        if (opt_.window_manager) start_window_manager();
        start_program();
    } catch (...) {
        stop();
        throw;
    }
}

Session::~Session() { stop(); }

void Session::mount_files() {
    std::string hosts_arg;
    for (auto& h : opt_.hosts) hosts_arg += " '" + h + "'";
    auto [rc, out] = shell("bash '" VN_E2E_SUPPORT_DIR "/make-test-ca.sh' '" +
                           (dir_ / "ca").string() + "'" + hosts_arg + " localhost 127.0.0.1");
    if (rc != 0) throw std::runtime_error("make-test-ca.sh failed: " + out);
    ca_ = dir_ / "ca" / "ca.pem";

    std::string hosts = "127.0.0.1 localhost";
    for (auto& h : opt_.hosts) hosts += " " + h;
    for (auto& h : opt_.uncertified_hosts) hosts += " " + h;
    hosts += "\n::1 localhost ip6-localhost\n";
    write_file(dir_ / "hosts", hosts);
    const fs::path bundle_target = "/etc/ssl/certs/ca-certificates.crt";
    write_file(dir_ / "ca-bundle.crt", read_file(bundle_target) + "\n" + read_file(ca_));

    for (auto [src, dst] : {std::pair{dir_ / "hosts", fs::path("/etc/hosts")},
                            std::pair{dir_ / "ca-bundle.crt", bundle_target}}) {
        if (mount(src.c_str(), dst.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            throw std::runtime_error("cannot bind-mount " + dst.string() + ": " +
                                     std::strerror(errno));
        }
        mounted_.push_back(dst.string());
    }
}

void Session::start_platform() {
    Json routes = opt_.routes;
    if (!routes.contains("/__report")) {
        routes["/__report"] = Json::array(
            {{{"status", 200}, {"headers", {{"Access-Control-Allow-Origin", "*"}}}, {"body", ""}}});
    }
    write_file(dir_ / "routes.json", routes.dump());
    std::vector<std::string> argv{"python3",      VN_E2E_SUPPORT_DIR "/fake_platform.py",
                                  "--host",       "127.0.0.1",
                                  "--port",       "443",
                                  "--cert",       (dir_ / "ca" / "server.pem").string(),
                                  "--key",        (dir_ / "ca" / "server.key").string(),
                                  "--ready-file", (dir_ / "platform.ready").string(),
                                  "--log",        (dir_ / "requests.jsonl").string(),
                                  "--routes",     (dir_ / "routes.json").string()};
    if (opt_.static_dir) {
        argv.push_back("--static");
        argv.push_back(opt_.static_dir->string());
    }
    platform_pid_ = spawn(argv, dir_ / "platform.log", false);
    auto until = std::chrono::steady_clock::now() + 15s;
    while (!fs::exists(dir_ / "platform.ready")) {
        if (wait_for(platform_pid_, 0ms)) {
            platform_pid_ = -1;
            throw std::runtime_error("the fake platform did not start: " +
                                     read_file(dir_ / "platform.log"));
        }
        if (std::chrono::steady_clock::now() > until)
            throw std::runtime_error("the fake platform did not start in time");
        std::this_thread::sleep_for(20ms);
    }
}

void Session::start_xvfb() {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    xvfb_pid_ = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", opt_.screen,
                       "-nolisten", "tcp", "-noreset"},
                      dir_ / "xvfb.log", true, {}, fds[1]);
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    auto until = std::chrono::steady_clock::now() + 15s;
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
    if (shell("command -v openbox >/dev/null").first != 0) return;
    wm_pid_ = spawn({"openbox", "--sm-disable"}, dir_ / "wm.log", true,
                    {{"DISPLAY", display_},
                     {"HOME", home_.string()},
                     {"XDG_CONFIG_HOME", (home_ / ".config").string()}});
    // Ready once it has claimed the root window.
    auto until = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < until) {
        auto [rc, out] = shell("DISPLAY=" + display_ + " xprop -root _NET_SUPPORTING_WM_CHECK");
        if (rc == 0 && out.find("window id") != std::string::npos) return;
        if (rc != 0 && shell("command -v xprop >/dev/null").first != 0) {
            std::this_thread::sleep_for(500ms);
            return;
        }
        std::this_thread::sleep_for(50ms);
    }
}

void Session::start_program() {
    std::map<std::string, std::string> env{
        {"DISPLAY", display_},
        {"HOME", home_.string()},
        {"XDG_DATA_HOME", (home_ / ".local/share").string()},
        {"XDG_CONFIG_HOME", (home_ / ".config").string()},
        {"XDG_CACHE_HOME", (home_ / ".cache").string()},
        {"XDG_RUNTIME_DIR", (dir_ / "run").string()},
        {"VN_E2E_KEYRING", opt_.keyring ? "1" : "0"},
        {"NO_AT_BRIDGE", "1"},
    };
    unsetenv("WAYLAND_DISPLAY");
    for (auto& [k, v] : opt_.env) env[k] = v;
    // The keyring needs a password line on stdin to create an unlocked login collection.
    const std::string script =
        "if [ \"$VN_E2E_KEYRING\" = 1 ]; then "
        "eval \"$(printf '\\n' | gnome-keyring-daemon --unlock --components=secrets)\"; "
        "export GNOME_KEYRING_CONTROL SSH_AUTH_SOCK; fi; "
        "exec \"$@\" >\"$VN_E2E_STDOUT\" 2>\"$VN_E2E_STDERR\"";
    env["VN_E2E_STDOUT"] = (dir_ / "stdout.txt").string();
    env["VN_E2E_STDERR"] = (dir_ / "stderr.txt").string();
    std::vector<std::string> argv{"dbus-run-session",   "--", "sh", "-c", script, "sh",
                                  opt_.program.string()};
    argv.insert(argv.end(), opt_.args.begin(), opt_.args.end());
    program_pid_ = spawn(argv, dir_ / "session.log", true, env);
}

Json Session::control(const std::string& method, const std::string& path,
                      const std::string& body) const {
    CURL* c = curl_easy_init();
    if (!c) throw std::runtime_error("curl_easy_init failed");
    std::string out;
    std::string url = "https://127.0.0.1:443" + path;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_CAINFO, ca_.c_str());
    curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(c, CURLOPT_TIMEOUT, 10L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, curl_sink);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &out);
    if (method == "POST") {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    }
    CURLcode rc = curl_easy_perform(c);
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(c);
    if (rc != CURLE_OK || status != 200) {
        throw std::runtime_error("fake platform " + path + ": " + curl_easy_strerror(rc) + " " +
                                 std::to_string(status));
    }
    return out.empty() ? Json() : Json::parse(out, nullptr, false);
}

void Session::set_routes(const Json& routes) { control("POST", "/__fake/routes", routes.dump()); }
void Session::reset_platform() {
    control("POST", "/__fake/reset", "");
    reports_seen_ = 0;
}
Json Session::requests() const { return control("GET", "/__fake/requests", ""); }

std::optional<Json> Session::wait_for_report(std::chrono::milliseconds timeout,
                                             std::string_view path) {
    auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        Json all = requests();
        size_t seen = 0;
        for (auto& r : all) {
            std::string p = r.value("path", "");
            p = p.substr(0, p.find('?'));
            if (r.value("method", "") != "POST" || p != path) continue;
            if (seen++ < reports_seen_) continue;
            ++reports_seen_;
            std::string body = r.value("body", "");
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

namespace {
bool wait_text(const fs::path& file, std::string_view needle, std::chrono::milliseconds timeout) {
    auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (read_file(file).find(needle) != std::string::npos) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(50ms);
    }
}
}  // namespace

bool Session::wait_for_stderr(std::string_view needle, std::chrono::milliseconds timeout) const {
    return wait_text(dir_ / "stderr.txt", needle, timeout);
}
bool Session::wait_for_stdout(std::string_view needle, std::chrono::milliseconds timeout) const {
    return wait_text(dir_ / "stdout.txt", needle, timeout);
}

std::optional<int> Session::wait_exit(std::chrono::milliseconds timeout) {
    if (exit_status_) return exit_status_;
    if (program_pid_ <= 0) return std::nullopt;
    // dbus-run-session passes on the program's exit status.
    exit_status_ = wait_for(program_pid_, timeout);
    return exit_status_;
}

bool Session::running() { return program_pid_ > 0 && !wait_exit(0ms); }

void Session::stop() {
    if (stopped_) return;
    stopped_ = true;
    if (program_pid_ > 0 && !exit_status_) {
        end_process(program_pid_, true);
    } else if (program_pid_ > 0) {
        kill(-program_pid_, SIGKILL);
    }
    end_strays({platform_pid_, xvfb_pid_, wm_pid_});
    end_process(wm_pid_, true);
    end_process(xvfb_pid_, true);
    end_process(platform_pid_, false);
    end_strays({});
    for (auto it = mounted_.rbegin(); it != mounted_.rend(); ++it) umount2(it->c_str(), MNT_DETACH);
    mounted_.clear();
    if (const char* keep = std::getenv("VN_E2E_KEEP"); keep && std::string(keep) == "1") {
        std::fprintf(stderr, "[e2e] kept %s\n", dir_.c_str());
    } else if (!dir_.empty()) {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
}

}  // namespace vn::e2e
