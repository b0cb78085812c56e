/*
 * Turns a Command into one posix_spawnp call, then waits for the child, hands the wait to a
 * detached thread, or trades data with the child until its outputs close. Redirections are first
 * collected as file actions, which the child carries out in the order they were added; spawn
 * appends its own last action and starts the program. The pid it gives is then passed to
 * wait_code, which collects the child and turns its status into one number. System failures come
 * back as errno text in the unexpected value.
 */
#include "platform/os/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/os/fd.hpp"

extern char** environ;

namespace vn::os {
namespace {

// The text is copied at once because strerror may reuse its buffer on a later call.
std::string errno_text(int err) { return std::strerror(err); }

// A posix_spawn object, made and destroyed with its own pair of calls.
template <class T, int (*Init)(T*), int (*Destroy)(T*)>
class SpawnObject {
  public:
    SpawnObject() { Init(&obj_); }
    ~SpawnObject() { Destroy(&obj_); }
    // A copy would hold the same inner pointers, and both destructors would then release them.
    SpawnObject(const SpawnObject&) = delete;
    SpawnObject& operator=(const SpawnObject&) = delete;
    T* get() { return &obj_; }

  private:
    T obj_;
};

using FileActions = SpawnObject<posix_spawn_file_actions_t, posix_spawn_file_actions_init,
                                posix_spawn_file_actions_destroy>;

// The child starts with no blocked signals and default dispositions, whatever the calling
// thread (an event loop or a worker pool) has set up for itself.
class SpawnAttr
    : public SpawnObject<posix_spawnattr_t, posix_spawnattr_init, posix_spawnattr_destroy> {
  public:
    SpawnAttr() {
        sigset_t none, defaults;
        sigemptyset(&none);
        sigemptyset(&defaults);
        // A signal that is ignored stays ignored across exec, so a parent that ignores SIGPIPE or
        // SIGCHLD would pass that on unless they are listed here.
        sigaddset(&defaults, SIGPIPE);
        sigaddset(&defaults, SIGCHLD);
        posix_spawnattr_setsigmask(get(), &none);
        posix_spawnattr_setsigdefault(get(), &defaults);
        // The mask and the default set stored above count only when their flags are set.
        posix_spawnattr_setflags(get(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
};

// Adds the action for one stream; inherit adds none, so the child keeps our descriptor. Merge
// duplicates whatever the child's descriptor 1 is at that moment, so standard output must be set
// up first: with out null and err merge, both end at the null device. Nobody reads a pipe on this
// path, so pipe is handled like null.
void apply_stdio(FileActions& fa, int target, Stdio how) {
    if (how == Stdio::merge) {
        posix_spawn_file_actions_adddup2(fa.get(), 1, target);
    } else if (how == Stdio::null || how == Stdio::pipe) {
        posix_spawn_file_actions_addopen(fa.get(), target, "/dev/null",
                                         target == 0 ? O_RDONLY : O_WRONLY, 0);
    }
}

// Call this once all other actions are in `fa`: the close of descriptors from 3 up has to run
// last, since earlier dup2 actions still need their sources open.
std::expected<pid_t, std::string> spawn(const Command& cmd, FileActions& fa) {
    // Nothing of ours (sockets, web-view pipes) leaks into the child.
    posix_spawn_file_actions_addclosefrom_np(fa.get(), 3);
    const std::string& name = cmd.argv0.empty() ? cmd.program : cmd.argv0;
    std::vector<char*> argv;
    // Two extra slots hold argv[0] and the closing null pointer. The entries point into the
    // strings of `cmd`, which must stay unchanged until posix_spawnp returns.
    argv.reserve(cmd.args.size() + 2);
    argv.push_back(const_cast<char*>(name.c_str()));
    for (const auto& a : cmd.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    SpawnAttr attr;
    pid_t pid = -1;
    // The lookup uses `program` even when argv0 gives the child another name. The error is the
    // return value, not errno.
    int rc = ::posix_spawnp(&pid, cmd.program.c_str(), fa.get(), attr.get(), argv.data(), environ);
    if (rc != 0) return std::unexpected(errno_text(rc));
    return pid;
}

// Blocks until the child ends and collects it. Use it once per pid, because the system may give
// the number to another process afterwards. An exit with 3 gives 3; death by SIGKILL, signal 9,
// gives 137.
std::expected<int, std::string> wait_code(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return std::unexpected(errno_text(errno));
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// The command with its standard streams as it asks.
std::expected<pid_t, std::string> spawn_with_stdio(const Command& cmd) {
    FileActions fa;
    apply_stdio(fa, 0, cmd.in);
    apply_stdio(fa, 1, cmd.out);
    apply_stdio(fa, 2, cmd.err);
    return spawn(cmd, fa);
}

}  // namespace

std::expected<int, std::string> run(const Command& cmd) {
    auto pid = spawn_with_stdio(cmd);
    if (!pid) return std::unexpected(pid.error());
    return wait_code(*pid);
}

std::expected<void, std::string> start(const Command& cmd) {
    auto pid = spawn_with_stdio(cmd);
    if (!pid) return std::unexpected(pid.error());
    try {
        // The pid is captured by value because the thread outlives this call. The exit code is
        // dropped; the wait serves only to collect the child.
        std::thread([p = *pid] { (void)wait_code(p); }).detach();
    } catch (const std::system_error&) {
        // The child runs all the same; it stays a zombie until this process ends.
    }
    return {};
}

// Uses only `err` of the three stream settings in `cmd`: input depends on whether `input` is set,
// and output is always captured.
std::expected<Captured, std::string> run_capture(const Command& cmd, const InputFn& input) {
    // The child's input is a socket so that a child that quits early gives EPIPE, not SIGPIPE.
    Fd in_parent, in_child;
    if (input) {
        int in_pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in_pair) != 0)
            return std::unexpected(errno_text(errno));
        in_parent = Fd(in_pair[0]);
        in_child = Fd(in_pair[1]);
    }
    int out_pipe[2];
    // Close-on-exec keeps these ends out of programs that other threads start meanwhile; the
    // copies dup2 makes in the child do not carry the flag.
    if (::pipe2(out_pipe, O_CLOEXEC) != 0) return std::unexpected(errno_text(errno));
    Fd out_parent(out_pipe[0]), out_child(out_pipe[1]);
    Fd err_parent, err_child;
    if (cmd.err == Stdio::pipe) {
        int err_pipe[2];
        if (::pipe2(err_pipe, O_CLOEXEC) != 0) return std::unexpected(errno_text(errno));
        err_parent = Fd(err_pipe[0]);
        err_child = Fd(err_pipe[1]);
    }

    FileActions fa;
    if (input) {
        posix_spawn_file_actions_adddup2(fa.get(), in_child.get(), 0);
    } else {
        posix_spawn_file_actions_addopen(fa.get(), 0, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_adddup2(fa.get(), out_child.get(), 1);
    if (cmd.err == Stdio::merge) {
        posix_spawn_file_actions_adddup2(fa.get(), out_child.get(), 2);
    } else if (cmd.err == Stdio::pipe) {
        posix_spawn_file_actions_adddup2(fa.get(), err_child.get(), 2);
    } else {
        posix_spawn_file_actions_addopen(fa.get(), 2, "/dev/null", O_WRONLY, 0);
    }
    auto pid = spawn(cmd, fa);
    if (!pid) return std::unexpected(pid.error());
    // Our copies of the child's ends must go before the loop: a pipe reports its end only when no
    // write end is left open, so a kept one would make the loop wait forever.
    in_child.reset();
    out_child.reset();
    err_child.reset();

    Captured result;
    std::string_view pending;
    bool input_done = !input;
    char buf[4096];
    // All pipes are served together so a child that fills one cannot block on it.
    while (out_parent || err_parent) {
        // The next piece is fetched only after the last one is fully sent, since asking for it
        // ends the old view's validity. An empty piece closes our end, which the child sees as end
        // of input.
        if (!input_done && pending.empty()) {
            pending = input();
            if (pending.empty()) {
                input_done = true;
                in_parent.reset();
            }
        }
        // poll skips an entry with a negative descriptor, so finished input cannot wake the loop
        // again.
        pollfd fds[3] = {{out_parent.get(), POLLIN, 0},
                         {err_parent.get(), POLLIN, 0},
                         {input_done ? -1 : in_parent.get(), POLLOUT, 0}};
        if (::poll(fds, 3, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        Fd* readers[2] = {&out_parent, &err_parent};
        std::string* sinks[2] = {&result.out, &result.err};
        for (int i = 0; i < 2; ++i) {
            // Any event leads to a read, not just POLLIN: once the writer is gone and the pipe is
            // empty, poll may report POLLHUP alone, and the read of 0 bytes then ends this stream.
            if (!*readers[i] || fds[i].revents == 0) continue;
            ssize_t got = ::read(readers[i]->get(), buf, sizeof buf);
            if (got > 0) {
                sinks[i]->append(buf, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                readers[i]->reset();
            }
        }
        if (!input_done && fds[2].revents != 0) {
            // MSG_NOSIGNAL turns the signal into EPIPE and works only on sockets. After a short
            // send the rest stays in `pending`: if 4 of 10 bytes go out, the last 6 follow in a
            // later round.
            ssize_t sent = ::send(in_parent.get(), pending.data(), pending.size(), MSG_NOSIGNAL);
            if (sent > 0) {
                pending.remove_prefix(static_cast<std::size_t>(sent));
            } else if (sent < 0 && errno != EINTR && errno != EAGAIN) {
                // The child stopped reading; its verdict is in its exit code.
                input_done = true;
                in_parent.reset();
            }
        }
    }
    // The child may close its outputs while input is still left. Closing our end first lets a
    // child that still reads see the end and exit, so the wait below can finish.
    in_parent.reset();
    auto code = wait_code(*pid);
    if (!code) return std::unexpected(code.error());
    result.exit_code = *code;
    return result;
}

std::expected<std::string, std::string> current_exe_path() {
    std::string path(PATH_MAX, '\0');
    ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
    if (n < 0) return std::unexpected(errno_text(errno));
    // readlink gives a length and writes no terminating zero, so the buffer is cut to that length.
    path.resize(static_cast<std::size_t>(n));
    return path;
}

}  // namespace vn::os
