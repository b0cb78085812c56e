#include "src/main/update/update.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "tests/platform/codesign/signing_kit.hpp"
#include "tests/src/main/update/base64_text.hpp"
#include "tests/support/env_guard.hpp"
#include "tests/support/path_stubs.hpp"

namespace vn::update {
namespace {
namespace fs = std::filesystem;
using test::b64;
using test::read_file;
using test::Signer;
using test::SigningKit;
using test::write_file;

TEST(CleanInstallerName, Table) {
    struct Row {
        std::string in, out;
    } rows[] = {
        {"C:\\Downloads\\Setup 1.2.EXE", "Setup1.2.EXE"},
        {"../../x/app.deb", "app.deb"},
        {"...", "bad installer name"},
        {"/", "bad installer name"},
        {"***", "bad installer name"},
        {".exe", "unsupported installer kind"},
        {"..exe", "unsupported installer kind"},
        {"setup.tar.gz", "unsupported installer kind"},
        {"..My-App_2.AppImage..", "My-App_2.AppImage"},
        {"pkg.déb", "unsupported installer kind"},  // é dropped: "pkg.db"
        {"naïve.msi", "nave.msi"},
        {std::string(124, 'a') + ".msi", std::string(124, 'a') + ".msi"},
        {std::string(125, 'a') + ".msi", "bad installer name"},
        {std::string(130, '*') + std::string(124, 'a') + ".msi", std::string(124, 'a') + ".msi"},
    };
    for (const auto& row : rows) {
        auto got = clean_installer_name(row.in);
        EXPECT_EQ(got ? *got : got.error(), row.out) << row.in;
    }
}

// Each test gets its own temporary folder, stub programs and signing policy.
class Update : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(root_ / "tmp");
        // The temporary folder is set as well, to show that nothing lands there.
        env_.set("TMPDIR", (root_ / "tmp").string());
        env_.set("XDG_CACHE_HOME", (root_ / "cache").string());
        stubs_.emplace(root_, std::vector<std::string>{"gpgv", "osslsigncode"});
        env_.set("PATH", stubs_->path());
        env_.set("VN_TEST_INSTALLER_MARKER", (root_ / "ran").string());
    }
    // Exit threads still sleeping hold only their own shared state.

    fs::path folder() const { return root_ / "cache" / "velunor-update"; }

    EmitFn recorder() {
        return [this](std::string_view event, std::string_view payload) {
            std::lock_guard lock(events_mutex_);
            events_.push_back(std::string(event) + " " + std::string(payload));
        };
    }
    std::vector<std::string> events() {
        std::lock_guard lock(events_mutex_);
        return events_;
    }

    // Streams a file into the slot as the page would, in a few chunks.
    void stream(const fs::path& file, const std::string& name, bool announce = true) {
        std::string bytes = read_file(file);
        ASSERT_TRUE(velunor_update_begin(slot_, name,
                                         announce ? std::optional(bytes.size()) : std::nullopt));
        for (std::size_t at = 0; at < bytes.size(); at += 3000)
            ASSERT_TRUE(velunor_update_chunk(slot_, b64(bytes.substr(at, 3000)), recorder()));
    }

    struct Exits {
        std::atomic<int> calls{0};
        std::atomic<int> last_code{-1};
    };
    ExitFn exit_counter() {
        return [e = exits_](int code) {
            e->last_code = code;
            ++e->calls;
        };
    }
    std::string ran() const { return read_file(root_ / "ran"); }

    test::TempDir tmp_{"vn-update-test"};
    fs::path root_ = tmp_.path();
    test::EnvGuard env_{"HOME"};
    std::optional<test::PathStubs> stubs_;
    UpdateSlot slot_;
    std::mutex events_mutex_;
    std::vector<std::string> events_;
    std::shared_ptr<Exits> exits_ = std::make_shared<Exits>();
};

