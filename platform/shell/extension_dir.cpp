/*
 * Chooses the folder from which the shell's web extension is loaded, and refuses it when someone
 * else could have changed its contents. The build folder is taken when the program lies under the
 * build root, otherwise the install folder. The chosen path is then resolved and judged entry by
 * entry, from the file system's root down to the library file, by type, owner and write
 * permission. An objection travels up as text that starts with the path concerned, and an empty
 * optional means there is none.
 */
#include "platform/shell/detail/extension_dir.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

namespace vn::shell::detail {

namespace fs = std::filesystem;

namespace {

// The owner that files of users outside this user namespace show (root's files among them).
// Only inside such a namespace: in the initial one it is a real user ("nobody").
std::optional<uid_t> unmapped_owner() {
    // Worked out once, on the first call, and kept for the life of the process.
    static const std::optional<uid_t> uid = []() -> std::optional<uid_t> {
        std::ifstream map("/proc/self/uid_map");
        if (initial_user_namespace(std::string(std::istreambuf_iterator<char>(map), {})))
            return std::nullopt;
        std::ifstream in("/proc/sys/kernel/overflowuid");
        // This value stays when the file cannot be opened, since reading from a failed stream
        // leaves v untouched.
        long v = 65534;
        in >> v;
        return static_cast<uid_t>(v);
    }();
    return uid;
}

// `folder` selects the expected type and `end` marks the last entry of a path. lstat judges a
// symbolic link itself, so a library that is a link fails as "not a regular file".
std::optional<std::string> unsafe_entry(const fs::path& p, bool folder, bool end) {
    struct stat st {};
    if (lstat(p.c_str(), &st) != 0) return p.string() + ": missing";
    if (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))
        return p.string() + (folder ? ": not a folder" : ": not a regular file");
    // Comparing with an empty optional is unequal for every uid, so in the initial namespace just
    // root and the effective user pass.
    if (st.st_uid != 0 && st.st_uid != geteuid() && st.st_uid != unmapped_owner())
        return p.string() + ": owned by another user";
    // In a sticky folder such as one of mode 1777, others cannot rename or remove entries they do
    // not own, so it may lie on the way. The last folder gets no such exception, because others
    // could still add files to it.
    const bool sticky_on_the_way = folder && !end && (st.st_mode & S_ISVTX);
    // Group write is ours alone when the group is our own (a user's private group).
    const bool group_write = (st.st_mode & S_IWGRP) && st.st_gid != getegid();
    if (!sticky_on_the_way && (group_write || (st.st_mode & S_IWOTH)))
        return p.string() + ": writable by others";
    return std::nullopt;
}

}  // namespace

// The single line "0 0 4294967295" maps every id to itself and gives true; "0 1000 1" gives false.
// An empty map, as from a file that could not be read, counts as initial, which leaves the owner
// check at its strictest.
bool initial_user_namespace(std::string_view uid_map) {
    std::istringstream in{std::string(uid_map)};
    std::string line;
    int lines = 0;
    bool whole = false;
    while (std::getline(in, line)) {
        if (line.find_first_not_of(" \t") == std::string::npos) continue;
        ++lines;
        std::istringstream fields(line);
        unsigned long long inside = 1, outside = 1, count = 0;
        std::string rest;
        // Reading `rest` must fail, or the line has a fourth field. `whole` describes the last
        // line read, hence the test for exactly one line below.
        whole = (fields >> inside >> outside >> count) && !(fields >> rest) && inside == 0 &&
                outside == 0 && count == 4294967295ULL;
    }
    return lines == 0 || (lines == 1 && whole);
}

std::optional<std::string> unsafe_code_folder(const fs::path& dir, std::string_view library) {
    std::error_code ec;
    const fs::path real = fs::canonical(dir, ec);
    if (ec) return dir.string() + ": " + ec.message();
    // For /usr/lib/x the chain is /, /usr, /usr/lib, /usr/lib/x. Links are already resolved, so a
    // parent reached through a link is checked where it really lies.
    std::vector<fs::path> chain{real.root_path()};
    for (const auto& part : real.relative_path()) chain.push_back(chain.back() / part);
    for (size_t i = 0; i < chain.size(); ++i) {
        if (auto why = unsafe_entry(chain[i], true, i + 1 == chain.size())) return why;
    }
    return unsafe_entry(real / library, false, true);
}

std::expected<fs::path, std::string> extension_folder(const fs::path& program,
                                                      const ExtensionPlaces& places) {
    std::error_code ec;
    const fs::path root = fs::weakly_canonical(places.build_root, ec);
    const auto rel = program.lexically_relative(root);
    // With root /b, /b/bin/app gives "bin/app" and is inside, while /usr/bin/app gives
    // "../usr/bin/app" and is not. The comparison is by path text, so `program` should come with
    // its links resolved.
    const bool in_build_tree = !ec && !rel.empty() && *rel.begin() != "..";
    fs::path dir = in_build_tree ? places.build_dir : places.install_dir;
    if (auto why = unsafe_code_folder(dir, places.library))
        return std::unexpected("the shell's web extension cannot be loaded: " + *why);
    return fs::canonical(dir);
}

}  // namespace vn::shell::detail
