#include "platform/os/private_dir.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace vn::os {
namespace fs = std::filesystem;

namespace {

std::unexpected<PrivateError> failed(PrivateError::Step step, int err) {
    return std::unexpected(PrivateError{PrivateError::Kind::system, step, err});
}

std::unexpected<PrivateError> refused(PrivateError::Kind kind) {
    return std::unexpected(PrivateError{kind, PrivateError::Step::stat, 0});
}

// mkdir -p with mode 0700, from the folder itself upwards only as far as something is missing.
// Whatever exists already is checked when it is opened.
int make_dirs(const fs::path& p) {
    if (::mkdir(p.c_str(), 0700) == 0 || errno == EEXIST) return 0;
    if (errno != ENOENT) return errno;
    const fs::path parent = p.parent_path();
    if (parent.empty() || parent == p) return ENOENT;
    if (const int e = make_dirs(parent); e != 0) return e;
    if (::mkdir(p.c_str(), 0700) == 0 || errno == EEXIST) return 0;
    return errno;
}

// The kernel resolves a last name followed by "/" (or "/.") through a link, O_NOFOLLOW or not;
// without them the last name is the folder's own.
fs::path without_trailing_separators(const fs::path& p) {
    std::string s = p.native();
    while (true) {
        if (s.size() > 1 && s.back() == '/') {
            s.pop_back();
        } else if (s.size() > 2 && s.ends_with("/.")) {
            s.resize(s.size() - 2);
        } else {
            return s;
        }
    }
}

}  // namespace

std::expected<Fd, PrivateError> open_private_dir(const fs::path& given, bool create) {
    using Step = PrivateError::Step;
    const fs::path dir = without_trailing_separators(given);
    if (create) {
        if (const int e = make_dirs(dir); e != 0) return failed(Step::make, e);
    }
    Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        if (errno == ELOOP || errno == ENOTDIR) return refused(PrivateError::Kind::not_a_folder);
        return failed(Step::open, errno);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return failed(Step::stat, errno);
    if (st.st_uid != ::geteuid()) return refused(PrivateError::Kind::not_ours);
    if ((st.st_mode & 022) != 0) return refused(PrivateError::Kind::not_private);
    if ((st.st_mode & 077) != 0 && ::fchmod(fd.get(), 0700) != 0) {
        return failed(Step::narrow, errno);
    }
    return fd;
}

std::expected<Fd, PrivateError> open_private_file(int dirfd, const fs::path& name, int flags) {
    using Step = PrivateError::Step;
    // Without O_NONBLOCK a fifo in the file's place would hold the open until a peer came; it
    // changes nothing for a regular file.
    const int open_flags = (flags & ~O_TRUNC) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    Fd fd(::openat(dirfd, name.c_str(), open_flags, 0600));
    if (!fd) return failed(Step::open, errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return failed(Step::stat, errno);
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        return refused(PrivateError::Kind::not_a_file);
    }
    if ((flags & O_TRUNC) != 0 && ::ftruncate(fd.get(), 0) != 0) {
        return failed(Step::truncate, errno);
    }
    return fd;
}

}  // namespace vn::os
