// Where the shell loads its web process extension from, and which folders it refuses.
#include "platform/shell/detail/extension_dir.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "tests/support/files.hpp"

namespace {

namespace fs = std::filesystem;
using vn::shell::detail::extension_folder;
using vn::shell::detail::ExtensionPlaces;
using vn::shell::detail::initial_user_namespace;
using vn::shell::detail::unsafe_code_folder;

constexpr const char* kLib = "libext.so";

// <tmp>/on-the-way/ext/libext.so, modes 0755.
struct Tree {
    // Members are initialised in the order of declaration: way needs tmp, and dir needs way.
    vn::test::TempDir tmp{"vn-ext-dir"};
    fs::path way = tmp.path() / "on-the-way";
    fs::path dir = way / "ext";
    Tree() {
        fs::create_directories(dir);
        // create_directories is subject to the umask, so the modes are set outright.
        chmod(way.c_str(), 0755);
        chmod(dir.c_str(), 0755);
        vn::test::write_executable(dir / kLib, "x");
    }
};

TEST(ExtensionFolder, RefusesCodeOthersCouldChange) {
    struct Case {
        const char* name;
        std::function<void(Tree&)> change;
        const char* why;  // empty: sound
    };
    // A sticky folder lets only an entry's owner, the folder's owner or root rename or remove that
    // entry, but still lets anyone add new ones. So 01777 passes for a folder on the way and is
    // refused for the folder that holds the code. Group write for our own group passes, as 0775 on
    // the library shows, while 0757 does not.
    const Case cases[] = {
        {"our own folder and library", [](Tree&) {}, ""},
        {"the folder writable by all", [](Tree& t) { chmod(t.dir.c_str(), 0777); },
         ": writable by others"},
        {"the folder sticky and writable by all", [](Tree& t) { chmod(t.dir.c_str(), 01777); },
         ": writable by others"},
        {"a folder on the way writable by all", [](Tree& t) { chmod(t.way.c_str(), 0777); },
         ": writable by others"},
        {"a sticky folder on the way (/tmp)", [](Tree& t) { chmod(t.way.c_str(), 01777); }, ""},
        {"the library writable by all", [](Tree& t) { chmod((t.dir / kLib).c_str(), 0757); },
         ": writable by others"},
        {"the library group-writable for our own group",
         [](Tree& t) { chmod((t.dir / kLib).c_str(), 0775); }, ""},
        {"the library missing", [](Tree& t) { fs::remove(t.dir / kLib); }, ": missing"},
        {"the library a link",
         [](Tree& t) {
             // The target is a sound library of our own in a sound folder, so the link itself is
             // the only ground for refusal.
             vn::test::write_executable(t.way / kLib, "x");
             fs::remove(t.dir / kLib);
             fs::create_symlink(t.way / kLib, t.dir / kLib);
         },
         ": not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Tree t;
        c.change(t);
        auto why = unsafe_code_folder(t.dir, kLib);
        if (*c.why == 0) {
            EXPECT_EQ(why, std::nullopt);
        } else {
            ASSERT_TRUE(why);
            EXPECT_TRUE(why->ends_with(c.why)) << *why;
        }
    }
}

TEST(ExtensionFolder, GroupWriteOfAnotherGroupIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file another group";
    Tree t;
    // The offset makes the group differ from the process's own, for which group write is accepted
    // on the library above.
    ASSERT_EQ(chown(t.dir.c_str(), 0, getegid() + 4242), 0);
    chmod(t.dir.c_str(), 0775);
    auto why = unsafe_code_folder(t.dir, kLib);
    ASSERT_TRUE(why);
    EXPECT_TRUE(why->ends_with(": writable by others")) << *why;
}

TEST(ExtensionFolder, TheInitialUserNamespaceIsTheWholeRangeMappedOntoItself) {
    struct Case {
        // The columns are the first id inside, the first id outside and the length. A length of
        // 4294967295 starting at 0 covers every id up to 4294967294, which leaves out only the
        // reserved uid_t value -1.
        const char* map;
        bool initial;
    };
    const Case cases[] = {
        {"         0          0 4294967295\n", true},
        {"0 0 4294967295", true},
        {"", true},                                     // unreadable: nothing is taken for root's
        {"         0          0          1\n", false},  // unshare -r
        {"0 1000 1\n", false},
        {"0 0 4294967294\n", false},
        {"0 0 4294967295\n1 1 1\n", false},
        {"0 0 4294967295 9\n", false},
    };
    for (const auto& c : cases) EXPECT_EQ(initial_user_namespace(c.map), c.initial) << c.map;
}

// Outside a user namespace the overflow uid is the real user "nobody", whose code is refused.
TEST(ExtensionFolder, TheOverflowUidIsAnotherUserInTheInitialNamespace) {
    const std::string map = vn::test::read_file("/proc/self/uid_map");
    // In other user namespaces an owner without a mapping also shows up as the overflow uid, so
    // the id would not point to one certain user there.
    if (geteuid() != 0 || !initial_user_namespace(map))
        GTEST_SKIP() << "needs root in the initial user namespace to give a file to nobody";
    const auto overflow = std::stoul(vn::test::read_file("/proc/sys/kernel/overflowuid"));
    Tree t;
    ASSERT_EQ(chown((t.dir / kLib).c_str(), static_cast<uid_t>(overflow), getegid()), 0);
    auto why = unsafe_code_folder(t.dir, kLib);
    ASSERT_TRUE(why);
    EXPECT_TRUE(why->ends_with(": owned by another user")) << *why;
}

TEST(ExtensionFolder, TheBuildTreesProgramsUseTheBuildTreesFolder) {
    Tree build, installed;
    // The order is the build tree, its extension folder, the installed folder and the library's
    // name.
    const ExtensionPlaces places{build.tmp.path(), build.dir, installed.dir, kLib};
    // The program itself need not exist; its path alone decides between the two folders.
    EXPECT_EQ(extension_folder(build.tmp.path() / "src/main/prog", places),
              fs::canonical(build.dir));
    // A folder whose name merely begins with the build tree's is elsewhere.
    EXPECT_EQ(extension_folder(build.tmp.path().string() + "-other/prog", places),
              fs::canonical(installed.dir));
    EXPECT_EQ(extension_folder("/usr/bin/prog", places), fs::canonical(installed.dir));
    chmod(installed.dir.c_str(), 0777);
    // The chosen folder has to be sound as well, and a refusal comes back as an error with a fixed
    // start.
    auto refused = extension_folder("/usr/bin/prog", places);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("the shell's web extension cannot be loaded: "));
}

}  // namespace
