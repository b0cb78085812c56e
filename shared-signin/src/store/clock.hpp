#pragma once
// The clock every sign-in time comes from.
#include <chrono>
#include <cstdint>

namespace vn::signin {

// Whole milliseconds since 1970-01-01 UTC by the wall clock, rounded down; 0 before that.
[[nodiscard]] std::int64_t now_ms();

// The same for a given wall-clock instant.
[[nodiscard]] std::int64_t ms_since_epoch(std::chrono::system_clock::time_point t);

}  // namespace vn::signin
