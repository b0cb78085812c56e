/*
 * Reads the sign-out marker's text as a number and works out the value that follows it, without
 * signed overflow in either.
 */
#include "shared-signin/src/store/marker.hpp"

#include <limits>

#include "platform/text/text.hpp"

namespace vn::signin {

std::int64_t parse_signed_out_at(std::string_view content) {
    if (!vn::text::is_valid_utf8(content)) return 0;
    std::string_view s = vn::text::trim_white_space(content);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return 0;
    // Accumulate towards the negative side, which holds one value more.
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    std::int64_t value = 0;
    for (const char c : s) {
        if (c < '0' || c > '9') return 0;
        const int d = c - '0';
        // Tests whether the next step would fall below the minimum: at -922337203685477580 a digit
        // 8 gives exactly the minimum, while 9 is refused.
        if (value < (kMin + d) / 10) return 0;
        value = value * 10 - d;
    }
    if (!negative) {
        // The minimum has no positive counterpart, so 9223372036854775808 without a minus sign is
        // out of range.
        if (value == kMin) return 0;
        value = -value;
    }
    return value;
}

std::int64_t next_marker_value(std::int64_t now, std::int64_t previous) {
    // Added as unsigned because signed overflow is undefined.
    const auto bumped = static_cast<std::int64_t>(static_cast<std::uint64_t>(previous) + 1U);
    return bumped > now ? bumped : now;
}

}  // namespace vn::signin
