/*
 * Finds the sign-in directory from the environment, tells whether sharing is on, and reads the
 * sign-out marker. Without an explicit directory the path depends on the base folder and a hash of
 * HOME, so processes meet in one directory only if they see the same values. The marker reader
 * gives 0 for every failure, so its caller cannot tell a missing marker from an unreadable one.
 */
#include "shared-signin/src/store/signin_dir.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/os/private_dir.hpp"
#include "platform/text/text.hpp"
#include "shared-signin/src/store/marker.hpp"

namespace vn::signin {
namespace fs = std::filesystem;

namespace {

const char* env_nonempty(const char* name) {
    const char* v = std::getenv(name);
    return (v != nullptr && *v != '\0') ? v : nullptr;
}

}  // namespace

// FNV-1a over 64 bits, cut to the low 32; the unsigned multiplication wraps, and any change here
// would move the directory.
std::uint32_t signin_dir_hash(std::string_view bytes) {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (const unsigned char b : bytes) {
        h ^= b;
        h *= 0x100000001b3ULL;
    }
    return static_cast<std::uint32_t>(h);
}

fs::path signin_dir() {
    if (const char* dir = env_nonempty("VELUNOR_SIGNIN_DIR")) return fs::path(dir);
    fs::path base;
    if (const char* run = env_nonempty("XDG_RUNTIME_DIR")) {
        base = run;
    } else if (const char* tmp = env_nonempty("TMPDIR")) {
        base = tmp;
    } else {
        base = "/tmp";
    }
    std::string_view home;
    // A HOME that is unset or not UTF-8 is hashed as empty text.
    if (const char* h = std::getenv("HOME"); h != nullptr && vn::text::is_valid_utf8(h)) home = h;
    // The prefix of 15 characters, 8 hex digits and the closing NUL take 24 of the 32 bytes.
    char name[32];
    std::snprintf(name, sizeof name, "velunor-signin-%08x",
                  static_cast<unsigned>(signin_dir_hash(home)));
    return base / name;
}

bool shared_signin_enabled() {
    const char* v = std::getenv("VELUNOR_SHARED_SIGNIN");
    if (v == nullptr || !vn::text::is_valid_utf8(v)) return true;
    // Only 0 switches sharing off; "false" or an empty value leaves it on.
    return vn::text::trim_white_space(v) != "0";
}

std::int64_t read_signed_out_at(const fs::path& dir) {
    // The marker is a few bytes; anything far larger is not one.
    constexpr std::size_t kMaxMarkerBytes = 64 * 1024;
    auto dfd = os::open_private_dir(dir, false);
    if (!dfd) return 0;
    auto fd = os::open_private_file(dfd->get(), kMarkerFileName, O_RDONLY);
    if (!fd) return 0;
    std::string content;
    char buf[4096];
    while (true) {
        const ssize_t n = ::read(fd->get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return 0;
        }
        if (n == 0) break;
        content.append(buf, static_cast<std::size_t>(n));
        // Tested after each read, so the content never grows more than one buffer beyond the
        // limit.
        if (content.size() > kMaxMarkerBytes) return 0;
    }
    return parse_signed_out_at(content);
}

}  // namespace vn::signin
