#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <thread>

#include "shared-signin/src/store/clock.hpp"
#include "shared-signin/src/store/device_lock.hpp"
#include "tests/shared-signin/witness.hpp"
#include "tests/support/fake_platform.hpp"

extern char** environ;

namespace vn::signin {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::read_file;
using test::TempDir;

// Sets a file's last write time to now + offset (without following a link).
void set_age(const fs::path& p, std::chrono::nanoseconds offset) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const std::int64_t t = now.tv_sec * 1'000'000'000LL + now.tv_nsec + offset.count();
    const timespec times[2] = {{t / 1'000'000'000, t % 1'000'000'000},
                               {t / 1'000'000'000, t % 1'000'000'000}};
    ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

void make_lock_file(const fs::path& dir, std::chrono::nanoseconds age_offset) {
    fs::create_directories(dir);
    std::ofstream(dir / "device.lock") << "12345\n";
    set_age(dir / "device.lock", age_offset);
}

TEST(DeviceLock, TakeAndRelease) {
    TempDir tmp;
    const fs::path dir = tmp.path() / "a" / "b" / "signin";
    auto lock = acquire_device_lock(dir, 0ms);
    ASSERT_TRUE(lock) << lock.error().message;
    EXPECT_TRUE(lock->held);
    EXPECT_EQ(lock->path, dir / "device.lock");
    EXPECT_EQ(read_file(lock->path), std::to_string(getpid()) + "\n");
    struct stat st {};
    ASSERT_EQ(stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Held: a second contender with time-out 0 fails after one attempt.
    auto second = acquire_device_lock(dir, 0ms);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().kind, LockError::Kind::timed_out);

    release_device_lock(*lock);
    EXPECT_FALSE(lock->held);
    EXPECT_FALSE(fs::exists(dir / "device.lock"));

    // A second release, and a release of a guard never held, touch nothing.
    std::ofstream(dir / "device.lock") << "other\n";
    release_device_lock(*lock);
    DeviceLock never;
    release_device_lock(never);
    EXPECT_TRUE(fs::exists(dir / "device.lock"));
}

TEST(DeviceLock, StaleRule) {
    const std::int64_t s = 1'000'000'000;
    const struct {
        std::int64_t last_write, now;
        bool stale;
    } cases[] = {
        {100 * s, 120 * s, false},                                     // exactly 20 s
        {100 * s, 120 * s + 100, true},                                // 20 s and 100 ns
        {100 * s, 120 * s + 1, true},   {100 * s, 99 * s, false},      // in the future
        {100 * s, 100 * s, false},      {INT64_MIN, INT64_MAX, true},  // no overflow on huge ages
        {INT64_MAX, INT64_MIN, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lock_is_stale(c.last_write, c.now), c.stale) << c.last_write << " " << c.now;
    }
}

TEST(DeviceLock, StaleFileBrokenAtOnceFreshAndFutureOnesNot) {
    TempDir tmp;
    const fs::path dir = tmp.path() / "signin";
    // Time-out 0: only an immediate break can give the lock.
    make_lock_file(dir, -21s);
    auto broken = acquire_device_lock(dir, 0ms);
    ASSERT_TRUE(broken);
    EXPECT_EQ(read_file(dir / "device.lock"), std::to_string(getpid()) + "\n");
    release_device_lock(*broken);

    make_lock_file(dir, -19500ms);
    auto fresh = acquire_device_lock(dir, 0ms);
    ASSERT_FALSE(fresh);
    EXPECT_EQ(fresh.error().kind, LockError::Kind::timed_out);
    EXPECT_EQ(read_file(dir / "device.lock"), "12345\n");

    make_lock_file(dir, 3600s);
    const auto start = std::chrono::steady_clock::now();
    auto future = acquire_device_lock(dir, 300ms);
    ASSERT_FALSE(future);
    EXPECT_EQ(future.error().kind, LockError::Kind::timed_out);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
    EXPECT_TRUE(fs::exists(dir / "device.lock"));
}

TEST(DeviceLock, StaleLockThatCannotBeDeletedIsWaitedOn) {
    TempDir tmp;
    const fs::path dir = tmp.path() / "signin";
    fs::create_directories(dir / "device.lock" / "x");  // a directory: unlink fails
    set_age(dir / "device.lock", -60s);
    auto lock = acquire_device_lock(dir, 200ms);
    ASSERT_FALSE(lock);
    EXPECT_EQ(lock.error().kind, LockError::Kind::timed_out);
}

TEST(DeviceLock, ReleaseLeavesASuccessorsLockAlone) {
    TempDir tmp;
    const fs::path dir = tmp.path() / "signin";
    auto first = acquire_device_lock(dir, 0ms);
    ASSERT_TRUE(first);
    set_age(dir / "device.lock", -21s);  // the first holder overran the stale limit
    auto second = acquire_device_lock(dir, 0ms);
    ASSERT_TRUE(second);
    struct stat before {};
    ASSERT_EQ(stat((dir / "device.lock").c_str(), &before), 0);

    release_device_lock(*first);
    EXPECT_FALSE(first->held);
    struct stat after {};
    ASSERT_EQ(stat((dir / "device.lock").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);

    release_device_lock(*second);
    EXPECT_FALSE(fs::exists(dir / "device.lock"));
}

TEST(DeviceLock, GuardReleasesWhenDropped) {
    TempDir tmp;
    const fs::path dir = tmp.path() / "signin";
    {
        auto lock = acquire_device_lock(dir, 0ms);
        ASSERT_TRUE(lock);
        DeviceLock moved = std::move(*lock);
        EXPECT_TRUE(moved.held);
    }
    EXPECT_FALSE(fs::exists(dir / "device.lock"));
}

TEST(DeviceLock, UnsafeOrUnusableDirectoryIsAnIoError) {
    TempDir tmp;
    std::ofstream(tmp.path() / "file") << "x";
    fs::create_directory(tmp.path() / "real");
    fs::create_directory_symlink(tmp.path() / "real", tmp.path() / "link");
    fs::create_directory(tmp.path() / "theirs");
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown((tmp.path() / "theirs").c_str(), 65534, 65534), 0);
    }

