#pragma once
// Installer update: the page announces a file, streams it as Base64 chunks, then has it started.
// The bodies are independent of the window shell: the dispatch passes the event sender and the
// application's exit request as callbacks.
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/codesign/codesign.hpp"

namespace vn::update {

inline constexpr std::string_view UPDATE_PROGRESS_EVENT = "velunor://update-progress";

struct InstallerDownload {
    std::filesystem::path path;  // <update folder>/<cleaned name>
    std::uint64_t total = 0;     // announced size, 0 when not announced
    std::uint64_t received = 0;  // bytes appended since begin
};

struct UpdateProgress {
    std::uint64_t received = 0;
    std::uint64_t total = 0;
    std::int32_t percent = -1;  // -1 when total is 0
};

// Application-wide managed state: one optional download behind a lock. A holder that leaves by an
// exception poisons it for good, since the file and the count may no longer agree.
class UpdateSlot {
  public:
    class Guard {
      public:
        std::optional<InstallerDownload>& operator*() { return slot_->download_; }
        std::optional<InstallerDownload>* operator->() { return &slot_->download_; }
        Guard(Guard&& o) noexcept;
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        Guard& operator=(Guard&&) = delete;
        ~Guard();

      private:
        friend class UpdateSlot;
        explicit Guard(UpdateSlot* slot);
        UpdateSlot* slot_;
        std::unique_lock<std::mutex> lock_;
        int exceptions_at_entry_;
    };

    // "state poisoned" once a holder failed.
    [[nodiscard]] std::expected<Guard, std::string> lock();

    // Shared by every exit thread: the application is asked to exit once, however many
    // installers were started.
    class ExitOnce {
      public:
        bool claim() { return !claimed_.exchange(true); }

      private:
        std::atomic<bool> claimed_{false};
    };
    std::shared_ptr<ExitOnce> exit_once() const { return exit_once_; }

  private:
    std::mutex mutex_;
    bool poisoned_ = false;
    std::optional<InstallerDownload> download_;
    std::shared_ptr<ExitOnce> exit_once_ = std::make_shared<ExitOnce>();
};

// Sends one event with its payload as compact JSON text (keys in order) to every page.
using EmitFn = std::function<void(std::string_view event, std::string_view payload_json)>;
// Asks the application to exit with the code (the shell's App::exit).
using ExitFn = std::function<void(int code)>;

// Keeps the last path component, ASCII letters, digits, "-", "." and "_", strips dots at both
// ends; "bad installer name" or "unsupported installer kind".
[[nodiscard]] std::expected<std::string, std::string> clean_installer_name(
    std::string_view filename);

[[nodiscard]] std::int32_t update_percent(std::uint64_t received, std::uint64_t total);

// The signature policy the program ships with: the expected publisher setting, the publisher's
// OpenPGP key installed with the program, the system's CA bundle.
[[nodiscard]] codesign::Policy installer_policy();

// Answers the new file's full path.
[[nodiscard]] std::expected<std::string, std::string> velunor_update_begin(
    UpdateSlot& slot, std::string_view filename, std::optional<std::uint64_t> total);

// Answers `received` after the chunk; sends "velunor://update-progress" through emit.
[[nodiscard]] std::expected<std::uint64_t, std::string> velunor_update_chunk(UpdateSlot& slot,
                                                                             std::string_view data,
                                                                             const EmitFn& emit);

// Checks, verifies the signature, starts the installer, and has the application exit with code 0
// 0.9 s later (once). Answers the installer's full path.
[[nodiscard]] std::expected<std::string, std::string> velunor_update_install(UpdateSlot& slot,
                                                                             ExitFn exit_app);
[[nodiscard]] std::expected<std::string, std::string> velunor_update_install(
    UpdateSlot& slot, ExitFn exit_app, const codesign::Policy& policy);

}  // namespace vn::update
