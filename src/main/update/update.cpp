#include "src/main/update/update.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

#include "config/settings.hpp"
#include "platform/os/fd.hpp"
#include "platform/os/private_dir.hpp"
#include "platform/os/process.hpp"
#include "platform/text/text.hpp"
#include "src/main/update/base64.hpp"

namespace vn::update {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPoisoned = "state poisoned";
constexpr std::string_view kNoDownload = "no download in progress";
constexpr std::string_view kFolder = "velunor-update";

std::unexpected<std::string> fail(std::string_view text) {
    return std::unexpected(std::string(text));
}
std::unexpected<std::string> fail_errno(int err) {
    return std::unexpected(std::string(std::strerror(err)));
}

// The download folder must be ours alone and no link may be followed into it: otherwise another
// user could swap the installer between the signature check and the start.
std::unexpected<std::string> folder_error(const os::PrivateError& e) {
    switch (e.kind) {
        case os::PrivateError::Kind::not_a_folder:
            return fail("velunor-update folder is not a folder");
        case os::PrivateError::Kind::not_ours:
            return fail("velunor-update folder belongs to another user");
        case os::PrivateError::Kind::not_private:
            return fail("velunor-update folder is writable by other users");
        case os::PrivateError::Kind::not_a_file:
            return fail("velunor-update file is not a private file");
        case os::PrivateError::Kind::system:
            break;
    }
    return fail_errno(e.err);
}

std::expected<os::Fd, std::string> open_in_private_dir(const fs::path& file, int flags) {
    auto dir = os::open_private_dir(file.parent_path(), false);
    if (!dir) return folder_error(dir.error());
    auto f = os::open_private_file(dir->get(), file.filename(), flags);
    if (!f) return folder_error(f.error());
    return std::move(*f);
}

std::optional<fs::path> absolute_env(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr || *v != '/') return std::nullopt;
    return fs::path(v);
}

std::expected<fs::path, std::string> update_folder() {
    // A folder of this user's own, as the temporary folder is on Windows: in a shared /tmp
    // another user could take the name first and block every update. The cache folder rather
    // than $XDG_RUNTIME_DIR, whose small memory-backed file system an installer can fill.
    if (auto cache = absolute_env("XDG_CACHE_HOME")) return *cache / kFolder;
    if (auto home = absolute_env("HOME")) return *home / ".cache" / kFolder;
    if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/')
        return fs::path(pw->pw_dir) / ".cache" / kFolder;
    std::error_code ec;
    fs::path temp = fs::temp_directory_path(ec);
    if (ec) return fail(ec.message());
    return temp / kFolder;
}

std::string update_progress_json(const UpdateProgress& p) {
    return "{\"received\":" + std::to_string(p.received) + ",\"total\":" + std::to_string(p.total) +
           ",\"percent\":" + std::to_string(p.percent) + "}";
}

void emit_update_progress(const EmitFn& emit, const UpdateProgress& progress) {
    if (emit) emit(UPDATE_PROGRESS_EVENT, update_progress_json(progress));
}

void exit_after_install(ExitFn exit_app) {
    std::this_thread::sleep_for(std::chrono::milliseconds(900));
    if (exit_app) exit_app(0);
}

}  // namespace

UpdateSlot::Guard::Guard(UpdateSlot* slot)
    : slot_(slot), lock_(slot->mutex_), exceptions_at_entry_(std::uncaught_exceptions()) {}

UpdateSlot::Guard::Guard(Guard&& o) noexcept
    : slot_(o.slot_), lock_(std::move(o.lock_)), exceptions_at_entry_(o.exceptions_at_entry_) {}

UpdateSlot::Guard::~Guard() {
    if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_at_entry_)
        slot_->poisoned_ = true;
}

std::expected<UpdateSlot::Guard, std::string> UpdateSlot::lock() {
    Guard g(this);
    if (poisoned_) return fail(kPoisoned);
    return g;
}

std::expected<std::string, std::string> clean_installer_name(std::string_view filename) {
    auto slash = filename.find_last_of("/\\");
    if (slash != std::string_view::npos) filename.remove_prefix(slash + 1);
    std::string name;
    for (char c : filename) {
        bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '.' || c == '_';
        if (keep) name.push_back(c);
    }
    auto first = name.find_first_not_of('.');
    if (first == std::string::npos) return fail("bad installer name");
    name = name.substr(first, name.find_last_not_of('.') - first + 1);
    if (name.size() > 128) return fail("bad installer name");
    std::string lower = text::lower_ascii(name);
    if (!lower.ends_with(".exe") && !lower.ends_with(".msi") && !lower.ends_with(".appimage") &&
        !lower.ends_with(".deb"))
        return fail("unsupported installer kind");
    return name;
}

