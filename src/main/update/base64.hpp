#pragma once
// Base64 decoding of the update chunks.
#include <expected>
#include <string>
#include <string_view>

namespace vn::update {

// Standard alphabet; white space skipped, the first "=" ends, leftover bits dropped; "bad base64".
[[nodiscard]] std::expected<std::string, std::string> decode_base64(std::string_view data);

}  // namespace vn::update