    fs::permissions(tmp.path() / "real", fs::perms::owner_all | fs::perms::group_read |
                                             fs::perms::group_exec | fs::perms::others_read |
                                             fs::perms::others_exec);
    // A folder of ours that others may write into: their lock file may stand in it for good.
    fs::create_directory(tmp.path() / "open");
    make_lock_file(tmp.path() / "open", 3600s);
    fs::permissions(tmp.path() / "open", fs::perms::all);

    std::vector<fs::path> bad = {tmp.path() / "file", tmp.path() / "file" / "sub",
                                 tmp.path() / "link", tmp.path() / "link/", tmp.path() / "open"};
    if (root) bad.push_back(tmp.path() / "theirs");
    for (const auto& dir : bad) {
        auto lock = acquire_device_lock(dir, 1000ms);
        ASSERT_FALSE(lock) << dir;
        EXPECT_EQ(lock.error().kind, LockError::Kind::io) << dir;
        EXPECT_FALSE(lock.error().message.empty());
    }
    EXPECT_FALSE(fs::exists(tmp.path() / "real" / "device.lock"));
    EXPECT_EQ(fs::status(tmp.path() / "real").permissions() & fs::perms::all,
              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                  fs::perms::others_read | fs::perms::others_exec);
    EXPECT_EQ(fs::status(tmp.path() / "open").permissions() & fs::perms::all, fs::perms::all);
}

TEST(DeviceLock, ReleaseWorksOnTheFolderTheAcquireOpened) {
    TempDir tmp;
    fs::create_directory(tmp.path() / "signin");
    auto lock = acquire_device_lock(tmp.path() / "signin/", 0ms);
    ASSERT_TRUE(lock) << lock.error().message;
    release_device_lock(*lock);
    EXPECT_FALSE(fs::exists(tmp.path() / "signin" / "device.lock"));

    // Whatever the path names by the time of the release.
    lock = acquire_device_lock(tmp.path() / "signin//", 0ms);
    ASSERT_TRUE(lock) << lock.error().message;
    fs::rename(tmp.path() / "signin", tmp.path() / "moved");
    release_device_lock(*lock);
    EXPECT_FALSE(fs::exists(tmp.path() / "moved" / "device.lock"));
}

// ---- Several processes ----------------------------------------------------------------

