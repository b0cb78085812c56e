#pragma once
// The permission manifests: for each command group, one allowing and one denying permission per
// command, and the group's default set.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vn::config {

struct Permission {
    std::string identifier;
    std::vector<std::string> commands_allowed;
    std::vector<std::string> commands_denied;
};

struct PermissionSet {
    std::string identifier;
    std::string description;
    std::vector<std::string> permissions;  // references, in the set's own order
};

struct PermissionManifest {
    std::optional<PermissionSet> default_set;
    std::map<std::string, Permission, std::less<>> permissions;  // by identifier, byte order
    std::map<std::string, PermissionSet, std::less<>> sets;
};

using ManifestMap = std::map<std::string, PermissionManifest, std::less<>>;

// Key of the program's own manifest.
inline constexpr std::string_view kAppManifestKey = "__app-acl__";

// "allow-" or "deny-" followed by the command name with "_" turned into "-".
[[nodiscard]] std::string allow_permission_id(std::string_view command);
[[nodiscard]] std::string deny_permission_id(std::string_view command);

// The eleven manifests of the program and the window shell's built-in groups.
[[nodiscard]] ManifestMap build_manifests();

// The program's own command names, in the order of their permissions.
[[nodiscard]] const std::vector<std::string_view>& app_command_names();

[[nodiscard]] const PermissionManifest* find_manifest(const ManifestMap& map, std::string_view key);
[[nodiscard]] const Permission* find_permission(const PermissionManifest& m, std::string_view id);
// "default" names the default set.
[[nodiscard]] const PermissionSet* find_set(const PermissionManifest& m, std::string_view id);

struct Reference {
    std::string_view manifest;  // the given manifest when the reference has no colon
    std::string_view name;
};
// A reference with colons splits at its last colon: "core:window:default" is the set "default"
// of "core:window".
[[nodiscard]] Reference split_reference(std::string_view reference, std::string_view in_manifest);

}  // namespace vn::config
