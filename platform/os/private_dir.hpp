#pragma once
// A folder of this user's alone, and the files in it. Such a folder may sit in a temporary
// folder that every user can write to, so no link is followed into it or inside it, and nothing
// another user owns is taken for ours.
#include <expected>
#include <filesystem>

#include "platform/os/fd.hpp"

namespace vn::os {

struct PrivateError {
    enum class Kind {
        system,        // the step below failed with the errno value `err`
        not_a_folder,  // a symbolic link, or something other than a folder, stands in its place
        not_ours,      // the folder belongs to another user
        not_private,   // group or others may write into the folder: its files may be planted
        not_a_file,    // the file is not a regular file of this user
    };
    enum class Step { make, open, stat, narrow, truncate };
    Kind kind = Kind::system;
    Step step = Step::open;
    int err = 0;
};

// Opens the folder; with `create`, it and its missing parents are made with mode 0700 first. A
// link in the folder's place is refused however the path is written, trailing separators
// included. A folder of ours that group or others may only enter is narrowed to 0700 rather
// than refused: the same user's other programs may have made it under their own umask, and they
// must still meet us there. One that they may write into is refused.
[[nodiscard]] std::expected<Fd, PrivateError> open_private_dir(const std::filesystem::path& dir,
                                                               bool create);

// Opens `name`, one name inside a folder from open_private_dir, without following a link; a new
// file gets mode 0600. `flags` holds the access mode and any of O_CREAT, O_EXCL, O_TRUNC and
// O_APPEND; O_TRUNC takes effect only once the file has been found to be a regular file of ours.
[[nodiscard]] std::expected<Fd, PrivateError> open_private_file(int dirfd,
                                                                const std::filesystem::path& name,
                                                                int flags);

}  // namespace vn::os