struct Totals {
    long attempts = 0, held = 0, timed_out = 0, io = 0, overlaps = 0;
    long max_overrun_us = 0;  // the longest time one acquisition took past its time-out

    void add(const Totals& t) {
        attempts += t.attempts;
        held += t.held;
        timed_out += t.timed_out;
        io += t.io;
        overlaps += t.overlaps;
        max_overrun_us = std::max(max_overrun_us, t.max_overrun_us);
    }
};

// However loaded the machine, an acquisition returns within its time-out and one poll; the
// margin covers scheduling delays only. What it catches is a wait on another process, which in
// these tests lasts as long as that process is kept (many seconds).
constexpr long kOverrunBoundUs = 40'000 + 2'000'000;

pid_t spawn(std::vector<std::string> args, const fs::path& out) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    EXPECT_EQ(rc, 0);
    return rc == 0 ? pid : -1;
}

class Contenders {
  public:
    explicit Contenders(const fs::path& work) : work_(work) {
        witness_path_ = work / "witness";
        std::ofstream(witness_path_).put('\0');
        fs::resize_file(witness_path_, sizeof(test::Witness));
        const int fd = open(witness_path_.c_str(), O_RDWR);
        void* mem = mmap(nullptr, sizeof(test::Witness), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        close(fd);
        witness_ = new (mem) test::Witness();
    }
    ~Contenders() {
        for (pid_t p : pids_) {
            kill(p, SIGKILL);
            waitpid(p, nullptr, 0);
        }
        munmap(witness_, sizeof(test::Witness));
    }

    // as_written: contenders that follow the plain protocol, without our flock or identity check.
    void start(int n, const fs::path& dir, long duration_ms, long hold_max_us, long timeout_ms,
               long rounds = -1, bool as_written = false) {
        for (int i = 0; i < n; ++i) {
            const fs::path out = work_ / ("out-" + std::to_string(outputs_.size()));
            outputs_.push_back(out);
            std::vector<std::string> args{VN_LOCK_CONTENDER};
            if (as_written) args.emplace_back("--as-written");
            for (std::string a : {dir.string(), witness_path_.string(), std::to_string(duration_ms),
                                  std::to_string(hold_max_us), std::to_string(timeout_ms)}) {
                args.push_back(std::move(a));
            }
            if (rounds >= 0) args.push_back(std::to_string(rounds));
            const pid_t pid = spawn(std::move(args), out);
            ASSERT_GT(pid, 0);
            pids_.push_back(pid);
        }
    }

    // Kills one contender and reaps it, so that the others see it gone.
    void kill_one(pid_t pid) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        std::erase(pids_, pid);
        killed_ += 1;
    }

