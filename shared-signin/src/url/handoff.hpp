#pragma once
// The platform's hand-off address: "/api/sso/session?ticket=...&next=..." on the platform
// base address. Pure functions.
#include <string>
#include <string_view>

namespace vn::signin {

// Every byte outside A-Z a-z 0-9 - . _ ~ as "%" and two upper-case hex digits.
[[nodiscard]] std::string percent_encode(std::string_view text);

// The same-site path of an address: scheme and host dropped by position (not parsed), always
// starting with exactly one "/". Nothing is decoded or validated.
[[nodiscard]] std::string normalize_next_path(std::string_view address);

// Base address + "/api/sso/session?ticket=" + encoded ticket + "&next=" + encoded path.
[[nodiscard]] std::string session_url(std::string_view ticket, std::string_view path);

}  // namespace vn::signin