std::int32_t update_percent(std::uint64_t received, std::uint64_t total) {
    if (total == 0) return -1;
    double p = std::round(static_cast<double>(received) / static_cast<double>(total) * 100.0);
    return p > 100.0 ? 100 : static_cast<std::int32_t>(p);
}

codesign::Policy installer_policy() {
    return {std::string(config::EXPECTED_INSTALLER_PUBLISHER), VN_PUBLISHER_KEYRING,
            VN_AUTHENTICODE_CA_FILE};
}

std::expected<std::string, std::string> velunor_update_begin(UpdateSlot& slot,
                                                             std::string_view filename,
                                                             std::optional<std::uint64_t> total) {
    auto name = clean_installer_name(filename);
    if (!name) return std::unexpected(name.error());

    auto dir = update_folder();
    if (!dir) return std::unexpected(dir.error());
    // Each missing folder on the way is made 0700, as the cache folder itself should be.
    auto folder = os::open_private_dir(*dir, true);
    if (!folder) return folder_error(folder.error());
    fs::path path = *dir / *name;
    {
        auto file = os::open_private_file(folder->get(), *name, O_WRONLY | O_CREAT | O_TRUNC);
        if (!file) return folder_error(file.error());
    }

    auto guard = slot.lock();
    if (!guard) return std::unexpected(guard.error());
    **guard = InstallerDownload{path, total.value_or(0), 0};
    return path.string();
}

std::expected<std::uint64_t, std::string> velunor_update_chunk(UpdateSlot& slot,
                                                               std::string_view data,
                                                               const EmitFn& emit) {
    auto bytes = decode_base64(data);
    if (!bytes) return std::unexpected(bytes.error());

    UpdateProgress progress;
    {
        auto guard = slot.lock();
        if (!guard) return std::unexpected(guard.error());
        auto& download = **guard;
        if (!download) return fail(kNoDownload);
        auto file = open_in_private_dir(download->path, O_WRONLY | O_APPEND);
        if (!file) return std::unexpected(file.error());
        if (auto w = os::write_all(file->get(), *bytes); !w) return fail_errno(w.error());
        download->received += bytes->size();
        progress = {download->received, download->total,
                    update_percent(download->received, download->total)};
    }
    emit_update_progress(emit, progress);
    return progress.received;
}

std::expected<std::string, std::string> velunor_update_install(UpdateSlot& slot, ExitFn exit_app) {
    return velunor_update_install(slot, std::move(exit_app), installer_policy());
}

std::expected<std::string, std::string> velunor_update_install(UpdateSlot& slot, ExitFn exit_app,
                                                               const codesign::Policy& policy) {
    InstallerDownload download;
    {
        auto guard = slot.lock();
        if (!guard) return std::unexpected(guard.error());
        if (!**guard) return fail(kNoDownload);
        download = ***guard;
    }

    {
        auto file = open_in_private_dir(download.path, O_RDONLY);
        struct stat st {};
        if (!file || ::fstat(file->get(), &st) != 0 || st.st_size == 0 ||
            static_cast<std::uint64_t>(st.st_size) != download.received)
            return fail("incomplete download");
    }
    if (download.total != 0 && download.total != download.received) return fail("size mismatch");

    if (auto signed_ok = codesign::verify_installer(download.path, policy); !signed_ok)
        return std::unexpected(signed_ok.error());

    std::string path = download.path.string();
    std::string name = text::lower_ascii(download.path.filename().string());
    os::Command cmd;
    if (name.ends_with(".exe") || name.ends_with(".msi")) {
        cmd = {"cmd", {"/C", "start", "", path, "/S", "/UPDATE", "/R"}};
    } else if (name.ends_with(".appimage")) {
        // Created without the execute bit; it gets it only once its signature has been checked.
        auto file = open_in_private_dir(download.path, O_RDONLY);
        if (!file) return fail("Failed to start installer: " + file.error());
        if (::fchmod(file->get(), 0700) != 0)
            return fail(std::string("Failed to start installer: ") + std::strerror(errno));
        cmd = {path, {}};
    } else {
        cmd = {"xdg-open", {path}};
    }
    cmd.out = os::Stdio::null;
    cmd.err = os::Stdio::null;
    if (auto started = os::start(cmd); !started)
        return fail("Failed to start installer: " + started.error());

    // Every exit thread asks, but the application is asked to exit once.
    auto once = slot.exit_once();
    try {
        std::thread([once, exit_app = std::move(exit_app)] {
            exit_after_install([&](int code) {
                if (once->claim() && exit_app) exit_app(code);
            });
        }).detach();
    } catch (const std::system_error&) {
        std::fputs("failed to spawn thread\n", stderr);
        std::abort();
    }
    return path;
}

}  // namespace vn::update