TEST_F(Update, BeginMakesAnEmptyFileInAPrivateFolder) {
    auto path = velunor_update_begin(slot_, "C:\\Downloads\\Setup 1.2.EXE", std::nullopt);
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(*path, (folder() / "Setup1.2.EXE").string());
    EXPECT_EQ(fs::file_size(*path), 0u);
    struct stat st {};
    ASSERT_EQ(::stat(folder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(path->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Begin again truncates a file of the same name.
    write_file(*path, "old");
    ASSERT_TRUE(velunor_update_begin(slot_, "Setup1.2.EXE", 5));
    EXPECT_EQ(fs::file_size(*path), 0u);
}

TEST_F(Update, FolderIsInTheUsersCacheFolder) {
    struct Row {
        std::optional<std::string> cache, home;
        fs::path folder;
    } rows[] = {
        {(root_ / "cache").string(), (root_ / "home").string(), root_ / "cache"},
        {"relative/cache", (root_ / "home").string(), root_ / "home" / ".cache"},
        {"", (root_ / "home").string(), root_ / "home" / ".cache"},
        {std::nullopt, (root_ / "home").string(), root_ / "home" / ".cache"},
    };
    for (const auto& row : rows) {
        for (auto [name, value] : {std::pair{"XDG_CACHE_HOME", &row.cache}, {"HOME", &row.home}}) {
            env_.set(name, *value);
        }
        auto path = velunor_update_begin(slot_, "app.deb", std::nullopt);
        ASSERT_TRUE(path) << path.error();
        EXPECT_EQ(*path, (row.folder / "velunor-update" / "app.deb").string());
        // Missing folders on the way are made for this user alone.
        EXPECT_EQ(fs::status(row.folder).permissions() & fs::perms::all, fs::perms::owner_all);
    }
    EXPECT_TRUE(fs::is_empty(root_ / "tmp"));
}

TEST_F(Update, RefusedNamesMakeNoFile) {
    EXPECT_EQ(velunor_update_begin(slot_, "***", std::nullopt).error(), "bad installer name");
    EXPECT_EQ(velunor_update_begin(slot_, "setup.tar.gz", 4).error(), "unsupported installer kind");
    EXPECT_FALSE(fs::exists(folder() / "setup.tar.gz"));
    EXPECT_EQ(velunor_update_chunk(slot_, "YWJj", recorder()).error(), "no download in progress");
}

TEST_F(Update, FolderThatIsALinkIsRefused) {
    fs::create_directories(root_ / "elsewhere");
    fs::create_directories(folder().parent_path());
    fs::create_directory_symlink(root_ / "elsewhere", folder());
    auto path = velunor_update_begin(slot_, "app.deb", std::nullopt);
    ASSERT_FALSE(path);
    EXPECT_EQ(path.error(), "velunor-update folder is not a folder");
    EXPECT_TRUE(fs::is_empty(root_ / "elsewhere"));
}

TEST_F(Update, FolderOfAnotherUserIsRefusedAndAnOpenOneIsClosed) {
    fs::create_directories(folder());
    // Others could have put files in it: refused, left as it is.
    fs::permissions(folder(), fs::perms::all);
    auto open = velunor_update_begin(slot_, "app.deb", std::nullopt);
    ASSERT_FALSE(open);
    EXPECT_EQ(open.error(), "velunor-update folder is writable by other users");
    EXPECT_EQ(fs::status(folder()).permissions() & fs::perms::all, fs::perms::all);
    EXPECT_FALSE(fs::exists(folder() / "app.deb"));
    // Others may only look in (made under a 022 umask): narrowed and used.
    fs::permissions(folder(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    ASSERT_TRUE(velunor_update_begin(slot_, "app.deb", std::nullopt));
    EXPECT_EQ(fs::status(folder()).permissions() & fs::perms::all, fs::perms::owner_all);

    // A file placed as a link inside is not followed.
    fs::create_symlink(root_ / "target", folder() / "link.deb");
    EXPECT_FALSE(velunor_update_begin(slot_, "link.deb", std::nullopt));
    EXPECT_FALSE(fs::exists(root_ / "target"));

    if (::geteuid() != 0) GTEST_SKIP() << "changing a folder's owner needs root";
    ASSERT_EQ(::chown(folder().c_str(), 65534, 65534), 0);
    auto path = velunor_update_begin(slot_, "app.deb", std::nullopt);
    ASSERT_FALSE(path);
    EXPECT_EQ(path.error(), "velunor-update folder belongs to another user");
}

TEST_F(Update, PercentForTotalThree) {
    ASSERT_TRUE(velunor_update_begin(slot_, "a.deb", 3));
    EXPECT_EQ(velunor_update_chunk(slot_, "YQ", recorder()).value(), 1u);
    EXPECT_EQ(velunor_update_chunk(slot_, "Yg==", recorder()).value(), 2u);
    EXPECT_EQ(velunor_update_chunk(slot_, "Yw", recorder()).value(), 3u);
    EXPECT_EQ(velunor_update_chunk(slot_, "ZA", recorder()).value(), 4u);
    EXPECT_EQ(velunor_update_chunk(slot_, "", recorder()).value(), 4u);
    std::vector<std::string> expected{
        "velunor://update-progress {\"received\":1,\"total\":3,\"percent\":33}",
        "velunor://update-progress {\"received\":2,\"total\":3,\"percent\":67}",
        "velunor://update-progress {\"received\":3,\"total\":3,\"percent\":100}",
        "velunor://update-progress {\"received\":4,\"total\":3,\"percent\":100}",
        "velunor://update-progress {\"received\":4,\"total\":3,\"percent\":100}",
    };
    EXPECT_EQ(events(), expected);
    EXPECT_EQ(read_file(folder() / "a.deb"), "abcd");
    EXPECT_EQ(velunor_update_install(slot_, exit_counter(), SigningKit::get().policy()).error(),
              "size mismatch");
}

TEST_F(Update, PercentWithoutTotal) {
    ASSERT_TRUE(velunor_update_begin(slot_, "a.deb", std::nullopt));
    ASSERT_TRUE(velunor_update_chunk(slot_, "YWJj", recorder()));
    ASSERT_TRUE(velunor_update_begin(slot_, "b.deb", 0));
    ASSERT_TRUE(velunor_update_chunk(slot_, "YWJj", recorder()));
    for (const auto& e : events())
        EXPECT_EQ(e, "velunor://update-progress {\"received\":3,\"total\":0,\"percent\":-1}");
    EXPECT_EQ(update_percent(1, 200), 1);  // 0.5 rounds away from zero
    EXPECT_EQ(update_percent(1, 201), 0);
    EXPECT_EQ(update_percent(UINT64_MAX, 1), 100);
}

TEST_F(Update, BadChunkChangesNothing) {
    ASSERT_TRUE(velunor_update_begin(slot_, "a.deb", 6));
    ASSERT_TRUE(velunor_update_chunk(slot_, "YWJj", recorder()));
    EXPECT_EQ(velunor_update_chunk(slot_, "ZGVm\xc3\xa9", recorder()).error(), "bad base64");
    EXPECT_EQ(events().size(), 1u);
    EXPECT_EQ(read_file(folder() / "a.deb"), "abc");
    EXPECT_EQ(velunor_update_chunk(slot_, "ZGVm", recorder()).value(), 6u);
}

TEST_F(Update, SecondBeginStartsAFreshDownload) {
    auto first = velunor_update_begin(slot_, "one.deb", 3);
    ASSERT_TRUE(velunor_update_chunk(slot_, "YWJj", recorder()));
    auto second = velunor_update_begin(slot_, "two.deb", std::nullopt);
    ASSERT_TRUE(second);
    EXPECT_NE(*first, *second);
    EXPECT_EQ(velunor_update_chunk(slot_, "ZA", recorder()).value(), 1u);
    EXPECT_EQ(read_file(*first), "abc");
    EXPECT_EQ(read_file(*second), "d");
}

TEST_F(Update, InstallChecksTheDownloadFirst) {
    auto policy = SigningKit::get().policy();
    EXPECT_EQ(velunor_update_install(slot_, exit_counter(), policy).error(),
              "no download in progress");
    ASSERT_TRUE(velunor_update_begin(slot_, "a.AppImage", std::nullopt));
    EXPECT_EQ(velunor_update_install(slot_, exit_counter(), policy).error(), "incomplete download");
    ASSERT_TRUE(velunor_update_chunk(slot_, "YWJj", recorder()));
    write_file(folder() / "a.AppImage", "abcd");  // changed behind the program's back
    EXPECT_EQ(velunor_update_install(slot_, exit_counter(), policy).error(), "incomplete download");
    fs::remove(folder() / "a.AppImage");
    EXPECT_EQ(velunor_update_install(slot_, exit_counter(), policy).error(), "incomplete download");
    EXPECT_EQ(velunor_update_chunk(slot_, "YWJj", recorder()).error(), "No such file or directory");
    EXPECT_EQ(exits_->calls, 0);
}

TEST_F(Update, HolderThatFailsPoisonsTheSlot) {
    ASSERT_TRUE(velunor_update_begin(slot_, "a.deb", std::nullopt));
    try {
        auto guard = slot_.lock();
        throw std::runtime_error("holder failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(velunor_update_chunk(slot_, "YWJj", recorder()).error(), "state poisoned");
    EXPECT_EQ(velunor_update_install(slot_, exit_counter(), SigningKit::get().policy()).error(),
              "state poisoned");
    EXPECT_EQ(velunor_update_begin(slot_, "b.deb", std::nullopt).error(), "state poisoned");
    EXPECT_TRUE(fs::exists(folder() / "b.deb"));  // made before the lock is taken
}

TEST_F(Update, SignedAppImageIsStartedAndTheAppExitsOnce) {
    auto& kit = SigningKit::get();
    fs::path app = root_ / "source.AppImage";
    kit.make_appimage(app, Signer::publisher);
    stream(app, "Velunor-1.1.AppImage");
    fs::path path = folder() / "Velunor-1.1.AppImage";
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::owner_exec, fs::perms::none);

    EXPECT_EQ(velunor_update_install(slot_, exit_counter(), kit.policy()).value(), path.string());
    EXPECT_EQ(velunor_update_install(slot_, exit_counter(), kit.policy()).value(), path.string());
    EXPECT_EQ(exits_->calls, 0);  // the exit comes 0.9 s after the start
    for (int i = 0; i < 300 && (exits_->calls == 0 || ran().size() < 2 * 22); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(ran(), "ran with 0 argument(s)\nran with 0 argument(s)\n");
    // Both exit threads have had their 0.9 s; only one asked.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(exits_->calls, 1);
    EXPECT_EQ(exits_->last_code, 0);
}

TEST_F(Update, DebIsHandedToXdgOpen) {
    auto& kit = SigningKit::get();
    stubs_->add("xdg-open");
    fs::path deb = root_ / "source.deb";
    kit.make_deb(deb, Signer::publisher);
    stream(deb, "../../x/app.deb", false);
    auto path = velunor_update_install(slot_, exit_counter(), kit.policy());
    ASSERT_TRUE(path) << path.error();
    auto calls = stubs_->wait_calls("xdg-open", 1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], std::vector<std::string>{(folder() / "app.deb").string()});
}

TEST_F(Update, ExeIsStartedThroughCmd) {
    auto& kit = SigningKit::get();
    stubs_->add("cmd");
    fs::path exe = root_ / "source.exe";
    kit.make_exe(exe, Signer::publisher);
    stream(exe, "Setup.EXE");
    ASSERT_TRUE(velunor_update_install(slot_, exit_counter(), kit.policy()));
    auto calls = stubs_->wait_calls("cmd", 1);
    ASSERT_EQ(calls.size(), 1u);
    std::vector<std::string> expected{"/C", "start",   "",  (folder() / "Setup.EXE").string(),
                                      "/S", "/UPDATE", "/R"};
    EXPECT_EQ(calls[0], expected);
}

TEST_F(Update, MissingXdgOpenIsReportedAndTheAppKeepsRunning) {
    auto& kit = SigningKit::get();
    fs::path deb = root_ / "source.deb";
    kit.make_deb(deb, Signer::publisher);
    stream(deb, "app.deb");
    auto path = velunor_update_install(slot_, exit_counter(), kit.policy());
    ASSERT_FALSE(path);
    EXPECT_EQ(path.error(), "Failed to start installer: No such file or directory");
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_EQ(exits_->calls, 0);
}

// Nothing is started and nothing exits unless the publisher signed the very bytes received.
TEST_F(Update, BadSignaturesStartNothing) {
    auto& kit = SigningKit::get();
    struct Row {
        std::optional<Signer> signer;
        bool tamper;
        std::string error;
    } rows[] = {
        {std::nullopt, false, "installer signature missing"},
        {Signer::publisher, true, "installer signature invalid"},
        {Signer::other, false, "installer signed by another publisher"},
        {Signer::expired, false, "installer signature expired"},
    };
    for (const auto& row : rows) {
        fs::path app = root_ / "source.AppImage";
        kit.make_appimage(app, row.signer);
        if (row.tamper) {
            std::string bytes = read_file(app);
            bytes[bytes.size() / 2] ^= 1;
            write_file(app, bytes);
        }
        stream(app, "app.AppImage");
        auto path = velunor_update_install(slot_, exit_counter(), kit.policy());
        ASSERT_FALSE(path);
        EXPECT_EQ(path.error(), row.error);
        EXPECT_EQ(fs::status(folder() / "app.AppImage").permissions() & fs::perms::owner_exec,
                  fs::perms::none);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_FALSE(fs::exists(root_ / "ran"));
    EXPECT_EQ(exits_->calls, 0);
}

TEST(InstallerPolicy, NamesTheExpectedPublisher) {
    EXPECT_EQ(installer_policy().publisher, "Velunor");
    EXPECT_FALSE(installer_policy().openpgp_keyring.empty());
}

}  // namespace
}  // namespace vn::update
