#include "src/main/window_commands.hpp"

#include "config/panel_address.hpp"
#include "src/main/page/page_scripts.hpp"
#include "src/main/window_ops.hpp"
#include "src/main/window_rules.hpp"

namespace vn::app {

std::expected<void, std::string> velunor_window_ctl(shell::Window& window,
                                                    const WindowCtlArgs& args) {
    return apply_window_op(window, args.op, args.width, args.height);
}

std::expected<void, std::string> velunor_open_window(shell::App& app, const OpenWindowArgs& args) {
    auto address = config::parse_panel_host_address(args.url);
    if (!address) {
        switch (address.error()) {
            case config::PanelAddressError::no_panel_address:
                return std::unexpected("velunor_open_window: no panel address");
            case config::PanelAddressError::bad_address:
                return std::unexpected("velunor_open_window: bad address");
            case config::PanelAddressError::foreign_host:
                return std::unexpected("velunor_open_window: foreign host refused");
        }
    }
    std::string label = clean_window_label(args.label);
    if (auto existing = app.window(label)) {
        (void)existing->show();
        (void)existing->focus();
        return {};
    }

    shell::WindowOptions options;
    options.label = label;
    options.url = address->href();
    options.title = default_window_title(args.title);
    options.width = clamp_size(args.width, kNewWidth);
    options.height = clamp_size(args.height, kNewHeight);
    options.focused = true;
    // Panel windows carry the built-in panel address, never their own.
    auto panel = config::panel_address();
    if (!panel) return std::unexpected("velunor_open_window: no panel address");
    options.init_scripts.push_back(
        page::panel_window_init_script(panel->href(), page::desktop_bridge_script()));
    auto window = app.create_window(std::move(options));
    if (!window) return std::unexpected(window.error());
    (void)window->focus();
    return {};
}

}  // namespace vn::app
