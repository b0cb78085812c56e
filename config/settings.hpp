#pragma once
// Compile-time settings of the program: the platform's hosts and the names shared with the
// platform's other desktop applications. Everything that needs one of these includes this file.
#include <array>
#include <string_view>

namespace vn::config {

inline constexpr std::string_view platform_domain = "velunor.io";
inline constexpr std::string_view platform_app_origin = "https://app.velunor.io";
inline constexpr std::string_view platform_site_origin = "https://www.velunor.io";
// The capability's third origin: every host below the platform domain, at any depth.
inline constexpr std::string_view platform_domain_pattern = "https://*.velunor.io";

inline constexpr std::string_view PANEL_ADDRESS =
    "https://app.velunor.io/app/tembril?standalone=1&sv=1.0.0.14";
// The base of the sign-in requests: the application origin under the name those requests use.
inline constexpr std::string_view PLATFORM_BASE_ADDRESS = platform_app_origin;

inline constexpr std::string_view SIGNIN_SERVICE_NAME = "io.velunor.desktop.signin";

// The signer an installer must carry before it is started.
inline constexpr std::string_view EXPECTED_INSTALLER_PUBLISHER = "Velunor";

// URI schemes the window shell serves itself (the embedded front end and the IPC channel);
// a page on one of them is a local page. The same list as the shell's own (vn::shell::
// kShellSchemes), which this layer may not include: the program checks that they agree.
inline constexpr std::array<std::string_view, 2> kShellSchemes = {"app", "ipc"};

static_assert(platform_domain_pattern.starts_with("https://*.") &&
              platform_domain_pattern.substr(10) == platform_domain);
static_assert(PANEL_ADDRESS.starts_with(platform_app_origin) &&
              PANEL_ADDRESS.substr(platform_app_origin.size()).starts_with("/"));

}  // namespace vn::config
