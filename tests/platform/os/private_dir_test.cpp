/*
 * Runs a table of folder and file situations through open_private_dir and open_private_file, each
 * in a temporary root of its own. A case first arranges the root; the loop then notes what stands
 * at the target, makes the calls, and compares the result with the case and the disk with the
 * notes. Two bystanders outside the target are checked after every case that runs, so a link that
 * was followed shows up as a change there. Cases that hand something to another user run only as
 * root. A second, short test covers opening with creation switched off.
 */
#include "platform/os/private_dir.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "tests/support/files.hpp"

namespace vn::os {
namespace {
namespace fs = std::filesystem;
using Kind = PrivateError::Kind;

// The cases that use this id run only under effective uid 0, so it never equals the caller's own.
constexpr uid_t kOtherUser = 65534;

// Uses lstat so that a link at the end of the path is judged itself and not by its target. The
// mask keeps the permission, setuid, setgid and sticky bits and drops the file type, so results
// compare directly with values such as 0700.
mode_t mode_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

// Each case sets up what it needs under the root, then opens the folder (creating it) and, when
// a name is given, that file in it. root/"outside" and root/"elsewhere" are what a link points
// to; they must never change.
struct Case {
    const char* what;
    const char* dir;  // under the root
    // Returns nothing, as ASSERT_* needs; a fatal failure in it leaves only the lambda, and the
    // loop goes on with the case.
    std::function<void(const fs::path& root)> setup;
    const char* file;  // nullptr: the folder alone
    int flags;
    std::optional<Kind> refused;  // nullopt: opened
    int err;                      // for Kind::system
    bool needs_root;
};

TEST(PrivateDir, FolderAndFileRules) {
    // The mode made here depends on the umask, so cases that turn on the mode set it with chmod
    // afterwards.
    const auto folder = [](const fs::path& r) { fs::create_directory(r / "dir"); };
    const Case cases[] = {
        {"missing folder and parents are made",
         "a/b/dir",
         [](const fs::path&) {},
         nullptr,
         0,
         {},
         0,
         false},
        {"link in place of the folder", "dir",
         [](const fs::path& r) { fs::create_directory_symlink(r / "elsewhere", r / "dir"); },
         nullptr, 0, Kind::not_a_folder, 0, false},
        {"file in place of the folder", "dir",
         [](const fs::path& r) { test::write_file(r / "dir", "x"); }, nullptr, 0,
         Kind::not_a_folder, 0, false},
        {"file in place of a parent", "parent/dir",
         [](const fs::path& r) { test::write_file(r / "parent", "x"); }, nullptr, 0, Kind::system,
         ENOTDIR, false},
        {"folder of another user", "dir",
         [&](const fs::path& r) {
             folder(r);
             ASSERT_EQ(::chown((r / "dir").c_str(), kOtherUser, kOtherUser), 0);
         },
         nullptr, 0, Kind::not_ours, 0, true},
        {"folder of ours that others may read is narrowed",
         "dir",
         [&](const fs::path& r) {
             folder(r);
             // Read and search bits alone are no ground for refusal: 0755 has to end up as 0700,
             // which the loop checks after the open.
             ASSERT_EQ(::chmod((r / "dir").c_str(), 0755), 0);
         },
         nullptr,
         0,
         {},
         0,
         false},
        // Another user may have planted the marker: refused, and nothing is narrowed.
        {"folder of ours that others may write into", "dir",
         [&](const fs::path& r) {
             folder(r);
             test::write_file(r / "dir" / "signed-out-at", "planted");
             ASSERT_EQ(::chmod((r / "dir").c_str(), 0777), 0);
         },
         "signed-out-at", O_RDONLY, Kind::not_private, 0, false},
        {"folder of ours that the group may write into", "dir",
         [&](const fs::path& r) {
             folder(r);
             ASSERT_EQ(::chmod((r / "dir").c_str(), 0770), 0);
         },
         nullptr, 0, Kind::not_private, 0, false},
        // A trailing "/" or "/." makes the kernel follow a link despite O_NOFOLLOW.
        {"link written with a trailing separator", "dir/",
         [](const fs::path& r) { fs::create_directory_symlink(r / "elsewhere", r / "dir"); },
         nullptr, 0, Kind::not_a_folder, 0, false},
        {"link written with a trailing dot", "dir/.",
         [](const fs::path& r) { fs::create_directory_symlink(r / "elsewhere", r / "dir"); },
         nullptr, 0, Kind::not_a_folder, 0, false},
        {"folder written with trailing separators",
         "dir//",
         [&](const fs::path& r) {
             folder(r);
             ASSERT_EQ(::chmod((r / "dir").c_str(), 0755), 0);
         },
         nullptr,
         0,
         {},
         0,
         false},
        {"new file", "dir", [](const fs::path&) {}, "f", O_WRONLY | O_CREAT | O_EXCL, {}, 0, false},
        {"existing file is truncated",
         "dir",
         [&](const fs::path& r) {
             folder(r);
             test::write_file(r / "dir" / "f", "old");
         },
         "f",
         O_WRONLY | O_CREAT | O_TRUNC,
         {},
         0,
         false},
        {"link in place of a file", "dir",
         [&](const fs::path& r) {
             folder(r);
             // The link leads to a file that holds "keep"; following it with O_TRUNC would empty
             // that file, which the loop would notice.
             fs::create_symlink(r / "outside", r / "dir" / "f");
         },
         "f", O_WRONLY | O_CREAT | O_TRUNC, Kind::system, ELOOP, false},
        {"link in place of a new file", "dir",
         [&](const fs::path& r) {
             folder(r);
             // O_CREAT with O_EXCL fails on an existing name even if it is a link, hence EEXIST
             // here and ELOOP in the case before.
             fs::create_symlink(r / "outside", r / "dir" / "f");
         },
         "f", O_WRONLY | O_CREAT | O_EXCL, Kind::system, EEXIST, false},
        {"folder in place of a file", "dir",
         [](const fs::path& r) { fs::create_directories(r / "dir" / "f"); }, "f", O_RDONLY,
         Kind::not_a_file, 0, false},
        // Opening a fifo for reading does not wait for a writer; it must then be refused.
        {"fifo in place of a file", "dir",
         [&](const fs::path& r) {
             folder(r);
             ASSERT_EQ(::mkfifo((r / "dir" / "f").c_str(), 0600), 0);
         },
         "f", O_RDONLY, Kind::not_a_file, 0, false},
        // Refused before it is truncated.
        {"file of another user", "dir",
         [&](const fs::path& r) {
             folder(r);
             test::write_file(r / "dir" / "f", "theirs");
             ASSERT_EQ(::chmod((r / "dir" / "f").c_str(), 0666), 0);
             // Root can open this file whatever its owner and mode, so the refusal has to come
             // from a look at the owner. The text "theirs" is compared later to show that nothing
             // was cut.
             ASSERT_EQ(::chown((r / "dir" / "f").c_str(), kOtherUser, kOtherUser), 0);
         },
         "f", O_WRONLY | O_TRUNC, Kind::not_a_file, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needs_root && ::geteuid() != 0) continue;  // changing an owner needs root
        test::TempDir tmp;
        const fs::path root = tmp.path();
        test::write_file(root / "outside", "keep");
        fs::create_directory(root / "elsewhere");
        ASSERT_EQ(::chmod((root / "elsewhere").c_str(), 0755), 0);
        c.setup(root);
        // Joining does not normalise, so a trailing "/" or "/." in the case reaches
        // open_private_dir as written.
        const fs::path dir = root / c.dir;
        // symlink_status does not throw when a part of the path is missing or a parent is a plain
        // file; it reports not found, and the mode check at the end is then left out.
        const std::optional<mode_t> mode_before =
            fs::exists(fs::symlink_status(dir)) ? std::optional(mode_of(dir)) : std::nullopt;
        const bool existed = c.file != nullptr && fs::exists(fs::symlink_status(dir / c.file));
        // Only regular files are read for the later comparison; opening the fifo here would wait
        // for a writer.
        const bool regular = existed && fs::is_regular_file(fs::symlink_status(dir / c.file));
        const std::string before = regular ? test::read_file(dir / c.file) : "";

        std::optional<PrivateError> error;
        std::optional<Fd> opened;
        bool folder_refused = false;
        // d stays alive through the whole if chain, so the folder's descriptor is still open while
        // open_private_file works from it.
        if (auto d = open_private_dir(dir, true); !d) {
            error = d.error();
            folder_refused = true;
        } else if (c.file == nullptr) {
            opened = std::move(*d);
        } else if (auto f = open_private_file(d->get(), c.file, c.flags); !f) {
            error = f.error();
        } else {
            opened = std::move(*f);
        }

        EXPECT_EQ(test::read_file(root / "outside"), "keep");
        EXPECT_TRUE(fs::is_empty(root / "elsewhere"));
        EXPECT_EQ(mode_of(root / "elsewhere"), 0755u);
        if (!c.refused) {
            if (error) {
                // Reports and moves on, so the remaining cases still run and the empty optional is
                // not dereferenced.
                ADD_FAILURE() << "refused: " << static_cast<int>(error->kind) << " " << error->err;
                continue;
            }
            EXPECT_TRUE(*opened);
            EXPECT_EQ(mode_of(dir), 0700u);
            if (std::string_view(c.dir).starts_with("a/")) {
                EXPECT_EQ(mode_of(root / "a"), 0700u);
            }
            if (c.file != nullptr) {
                if (!existed) {
                    EXPECT_EQ(mode_of(dir / c.file), 0600u);
                }
                // Both openings that succeed leave an empty file: one is new, the other held "old"
                // and was truncated.
                EXPECT_EQ(fs::file_size(dir / c.file), 0u);
            }
            continue;
        }
        if (!error) {
            ADD_FAILURE() << "opened";
            continue;
        }
        EXPECT_EQ(error->kind, *c.refused);
        if (*c.refused == Kind::system) {
            EXPECT_EQ(error->err, c.err);
        }
        if (regular) {
            EXPECT_EQ(test::read_file(dir / c.file), before);
        }
        // A folder refused is left as it was.
        if (folder_refused && mode_before) {
            EXPECT_EQ(mode_of(dir), *mode_before);
        }
    }
}

TEST(PrivateDir, MissingFolderIsNotMadeWithoutCreate) {
    test::TempDir tmp;
    auto d = open_private_dir(tmp.path() / "dir", false);
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().kind, Kind::system);
    EXPECT_EQ(d.error().err, ENOENT);
    EXPECT_FALSE(fs::exists(tmp.path() / "dir"));
}

}  // namespace
}  // namespace vn::os