    Totals wait_all() {
        for (pid_t p : pids_) {
            int status = 0;
            waitpid(p, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        pids_.clear();
        Totals t;
        int reported = 0;
        for (const auto& out : outputs_) {
            const std::string line = read_file(out);
            if (line.empty()) continue;  // a killed one
            const auto j = nlohmann::json::parse(line);
            t.attempts += j["attempts"].get<long>();
            t.held += j["held"].get<long>();
            t.timed_out += j["timed_out"].get<long>();
            t.io += j["io"].get<long>();
            t.overlaps += j["overlaps"].get<long>();
            t.max_overrun_us = std::max(t.max_overrun_us, j["max_overrun_us"].get<long>());
            ++reported;
        }
        EXPECT_EQ(reported + killed_, static_cast<int>(outputs_.size()));
        return t;
    }

    test::Witness& witness() { return *witness_; }
    const std::vector<pid_t>& pids() const { return pids_; }

  private:
    fs::path work_;
    fs::path witness_path_;
    test::Witness* witness_ = nullptr;
    std::vector<pid_t> pids_;
    std::vector<fs::path> outputs_;
    int killed_ = 0;
};

void report(const std::string& what, const Totals& t) {
    std::printf(
        "[contention] %s: attempts %ld, held %ld, timed out %ld, io %ld, overlaps %ld, "
        "longest past time-out %ld us\n",
        what.c_str(), t.attempts, t.held, t.timed_out, t.io, t.overlaps, t.max_overrun_us);
}

// Another process holding the sign-in directory's flock, sleeping or stopped, for as long as this
// object lives but at most 20 s: a contender that waits on it shows up as a long overrun rather
// than as a test that never ends.
class DirFlockHolder {
  public:
    DirFlockHolder(const fs::path& dir, const fs::path& work, bool stopped) {
        const fs::path out = work / "flock-holder";
        pid_ = spawn({VN_LOCK_CONTENDER, "--hold-dir-flock", dir.string()}, out);
        for (int i = 0; i < 2000 && read_file(out) != "held\n"; ++i) {
            std::this_thread::sleep_for(5ms);
        }
        EXPECT_EQ(read_file(out), "held\n");
        if (stopped) {
            kill(pid_, SIGSTOP);
            int status = 0;
            waitpid(pid_, &status, WUNTRACED);
        }
        watchdog_ = std::thread([this] {
            std::unique_lock lock(mu_);
            cv_.wait_for(lock, 20s, [this] { return done_; });
            kill(pid_, SIGKILL);
        });
    }
    ~DirFlockHolder() {
        {
            std::lock_guard lock(mu_);
            done_ = true;
        }
        cv_.notify_all();
        watchdog_.join();
        waitpid(pid_, nullptr, 0);
    }
    DirFlockHolder(const DirFlockHolder&) = delete;
    DirFlockHolder& operator=(const DirFlockHolder&) = delete;

  private:
    pid_t pid_ = -1;
    std::mutex mu_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread watchdog_;
};

TEST(DeviceLockContention, EightProcessesNeverTwoHolders) {
    // The program's 3 s time-out, and a short one that makes contenders give up often; ours
    // alone, and mixed with contenders that follow the plain protocol.
    const struct {
        long timeout_ms;
        int as_written;
    } cases[] = {{3000, 0}, {50, 0}, {3000, 4}, {50, 4}};
    for (const auto& c : cases) {
        const std::string what = "time-out " + std::to_string(c.timeout_ms) + " ms, " +
                                 std::to_string(8 - c.as_written) + " ours + " +
                                 std::to_string(c.as_written) + " as written";
        SCOPED_TRACE(what);
        TempDir tmp;
        const fs::path dir = tmp.path() / "signin";
        Contenders ct(tmp.path());
        ct.start(8 - c.as_written, dir, 4000, 2000, c.timeout_ms);
        ct.start(c.as_written, dir, 4000, 2000, c.timeout_ms, -1, true);
        const Totals t = ct.wait_all();
        report(what, t);
        EXPECT_EQ(t.overlaps, 0);
        EXPECT_EQ(ct.witness().overlaps.load(), 0);
        EXPECT_EQ(t.io, 0);
        EXPECT_EQ(t.attempts, t.held + t.timed_out);
        EXPECT_EQ(t.held, ct.witness().entries.load());
        EXPECT_GT(t.held, 8);
        EXPECT_LT(t.max_overrun_us, kOverrunBoundUs);
        if (c.timeout_ms == 50) {
            EXPECT_GT(t.timed_out, 0);
        }
        EXPECT_FALSE(fs::exists(dir / "device.lock"));
    }
}

TEST(DeviceLockContention, DirectoryFlockHeldElsewhereDelaysNobodyPastTheTimeOut) {
    // A process keeps the directory flock (asleep, or stopped by a terminal's Ctrl-Z) while
    // contenders with short time-outs take, time out and release.
    for (const bool stopped : {false, true}) {
        const std::string what = std::string("flock held by a ") +
                                 (stopped ? "stopped" : "sleeping") +
                                 " process, time-out 300 ms, 6 ours + 2 as written";
        SCOPED_TRACE(what);
        TempDir tmp;
        const fs::path dir = tmp.path() / "signin";
        DirFlockHolder holder(dir, tmp.path(), stopped);
        Contenders ct(tmp.path());
        ct.start(6, dir, 2500, 20000, 300);
        ct.start(2, dir, 2500, 20000, 300, -1, true);
        const Totals t = ct.wait_all();
        report(what, t);
        EXPECT_EQ(t.overlaps, 0);
        EXPECT_EQ(t.io, 0);
        EXPECT_EQ(t.attempts, t.held + t.timed_out);
        EXPECT_GT(t.held, 8);
        EXPECT_GT(t.timed_out, 0);
        EXPECT_LT(t.max_overrun_us, kOverrunBoundUs);
        EXPECT_FALSE(fs::exists(dir / "device.lock"));
    }
}

TEST(DeviceLockContention, StaleLockBrokenByOneContenderAtATime) {
    // Every contender finds the same stale lock and may judge it stale at once; only one
    // may end up holding at a time.
    TempDir tmp;
    const fs::path dir = tmp.path() / "signin";
    Totals all;
    for (int round = 0; round < 10; ++round) {
        const fs::path work = tmp.path() / ("round-" + std::to_string(round));
        fs::create_directory(work);
        Contenders c(work);
        make_lock_file(dir, -30s);
        c.start(8, dir, 0, 5000, 3000, 1);
        all.add(c.wait_all());
        EXPECT_FALSE(fs::exists(dir / "device.lock"));
    }
    report("stale rounds", all);
    EXPECT_EQ(all.overlaps, 0);
    EXPECT_EQ(all.io, 0);
    EXPECT_EQ(all.attempts, 80);
    EXPECT_EQ(all.attempts, all.held + all.timed_out);
    EXPECT_FALSE(fs::exists(dir / "device.lock"));
}

TEST(DeviceLockContention, KilledHolderDelaysOthersOnlyUntilItsLockIsStale) {
    TempDir tmp;
    const fs::path dir = tmp.path() / "signin";
    Contenders c(tmp.path());
    // They run until told to stop, so a slow start or search under load cannot end them before
    // the dead holder's lock goes stale.
    c.start(8, dir, 120'000, 2000, 3000);
    std::this_thread::sleep_for(1500ms);

    // Kill whoever is inside its critical section (stopped first, so that it cannot leave
    // between the look and the kill), and one other contender at random.
    pid_t holder = 0;
    const auto search_end = std::chrono::steady_clock::now() + 20s;
    while (holder == 0 && std::chrono::steady_clock::now() < search_end) {
        const pid_t inside = c.witness().owner.load();
        if (inside != 0) {
            kill(inside, SIGSTOP);
            int status = 0;
            waitpid(inside, &status, WUNTRACED);
            if (c.witness().owner.load() == inside) {
                holder = inside;
                break;
            }
            kill(inside, SIGCONT);
        }
        std::this_thread::sleep_for(100us);
    }
    ASSERT_NE(holder, 0);
    c.kill_one(holder);
    std::vector<pid_t> others = c.pids();
    std::mt19937 rng(std::random_device{}());
    c.kill_one(others[std::uniform_int_distribution<std::size_t>(0, others.size() - 1)(rng)]);

    struct stat st {};
    ASSERT_EQ(stat((dir / "device.lock").c_str(), &st), 0) << "the dead holder's lock is left";
    // Compared at full resolution: in whole milliseconds a take-over in the same millisecond as
    // the 20 s mark would look like one at exactly 20 s.
    const std::int64_t taken_ns = st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec;
    const long entries_at_kill = c.witness().entries.load();

    // The survivors get the lock back once it is stale, not before.
    std::int64_t resumed_ns = 0;
    while (now_ms() < taken_ns / 1'000'000 + 26'000) {
        if (c.witness().entries.load() > entries_at_kill) {
            // Stored before the entry was counted, so this is the new holder's.
            resumed_ns = c.witness().last_entry_ns.load();
            break;
        }
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_NE(resumed_ns, 0) << "nobody took the lock within 26 s of the dead holder's";
    const std::int64_t after_ns = resumed_ns - taken_ns;
    std::printf("[contention] killed holder's lock taken over %.3f ms after it was taken\n",
                static_cast<double>(after_ns) / 1e6);
    EXPECT_GT(after_ns, 20'000'000'000LL);
    EXPECT_LT(after_ns, 23'000'000'000LL);

    std::this_thread::sleep_for(500ms);  // a few more rounds after the take-over
    c.witness().stop.store(1);
    const Totals t = c.wait_all();
    report("killed holders", t);
    EXPECT_EQ(t.overlaps, 0);
    EXPECT_EQ(t.io, 0);
    EXPECT_EQ(t.attempts, t.held + t.timed_out);
    EXPECT_GT(t.timed_out, 0);
    EXPECT_LT(t.max_overrun_us, kOverrunBoundUs);
    EXPECT_FALSE(fs::exists(dir / "device.lock"));
}

}  // namespace
}  // namespace vn::signin
