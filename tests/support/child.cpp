/*
 * Starts test processes and makes sure they end. The constructor gathers arguments, environment
 * and output paths, then forks; the child becomes leader of its own process group, redirects its
 * descriptors and execs. wait() polls for the end and stores the result in `reaped_` and `exit_`,
 * which stop() relies on when it signals the whole group. Output goes to files, so it can be read
 * back while the child is still running. run_shell is the simpler way for a command that just has
 * to finish.
 */
#include "tests/support/child.hpp"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "tests/support/files.hpp"

extern char** environ;

namespace vn::test {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

Child::Child(const std::vector<std::string>& argv,
             const std::map<std::string, std::optional<std::string>>& env, Output output)
    : output_(std::move(output)) {
    if (argv.empty()) throw std::runtime_error("Child: no program");
    // Everything the child needs is made before fork: the test may have threads.
    std::map<std::string, std::string> merged;
    for (char** e = environ; *e; ++e) {
        std::string_view kv(*e);
        auto eq = kv.find('=');
        if (eq != std::string_view::npos)
            merged[std::string(kv.substr(0, eq))] = std::string(kv.substr(eq + 1));
    }
    for (const auto& [k, v] : env) {
        if (v) {
            merged[k] = *v;
        } else {
            merged.erase(k);
        }
    }
    std::vector<std::string> env_text;
    for (const auto& [k, v] : merged) env_text.push_back(k + "=" + v);
    std::vector<char*> cenv;
    // These pointers lead into `env_text`, so they are taken once it is complete: a later
    // push_back could move the strings. The same holds for `args` and `cargv`.
    for (auto& e : env_text) cenv.push_back(e.data());
    cenv.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> cargv;
    for (auto& a : args) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    const std::string out = output_.out ? output_.out->string() : "";
    const std::string err = output_.err ? output_.err->string() : "";
    const int keep = output_.keep_fd;

    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (pid_ == 0) {
        // Makes the group id equal to the child's pid, which is what lets stop() reach its
        // descendants through -pid_.
        setpgid(0, 0);
        int null = open("/dev/null", O_RDONLY);
        if (null >= 0) dup2(null, 0);
        const int flags = O_WRONLY | O_CREAT | O_APPEND;
        int out_fd = out.empty() ? -1 : open(out.c_str(), flags, 0600);
        // One path for both streams shares one descriptor.
        int err_fd = err.empty() ? -1 : err == out ? out_fd : open(err.c_str(), flags, 0600);
        if (out_fd >= 0) dup2(out_fd, 1);
        if (err_fd >= 0) dup2(err_fd, 2);
        // Also closes the first copies of the descriptors opened above; their duplicates on 0, 1
        // and 2 remain.
        for (int fd = 3; fd < 1024; ++fd) {
            if (fd != keep) close(fd);
        }
        execvpe(cargv[0], cargv.data(), cenv.data());
        const char* why = std::strerror(errno);
        (void)!write(2, "cannot run ", 11);
        (void)!write(2, cargv[0], std::strlen(cargv[0]));
        (void)!write(2, ": ", 2);
        (void)!write(2, why, std::strlen(why));
        (void)!write(2, "\n", 1);
        // Reached only when exec failed. _exit skips the exit handlers and stdio buffers copied
        // from the test, which would otherwise run or print twice.
        _exit(127);
    }
}

std::optional<int> Child::wait(std::chrono::milliseconds timeout) {
    if (reaped_) return exit_;
    auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int st = 0;
        pid_t r = waitpid(pid_, &st, WNOHANG);
        if (r == pid_) {
            reaped_ = true;
            // A child killed by SIGKILL (9) gives 137.
            exit_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            return exit_;
        }
        // Nothing is left to wait for, so -1 is stored and later calls return it at once.
        if (r < 0 && errno != EINTR) {
            reaped_ = true;
            exit_ = -1;
            return exit_;
        }
        // Tested after waitpid, so a timeout of 0 still looks once.
        if (std::chrono::steady_clock::now() >= until) return std::nullopt;
        std::this_thread::sleep_for(5ms);
    }
}

void Child::stop() {
    if (pid_ <= 0) return;
    if (!reaped_) {
        ::kill(-pid_, SIGTERM);
        if (!wait(5s)) {
            ::kill(-pid_, SIGKILL);
            (void)wait(5s);
        }
    }
    ::kill(-pid_, SIGKILL);
}

std::string Child::out() const { return output_.out ? read_file(*output_.out) : std::string(); }
std::string Child::err() const { return output_.err ? read_file(*output_.err) : std::string(); }

bool Child::wait_for_err(std::string_view needle, std::chrono::milliseconds timeout) const {
    return output_.err && wait_for_text(*output_.err, needle, timeout);
}

ShellRun run_shell(const std::string& command_line) {
    ShellRun run;
    FILE* p = ::popen(command_line.c_str(), "r");
    if (!p) return run;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) run.out.append(buf, n);
    const int st = ::pclose(p);
    run.status = st != -1 && WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return run;
}

std::string shell_quote(std::string_view word) {
    std::string out = "'";
    for (char c : word) {
        // Closes the quotes, adds an escaped quote and opens them again: it's becomes 'it'\''s'.
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

}  // namespace vn::test
