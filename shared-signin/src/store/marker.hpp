#pragma once
// The sign-out marker "signed-out-at": its reader and the rule for the next value.
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace vn::signin {

inline constexpr std::string_view kMarkerFileName = "signed-out-at";

// The marker's content as a value: Unicode white space trimmed, then an optional sign and
// decimal digits within the signed 64-bit range. Anything else (not UTF-8 included) is 0.
[[nodiscard]] std::int64_t parse_signed_out_at(std::string_view content);

// Reads "signed-out-at" in the sign-in directory; 0 when there is nothing usable.
[[nodiscard]] std::int64_t read_signed_out_at(const std::filesystem::path& dir);

// The value a sign-out writes: the larger of now and previous + 1, where the addition wraps
// (so the largest value is followed by the smallest, and now wins).
[[nodiscard]] std::int64_t next_marker_value(std::int64_t now, std::int64_t previous);

}  // namespace vn::signin
