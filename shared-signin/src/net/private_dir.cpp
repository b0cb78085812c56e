#include "shared-signin/src/net/private_dir.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vn::signin::detail {
namespace fs = std::filesystem;

void Fd::reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

namespace {

std::string sys_message(std::string_view what, const fs::path& p, int err) {
    std::string m(what);
    m += ' ';
    m += p.string();
    m += ": ";
    m += std::strerror(err);
    return m;
}

// mkdir -p with mode 0700; EEXIST is fine (whatever exists is checked on opening).
int make_dirs(const fs::path& p) {
    if (::mkdir(p.c_str(), 0700) == 0 || errno == EEXIST) return 0;
    if (errno != ENOENT) return errno;
    const fs::path parent = p.parent_path();
    if (parent.empty() || parent == p) return ENOENT;
    if (const int e = make_dirs(parent); e != 0) return e;
    if (::mkdir(p.c_str(), 0700) == 0 || errno == EEXIST) return 0;
    return errno;
}

}  // namespace

std::expected<Fd, std::string> open_private_dir(const fs::path& dir, bool create) {
    if (dir.empty()) return std::unexpected(std::string("empty sign-in directory path"));
    if (create) {
        if (const int e = make_dirs(dir); e != 0) {
            return std::unexpected(sys_message("cannot create", dir, e));
        }
    }
    Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        const int e = errno;
        if (e == ELOOP || e == ENOTDIR) {
            return std::unexpected(dir.string() + ": not a directory (or a symbolic link)");
        }
        return std::unexpected(sys_message("cannot open", dir, e));
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(sys_message("cannot stat", dir, errno));
    if (st.st_uid != ::geteuid()) {
        return std::unexpected(dir.string() + ": owned by another user");
    }
    return fd;
}

bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace vn::signin::detail
