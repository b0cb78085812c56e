#pragma once
// The shared witness of the lock contention test, mapped from one file by every contender.
#include <atomic>
#include <cstdint>

namespace vn::test {

struct Witness {
    std::atomic<int> owner{0};      // pid of the process in its critical section
    std::atomic<int> stop{0};       // set by the test: contenders finish their attempt and exit
    std::atomic<long> entries{0};   // critical sections entered
    std::atomic<long> overlaps{0};  // found by contenders, added up at their end
    // Wall-clock time of the latest entry, stored before `entries` counts it.
    std::atomic<std::int64_t> last_entry_ns{0};
};
static_assert(std::atomic<int>::is_always_lock_free &&
              std::atomic<std::int64_t>::is_always_lock_free);
static_assert(sizeof(Witness) <= 4096, "the figures script maps one page");

}  // namespace vn::test
