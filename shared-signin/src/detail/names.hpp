#pragma once
// Names shared with the platform's other desktop applications. The library keeps its own copy
// so that it needs none of the program's configuration; a test holds them equal to it.
#include <string_view>

namespace vn::signin {

// Credential entry: service name (the platform domain's labels reversed + ".desktop.signin")
// and account name.
inline constexpr std::string_view kSigninServiceName = "io.velunor.desktop.signin";
inline constexpr std::string_view kSharedAccount = "shared";

// Scheme and host of the platform's application host; no path, no trailing slash.
inline constexpr std::string_view kPlatformBaseAddress = "https://app.velunor.io";

}  // namespace vn::signin
