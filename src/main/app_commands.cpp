#include "src/main/app_commands.hpp"

#include "config/panel_address.hpp"
#include "platform/os/process.hpp"
#include "src/main/own_page.hpp"

namespace vn::app {

std::expected<void, std::string> velunor_gate_open(shell::Window& window) {
    if (!is_own_main_page(window)) return std::unexpected(std::string(kGateRefused));
    return window.show();
}

std::expected<void, std::string> velunor_app_ready(const shell::Window& window) {
    if (!is_own_main_page(window)) return std::unexpected(std::string(kReadyRefused));
    return {};
}

std::expected<void, std::string> velunor_open_app_window(std::string_view url) {
    auto address = config::parse_panel_host_address(url);
    if (!address) {
        switch (address.error()) {
            case config::PanelAddressError::no_panel_address:
                return std::unexpected("velunor_open_app_window: no panel address");
            case config::PanelAddressError::bad_address:
                return std::unexpected("bad address");
            case config::PanelAddressError::foreign_host:
                return std::unexpected("foreign host refused");
        }
    }
    auto exe = os::current_exe_path();
    if (!exe) return std::unexpected(exe.error());
    // Started through /proc/self/exe so the new instance is this very program even when the
    // file on disk has been replaced meanwhile; its name is the path found above.
    os::Command cmd{.program = "/proc/self/exe", .args = {address->href()}, .argv0 = *exe};
    return os::start(cmd);
}

}  // namespace vn::app
