#pragma once
// Everything the program knows about itself before it runs, gathered into one record that is
// built once at start-up and only read afterwards.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/acl.hpp"
#include "config/assets.hpp"
#include "config/icon.hpp"
#include "config/semver.hpp"

namespace vn::config {

inline constexpr std::string_view kProductName = "Velunor-tembril";
inline constexpr std::string_view kVersionText = "1.0.0";
inline constexpr std::string_view kIdentifier = "io.velunor.desktop.tembril";
inline constexpr std::string_view kAuthors = "Velunor";
inline constexpr std::string_view kDescription = "Velunor desktop standalone \u2014 tembril";
inline constexpr std::string_view kModuleName = "velunor_tembril";

// The settings this program gives the window shell; everything else is the shell's default.
struct AppConfig {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::optional<std::string> maker_name;  // unset: callers take the identifier's 2nd part
    std::string frontend_dist;              // relative to config/
    std::optional<std::string> dev_url;     // pages never come from a development server
    std::vector<std::string> bundle_icons;  // relative to panels/tembril/
    std::vector<std::string> windows;       // labels of windows the shell creates itself
    std::optional<std::string> content_security_policy;
    bool isolation = false;
    bool tray_icon = false;
    bool global_page_api = false;  // publish the shell's page API as a global object
};

struct PackageIdentity {
    std::string name;
    SemanticVersion version;
    std::string_view authors;
    std::string_view description;
    std::string_view module_name;
};

struct AppContext {
    AppContext() = default;
    AppContext(AppContext&&) = default;
    AppContext& operator=(AppContext&&) = default;
    // Built once and handed on whole, never duplicated.
    AppContext(const AppContext&) = delete;
    AppContext& operator=(const AppContext&) = delete;

    AppConfig config;
    PackageIdentity package;
    std::optional<WindowIcon> app_icon;
    WindowIcon default_window_icon;
    AccessControl access;
    AssetProvider assets;
    // Page-API scripts to run in every page besides the shell's. Empty: the window shell runs its
    // own page-API bundle in every page itself.
    std::vector<std::string_view> global_page_api_scripts;
};

// Builds the record from constant data and a copy of the asset table. Fails with a short text
// (a version that does not parse, a permission that does not resolve, a glob or pattern that
// does not compile).
[[nodiscard]] std::expected<AppContext, std::string> build_app_context(
    const EmbeddedAssetTable& assets);

}  // namespace vn::config
