#pragma once
// Small text helpers of the library (internal).
#include <string_view>

namespace vn::signin::text {

// Strips Unicode White_Space from both ends of a UTF-8 text. Bytes that are not valid UTF-8
// are never white space, so any input is safe.
[[nodiscard]] std::string_view trim_unicode_space(std::string_view s);

}  // namespace vn::signin::text
