#pragma once
// The set-up step: runs once on the event-loop thread when the loop starts, and opens the main
// window.
#include <expected>
#include <string>

#include "config/app_context.hpp"
#include "platform/shell/shell.hpp"

namespace vn::app {

// What program_main hands the set-up step.
struct SetupInput {
    std::string title;
    std::string start_address;
};

// The embedded page that the main window opens when the start address is not an http(s) text.
inline constexpr std::string_view kEmbeddedIndex = "app://localhost/index.html";

// The boot language from the registry, by the configuration's product, maker and identifier.
[[nodiscard]] std::string read_installer_language(const config::AppConfig& config);

[[nodiscard]] std::expected<void, std::string> setup_app(shell::App& app,
                                                         const config::AppConfig& config,
                                                         SetupInput input);

}  // namespace vn::app
