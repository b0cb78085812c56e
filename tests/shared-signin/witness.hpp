#pragma once
// The shared witness of the lock contention test, mapped from one file by every contender.
#include <atomic>
#include <cstdint>

namespace vn::test {

struct Witness {
    std::atomic<int> owner{0};      // pid of the process in its critical section
    std::atomic<long> entries{0};   // critical sections entered
    std::atomic<long> overlaps{0};  // found by contenders, added up at their end
    std::atomic<std::int64_t> last_entry_ms{0};
};
static_assert(std::atomic<int>::is_always_lock_free &&
              std::atomic<std::int64_t>::is_always_lock_free);

}  // namespace vn::test
