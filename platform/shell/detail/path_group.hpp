// The "path" group's commands as functions of their arguments and the session's folders, so they
// run without a display.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/shell/detail/group.hpp"

namespace vn::shell::detail {

// The folders the base directories are made of.
struct SessionDirs {
    std::filesystem::path home, cache, config, data, runtime;
    std::optional<std::filesystem::path> temp;         // none when the system names no usable one
    std::filesystem::path executable;                  // $XDG_BIN_HOME, else ~/.local/bin
    std::optional<std::filesystem::path> program_dir;  // the running program's folder
    // The user's folders the session names: "desktop", "document", "download", "audio",
    // "picture", "public", "template", "video".
    std::map<std::string, std::filesystem::path, std::less<>> user_dirs;
};

// The running session's folders.
SessionDirs session_dirs();

struct PathPlaces {
    std::string identifier;                          // the program's, for the app_* folders
    std::function<SessionDirs()> dirs;               // asked by resolve_directory only
    std::function<std::filesystem::path()> current;  // the working folder, asked by resolve only
};

using PathCommand = Answer (*)(const Json& args, const PathPlaces& places);

// The group's commands by name.
const std::map<std::string, PathCommand, std::less<>>& path_commands();

}  // namespace vn::shell::detail
