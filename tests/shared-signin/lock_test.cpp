#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <thread>

#include "tests/support/fake_platform.hpp"
#include "shared-signin/src/net/clock.hpp"
#include "shared-signin/src/net/device_lock.hpp"
#include "tests/shared-signin/witness.hpp"

extern char** environ;

namespace vn::signin {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::TempDir;

std::string read_file(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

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

    std::vector<fs::path> bad = {tmp.path() / "file", tmp.path() / "file" / "sub",
                                 tmp.path() / "link"};
    if (root) bad.push_back(tmp.path() / "theirs");
    for (const auto& dir : bad) {
        auto lock = acquire_device_lock(dir, 1000ms);
        ASSERT_FALSE(lock) << dir;
        EXPECT_EQ(lock.error().kind, LockError::Kind::io) << dir;
        EXPECT_FALSE(lock.error().message.empty());
    }
    EXPECT_FALSE(fs::exists(tmp.path() / "real" / "device.lock"));
}

// ---- Several processes ----------------------------------------------------------------

struct Totals {
    long attempts = 0, held = 0, timed_out = 0, io = 0, overlaps = 0;
};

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

    void start(int n, const fs::path& dir, long duration_ms, long hold_max_us, long timeout_ms,
               long rounds = -1) {
        for (int i = 0; i < n; ++i) {
            const fs::path out = work_ / ("out-" + std::to_string(outputs_.size()));
            outputs_.push_back(out);
            std::vector<std::string> args{VN_LOCK_CONTENDER,           dir.string(),
                                          witness_path_.string(),      std::to_string(duration_ms),
                                          std::to_string(hold_max_us), std::to_string(timeout_ms)};
            if (rounds >= 0) args.push_back(std::to_string(rounds));
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            posix_spawn_file_actions_t fa;
            posix_spawn_file_actions_init(&fa);
            posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                             0600);
            pid_t pid = -1;
            ASSERT_EQ(posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ), 0);
            posix_spawn_file_actions_destroy(&fa);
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

void report(const char* what, const Totals& t) {
    std::printf("[contention] %s: attempts %ld, held %ld, timed out %ld, io %ld, overlaps %ld\n",
                what, t.attempts, t.held, t.timed_out, t.io, t.overlaps);
}

TEST(DeviceLockContention, EightProcessesNeverTwoHolders) {
    // The program's 3 s time-out, and a short one that makes contenders give up often.
    for (const long timeout_ms : {3000L, 50L}) {
        TempDir tmp;
        const fs::path dir = tmp.path() / "signin";
        Contenders c(tmp.path());
        c.start(8, dir, 4000, 2000, timeout_ms);
        const Totals t = c.wait_all();
        report(timeout_ms == 3000 ? "time-out 3 s" : "time-out 50 ms", t);
        EXPECT_EQ(t.overlaps, 0);
        EXPECT_EQ(c.witness().overlaps.load(), 0);
        EXPECT_EQ(t.io, 0);
        EXPECT_EQ(t.attempts, t.held + t.timed_out);
        EXPECT_EQ(t.held, c.witness().entries.load());
        EXPECT_GT(t.held, 8);
        if (timeout_ms == 50) {
            EXPECT_GT(t.timed_out, 0);
        }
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
        const Totals t = c.wait_all();
        all.attempts += t.attempts;
        all.held += t.held;
        all.timed_out += t.timed_out;
        all.io += t.io;
        all.overlaps += t.overlaps;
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
    c.start(8, dir, 28000, 2000, 3000);
    std::this_thread::sleep_for(1500ms);

    // Kill whoever is inside its critical section (stopped first, so that it cannot leave
    // between the look and the kill), and one other contender at random.
    pid_t holder = 0;
    for (int i = 0; i < 20000 && holder == 0; ++i) {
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
    const std::int64_t taken_ms = st.st_mtim.tv_sec * 1000LL + st.st_mtim.tv_nsec / 1'000'000;
    const long entries_at_kill = c.witness().entries.load();

    // The survivors get the lock back once it is stale, not before.
    std::int64_t resumed_ms = 0;
    while (now_ms() < taken_ms + 26'000) {
        if (c.witness().entries.load() > entries_at_kill) {
            resumed_ms = c.witness().last_entry_ms.load();
            break;
        }
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_NE(resumed_ms, 0) << "nobody took the lock within 26 s of the dead holder's";
    std::printf("[contention] killed holder's lock taken over %lld ms after it was taken\n",
                static_cast<long long>(resumed_ms - taken_ms));
    EXPECT_GT(resumed_ms - taken_ms, 20'000);
    EXPECT_LT(resumed_ms - taken_ms, 23'000);

    const Totals t = c.wait_all();
    report("killed holders", t);
    EXPECT_EQ(t.overlaps, 0);
    EXPECT_EQ(t.io, 0);
    EXPECT_EQ(t.attempts, t.held + t.timed_out);
    EXPECT_GT(t.timed_out, 0);
    EXPECT_FALSE(fs::exists(dir / "device.lock"));
}

}  // namespace
}  // namespace vn::signin
