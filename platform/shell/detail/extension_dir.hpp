// Where the web processes load the shell's web process extension from: the build tree's folder
// when the running program is one of the build tree's, else the installed one. Code is loaded
// only from a folder that no one but root and this user can change.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vn::shell::detail {

struct ExtensionPlaces {
    std::filesystem::path build_root;  // the build tree
    std::filesystem::path build_dir;   // the extension's folder in it
    std::filesystem::path install_dir;
    std::string_view library;  // the extension's file name
};

// The folder for a program at `program` (a real path), checked.
[[nodiscard]] std::expected<std::filesystem::path, std::string> extension_folder(
    const std::filesystem::path& program, const ExtensionPlaces& places);

// Why code in `dir`/`library` could be changed by others (a folder on its way, itself or the
// library writable by another user, or owned by one), or missing; nothing when it is sound.
// Folders with the sticky bit (/tmp) may be writable by all on the way, not at the end.
[[nodiscard]] std::optional<std::string> unsafe_code_folder(const std::filesystem::path& dir,
                                                            std::string_view library);

// Whether a process with this /proc/self/uid_map runs in the initial user namespace (the whole
// range mapped onto itself); an empty or unreadable map counts as the initial one. Only outside
// it are files owned by the kernel's overflow uid (another namespace's users, root among them)
// taken as root's.
[[nodiscard]] bool initial_user_namespace(std::string_view uid_map);

}  // namespace vn::shell::detail
