// Helper process of the lock contention test: takes the device lock in a loop and checks, in
// its critical section, a witness shared by all contenders (a mapped file holding the pid of
// the process inside). Prints its counts as one JSON line.
//   lock_contender DIR WITNESS DURATION_MS HOLD_MAX_US TIMEOUT_MS [ROUNDS]
// With ROUNDS, it makes that many attempts instead of running for DURATION_MS.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>

#include "shared-signin/src/net/clock.hpp"
#include "shared-signin/src/net/device_lock.hpp"
#include "tests/shared-signin/witness.hpp"

int main(int argc, char** argv) {
    if (argc < 6) {
        std::fprintf(stderr, "usage: %s DIR WITNESS DURATION_MS HOLD_MAX_US TIMEOUT_MS [ROUNDS]\n",
                     argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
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
    const auto end = std::chrono::steady_clock::now() + duration;
    while (rounds >= 0 ? attempts < rounds : std::chrono::steady_clock::now() < end) {
        ++attempts;
        auto lock = vn::signin::acquire_device_lock(dir, timeout);
        if (!lock) {
            (lock.error().kind == vn::signin::LockError::Kind::timed_out ? timed_out : io)++;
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
        w->entries.fetch_add(1);
        w->last_entry_ms.store(vn::signin::now_ms());
        std::this_thread::sleep_for(std::chrono::microseconds(hold(rng)));
        if (w->owner.load() != me) ++overlaps;
        int mine = me;
        w->owner.compare_exchange_strong(mine, 0);
        vn::signin::release_device_lock(*lock);
    }
    w->overlaps.fetch_add(overlaps);
    std::printf(
        "{\"pid\":%d,\"attempts\":%ld,\"held\":%ld,\"timed_out\":%ld,\"io\":%ld,"
        "\"overlaps\":%ld}\n",
        me, attempts, held, timed_out, io, overlaps);
    return 0;
}
