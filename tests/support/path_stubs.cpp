/*
 * Puts small sh scripts in one folder and reads back the calls they log. Each script appends a
 * record to a log named after it, so the only link between a running stub and the test is that
 * file. The reader splits the log on \036 into calls and on \001 into arguments, so writer and
 * reader must keep the same two separators.
 */
#include "tests/support/path_stubs.hpp"

#include <stdlib.h>

#include <thread>

#include "tests/support/files.hpp"

namespace vn::test {
namespace fs = std::filesystem;

namespace {
// One record per call: "call", then each argument after a \001, ended by a record separator;
// written with one printf so that calls do not interleave.
std::string recorder(const fs::path& log) {
    return "#!/bin/sh\n"
           "rec=call\n"
           "for a in \"$@\"; do rec=\"$rec$(printf '\\001')$a\"; done\n"
           "printf '%s\\036' \"$rec\" >> '" +
           log.string() + "'\n";
}
}  // namespace

PathStubs::PathStubs(const fs::path& dir, const std::vector<std::string>& tools)
    : bin_(dir / "bin"), logs_(dir / "logs") {
    fs::create_directories(bin_);
    fs::create_directories(logs_);
    for (const auto& tool : tools) {
        // The first match wins; the break also matters because linking the same name again would
        // throw. A tool found in neither folder is skipped silently.
        for (const char* at : {"/usr/bin/", "/bin/"}) {
            if (fs::exists(fs::path(at) / tool)) {
                fs::create_symlink(fs::path(at) / tool, bin_ / tool);
                break;
            }
        }
    }
}

void PathStubs::add(const std::string& name, int exit_code) const {
    add_script(name, "exit " + std::to_string(exit_code) + "\n");
}

void PathStubs::add_script(const std::string& name, std::string_view body) const {
    fs::path p = bin_ / name;
    // Recording comes first, so a body that exits early is still logged, and the loop leaves "$@"
    // intact for it.
    write_file(p, recorder(logs_ / name) + std::string(body));
    fs::permissions(p, fs::perms::owner_all);
}

void PathStubs::add_which() const { add_script("which", "[ -x \"" + bin_.string() + "/$1\" ]\n"); }

void PathStubs::remove(const std::string& name) const { fs::remove(bin_ / name); }

std::string PathStubs::path_before_system() const {
    const char* system = ::getenv("PATH");
    return bin_.string() + ":" + (system && *system ? system : "/usr/bin:/bin");
}

std::vector<std::vector<std::string>> PathStubs::calls(const std::string& name) const {
    std::string log = read_file(logs_ / name);
    std::vector<std::vector<std::string>> out;
    std::size_t start = 0;
    // A tail without its \036 is left out until a later read finds it complete.
    for (std::size_t end; (end = log.find('\036', start)) != std::string::npos; start = end + 1) {
        std::string rec = log.substr(start, end - start);
        std::vector<std::string> args;
        std::size_t a = rec.find('\001');
        while (a != std::string::npos) {
            std::size_t b = rec.find('\001', a + 1);
            // For "call\001-w\001hi", a=4 and b=7 give "-w", then the rest gives "hi"; a call
            // without arguments yields an empty list.
            args.push_back(rec.substr(a + 1, b == std::string::npos ? b : b - a - 1));
            a = b;
        }
        out.push_back(std::move(args));
    }
    return out;
}

std::vector<std::vector<std::string>> PathStubs::wait_calls(const std::string& name, std::size_t n,
                                                            std::chrono::milliseconds limit) const {
    auto until = std::chrono::steady_clock::now() + limit;
    auto got = calls(name);
    while (got.size() < n && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        got = calls(name);
    }
    // On timeout this may hold fewer than n calls, so callers must check the size.
    return got;
}

void PathStubs::forget_calls(const std::string& name) const {
    std::error_code ec;
    fs::remove(logs_ / name, ec);
}

}  // namespace vn::test
