// The "path" group: the user's folders by name, and path text joined, split and normalized the
// POSIX way.
#include "platform/shell/detail/path_group.hpp"

#include <glib.h>

#include <system_error>

namespace vn::shell::detail {
namespace {

namespace fs = std::filesystem;

using Base = std::expected<std::optional<fs::path>, std::string>;

// Has three outcomes: an error for a name not in kNames, an empty optional for a known name whose
// folder this system does not give, and otherwise the path. A new name has to be added to kNames
// as well as to the tests below, or it is refused first.
Base base_directory(const std::string& name, const PathPlaces& places) {
    static const char* const kNames[] = {
        "home",    "cache",      "config",   "data",           "local_data", "temp",
        "runtime", "app_config", "app_data", "app_local_data", "app_cache",  "app_log",
        "font",    "executable", "resource", "desktop",        "document",   "download",
        "audio",   "picture",    "public",   "template",       "video"};
    bool known = false;
    for (const char* n : kNames) known = known || name == n;
    if (!known) return std::unexpected("unknown base directory `" + name + "`");

    const SessionDirs d = places.dirs();
    const std::string& id = places.identifier;
    if (name == "home") return d.home;
    if (name == "cache") return d.cache;
    if (name == "config") return d.config;
    if (name == "data" || name == "local_data") return d.data;
    if (name == "temp") return d.temp;
    if (name == "runtime") return d.runtime;
    if (name == "app_config") return d.config / id;
    if (name == "app_data" || name == "app_local_data") return d.data / id;
    if (name == "app_cache") return d.cache / id;
    if (name == "app_log") return d.data / id / "logs";
    if (name == "font") return d.data / "fonts";
    if (name == "executable") return d.executable;
    if (name == "resource") return d.program_dir;
    // What is left are the user folders, whose keys session_dirs fills in under these same names.
    auto it = d.user_dirs.find(name);
    if (it == d.user_dirs.end()) return std::optional<fs::path>();
    return it->second;
}

// One piece that is not a string refuses the whole list. An empty list is accepted: resolve then
// gives the current directory and join gives ".".
std::expected<std::vector<std::string>, std::string> paths_arg(const Json& args) {
    const Json* v = member(args, "paths");
    if (!v || !v->is_array()) return std::unexpected(invalid_member("paths"));
    std::vector<std::string> out;
    for (auto& p : *v) {
        if (!p.is_string()) return std::unexpected(invalid_member("paths"));
        out.push_back(p.get<std::string>());
    }
    return out;
}

// Works on the text alone: nothing has to exist and symbolic links are not followed. "a/./b/../c/"
// becomes "a/c/", then loses its last slash to give "a/c"; the size test keeps "/" whole.
std::string normalized(const fs::path& p) {
    std::string s = p.lexically_normal().string();
    if (s.size() > 1 && s.back() == '/') s.pop_back();
    return s.empty() ? "." : s;
}

Answer resolve_directory(const Json& args, const PathPlaces& places) {
    auto name = text_member(args, "directory");
    if (!name) return std::unexpected(name.error());
    auto base = base_directory(*name, places);
    if (!base) return std::unexpected(base.error());
    // The name was valid here, but its folder is missing, so this error differs from the one for
    // an unknown name.
    if (!*base) return std::unexpected(std::string("the directory is not known on this system"));
    fs::path p = **base;
    if (const Json* rel = member(args, "path"); rel && rel->is_string())
        p /= rel->get<std::string>();
    return Json(normalized(p));
}

// Starts from the current directory. From /home/u, the pieces "a", "../b", "/c" and "d" pass
// through /home/u/a/../b, start over at /c and end as /c/d.
Answer resolve(const Json& args, const PathPlaces& places) {
    auto paths = paths_arg(args);
    if (!paths) return std::unexpected(paths.error());
    fs::path p = places.current();
    for (auto& s : *paths) p /= s;  // an absolute piece starts over
    return Json(normalized(p));
}

Answer normalize(const Json& args, const PathPlaces&) {
    auto s = text_member(args, "path");
    if (!s) return std::unexpected(s.error());
    return Json(s->empty() ? std::string(".") : normalized(*s));
}

Answer join(const Json& args, const PathPlaces&) {
    auto paths = paths_arg(args);
    if (!paths) return std::unexpected(paths.error());
    fs::path p;
    for (auto& s : *paths) {
        // Empty pieces add nothing; if no other piece is left, p stays empty and the answer is
        // ".".
        if (s.empty()) continue;
        p /= fs::path(s).relative_path() == fs::path(s) ? fs::path(s) : fs::path(s).relative_path();
    }
    return Json(p.empty() ? std::string(".") : normalized(p));
}

Answer dirname(const Json& args, const PathPlaces&) {
    auto s = text_member(args, "path");
    if (!s) return std::unexpected(s.error());
    fs::path p = *s;
    // A bare "b" has no parent, and the parent of "/" is "/" itself, so both are refused; "/a/b"
    // gives "/a".
    if (!p.has_parent_path() || p.parent_path() == p)
        return std::unexpected(std::string("path has no parent"));
    return Json(p.parent_path().string());
}

Answer extname(const Json& args, const PathPlaces&) {
    auto s = text_member(args, "path");
    if (!s) return std::unexpected(s.error());
    std::string e = fs::path(*s).extension().string();
    // An extension comes with its dot, so "a." yields just "." and is refused along with names
    // that have none. ".profile" counts as having none, and "a.tar.gz" gives "gz".
    if (e.size() <= 1) return std::unexpected(std::string("path has no extension"));
    return Json(e.substr(1));
}

// Trailing slashes are stepped over first, so "/a/b.txt/" gives "b.txt". The has_relative_path
// test ends that loop at "/", which is its own parent; "/" then has no file name and is refused.
Answer basename(const Json& args, const PathPlaces&) {
    auto s = text_member(args, "path");
    if (!s) return std::unexpected(s.error());
    fs::path p = *s;
    while (p.has_relative_path() && p.filename().empty()) p = p.parent_path();
    std::string b = p.filename().string();
    if (b.empty()) return std::unexpected(std::string("path has no file name"));
    if (const Json* ext = member(args, "ext"); ext && ext->is_string()) {
        std::string e = ext->get<std::string>();
        // The suffix goes only if something remains: with ext ".txt", "b.txt" becomes "b" but
        // ".txt" stays whole.
        if (!e.empty() && b.size() > e.size() && b.ends_with(e)) b.erase(b.size() - e.size());
    }
    return Json(b);
}

Answer is_absolute(const Json& args, const PathPlaces&) {
    auto s = text_member(args, "path");
    if (!s) return std::unexpected(s.error());
    return Json(fs::path(*s).is_absolute());
}

}  // namespace

SessionDirs session_dirs() {
    SessionDirs d;
    d.home = g_get_home_dir();
    d.cache = g_get_user_cache_dir();
    d.config = g_get_user_config_dir();
    d.data = g_get_user_data_dir();
    d.runtime = g_get_user_runtime_dir();
    // The overloads that take ec report failure through it instead of throwing; on failure the
    // member keeps its initial value.
    std::error_code ec;
    if (fs::path t = fs::temp_directory_path(ec); !ec) d.temp = t;
    const char* bin = g_getenv("XDG_BIN_HOME");
    // An empty variable counts as unset. The fallback builds on d.home, which must be set before
    // this.
    d.executable = bin && *bin ? fs::path(bin) : d.home / ".local" / "bin";
    // The link names the running program's file, so for /opt/x/app the program directory is
    // /opt/x.
    if (fs::path exe = fs::read_symlink("/proc/self/exe", ec); !ec)
        d.program_dir = exe.parent_path();
    const std::pair<const char*, GUserDirectory> user[] = {
        {"desktop", G_USER_DIRECTORY_DESKTOP},    {"document", G_USER_DIRECTORY_DOCUMENTS},
        {"download", G_USER_DIRECTORY_DOWNLOAD},  {"audio", G_USER_DIRECTORY_MUSIC},
        {"picture", G_USER_DIRECTORY_PICTURES},   {"public", G_USER_DIRECTORY_PUBLIC_SHARE},
        {"template", G_USER_DIRECTORY_TEMPLATES}, {"video", G_USER_DIRECTORY_VIDEOS}};
    for (auto [name, dir] : user) {
        // GLib gives null for a folder the user has not set up; leaving it out makes
        // base_directory return an empty optional.
        if (const char* p = g_get_user_special_dir(dir)) d.user_dirs.emplace(name, p);
    }
    return d;
}

const std::map<std::string, PathCommand, std::less<>>& path_commands() {
    // Built once, on the first call, and shared afterwards, so the returned reference stays valid.
    static const std::map<std::string, PathCommand, std::less<>> commands = {
        {"resolve_directory", resolve_directory},
        {"resolve", resolve},
        {"normalize", normalize},
        {"join", join},
        {"dirname", dirname},
        {"extname", extname},
        {"basename", basename},
        {"is_absolute", is_absolute},
    };
    return commands;
}

Group path_group() {
    Group g;
    for (const auto& [name, run] : path_commands()) {
        g[name] = answer([run](Invoke& c) -> Answer {
            // session_dirs is handed over uncalled: the folders are looked up afresh when
            // resolve_directory asks, and the current directory when resolve does. The other
            // commands use neither.
            const PathPlaces places{c.app.context().identifier, session_dirs,
                                    [] { return fs::current_path(); }};
            return run(c.args, places);
        });
    }
    return g;
}

}  // namespace vn::shell::detail
