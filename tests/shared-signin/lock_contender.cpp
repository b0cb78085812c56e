// Helper process of the lock contention tests and figures: takes the device lock in a loop and
// checks, in its critical section, a witness shared by all contenders (a mapped file holding the
// pid of the process inside). Prints its counts as one JSON line.
//   lock_contender [--as-written] DIR WITNESS DURATION_MS HOLD_MAX_US TIMEOUT_MS [ROUNDS]
//   lock_contender --hold-dir-flock DIR
// With ROUNDS, it makes that many attempts instead of running for DURATION_MS; it also ends when
// the witness's stop flag is set. --as-written takes the lock the plain way every other
// application may: exclusive create, stale files deleted by age, release by deleting the path,
// no directory flock and no identity check. --hold-dir-flock takes the directory flock, prints
// "held" and sleeps until killed.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "shared-signin/src/store/device_lock.hpp"
#include "tests/shared-signin/witness.hpp"

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::int64_t wall_ns() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

enum class Outcome { held, timed_out, io };

// The lock protocol exactly as the shared format describes it, with nothing of ours added.
Outcome acquire_as_written(const fs::path& dir, std::chrono::milliseconds timeout) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return Outcome::io;
    const fs::path path = dir / "device.lock";
    const auto start = Clock::now();
    while (true) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            const std::string pid = std::to_string(::getpid()) + "\n";
            (void)!::write(fd, pid.data(), pid.size());
            ::close(fd);
            return Outcome::held;
        }
        if (errno != EEXIST) return Outcome::io;
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0) {
            const std::int64_t written = st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec;
            const std::int64_t now = wall_ns();
            if (now >= written && now - written > 20'000'000'000LL) {
                ::unlink(path.c_str());
                continue;
            }
        }
        if (Clock::now() - start >= timeout) return Outcome::timed_out;
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
}

int hold_dir_flock(const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) return 3;
    std::printf("held\n");
    std::fflush(stdout);
    for (;;) ::pause();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--hold-dir-flock") == 0) return hold_dir_flock(argv[2]);
    const bool as_written = argc > 1 && std::strcmp(argv[1], "--as-written") == 0;
    if (as_written) {
        --argc;
        ++argv;
    }
    if (argc < 6) {
        std::fprintf(stderr,
                     "usage: %s [--as-written] DIR WITNESS DURATION_MS HOLD_MAX_US TIMEOUT_MS "
                     "[ROUNDS]\n       %s --hold-dir-flock DIR\n",
                     argv[0], argv[0]);
        return 2;
    }
    const fs::path dir = argv[1];
    const int wfd = ::open(argv[2], O_RDWR | O_CLOEXEC);
    if (wfd < 0) return 3;
    void* mem =
        ::mmap(nullptr, sizeof(vn::test::Witness), PROT_READ | PROT_WRITE, MAP_SHARED, wfd, 0);
    if (mem == MAP_FAILED) return 3;
    auto* w = static_cast<vn::test::Witness*>(mem);
    const auto duration = std::chrono::milliseconds(std::atol(argv[3]));
    const long hold_max_us = std::atol(argv[4]);
    const auto timeout = std::chrono::milliseconds(std::atol(argv[5]));
    const long rounds = argc > 6 ? std::atol(argv[6]) : -1;

    const int me = static_cast<int>(::getpid());
    std::mt19937 rng(static_cast<unsigned>(me));
    std::uniform_int_distribution<long> hold(0, hold_max_us);
    long attempts = 0, held = 0, timed_out = 0, io = 0, overlaps = 0;
    // The longest time one acquisition took past its time-out.
    std::chrono::microseconds max_overrun{0};
    const auto end = Clock::now() + duration;
    while ((rounds >= 0 ? attempts < rounds : Clock::now() < end) && w->stop.load() == 0) {
        ++attempts;
        vn::signin::DeviceLock lock;
        const auto began = Clock::now();
        Outcome outcome;
        if (as_written) {
            outcome = acquire_as_written(dir, timeout);
        } else {
            auto got = vn::signin::acquire_device_lock(dir, timeout);
            if (got) {
                lock = std::move(*got);
                outcome = Outcome::held;
            } else {
                outcome = got.error().kind == vn::signin::LockError::Kind::timed_out
                              ? Outcome::timed_out
                              : Outcome::io;
            }
        }
        max_overrun = std::max(max_overrun, std::chrono::duration_cast<std::chrono::microseconds>(
                                                Clock::now() - began - timeout));
        if (outcome != Outcome::held) {
            (outcome == Outcome::timed_out ? timed_out : io)++;
            continue;
        }
        ++held;
        int inside = 0;
        if (!w->owner.compare_exchange_strong(inside, me)) {
            // Someone is inside. That is only fine when it died holding the lock and its
            // lock went stale.
            if (::kill(inside, 0) == 0) ++overlaps;
            w->owner.store(me);
        }
        w->last_entry_ns.store(wall_ns());
        w->entries.fetch_add(1);
        std::this_thread::sleep_for(std::chrono::microseconds(hold(rng)));
        if (w->owner.load() != me) ++overlaps;
        int mine = me;
        w->owner.compare_exchange_strong(mine, 0);
        if (as_written) {
            ::unlink((dir / "device.lock").c_str());
        } else {
            vn::signin::release_device_lock(lock);
        }
    }
    w->overlaps.fetch_add(overlaps);
    std::printf(
        "{\"pid\":%d,\"attempts\":%ld,\"held\":%ld,\"timed_out\":%ld,\"io\":%ld,"
        "\"overlaps\":%ld,\"max_overrun_us\":%lld}\n",
        me, attempts, held, timed_out, io, overlaps, static_cast<long long>(max_overrun.count()));
    return 0;
}
