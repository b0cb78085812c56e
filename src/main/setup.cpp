#include "src/main/setup.hpp"

#include "platform/url/url.hpp"
#include "src/main/installer_language.hpp"
#include "src/main/page/offline_page.hpp"
#include "src/main/page/page_scripts.hpp"
#include "src/main/program.hpp"
#include "src/main/start.hpp"
#include "src/main/update/update.hpp"
#include "src/signin/signin_app.hpp"

namespace vn::app {

namespace {

// Only a text that begins with exactly "http" (lower case) is taken as an address; anything else
// opens the embedded page.
bool begins_with_http(std::string_view s) { return s.starts_with("http"); }

}  // namespace

std::string read_installer_language(const config::AppConfig& config) {
    return read_installer_language(
        InstallerKeyParts{config.product_name, config.maker_name, config.identifier});
}

std::expected<void, std::string> setup_app(shell::App& app, const config::AppConfig& config,
                                           SetupInput input) {
    app.manage(std::make_shared<update::UpdateSlot>());

    // Sign-in hook (start-up hand-off): may replace the main window's first page, never the
    // start address itself.
    std::string first_address = signin_app::startup_signin(input.start_address);

    std::string window_url(kEmbeddedIndex);
    if (begins_with_http(first_address)) {
        auto parsed = url::parse(first_address);
        if (!parsed) stop("invalid start address");
        window_url = parsed->href();
    }

    std::string boot_language = read_installer_language(config);

    shell::WindowOptions options;
    options.label = "main";
    options.url = std::move(window_url);
    options.title = input.title;
    options.width = 1280;
    options.height = 800;
    options.min_size = std::pair{480.0, 360.0};
    options.maximized = true;
    options.visible = true;
    options.drag_and_drop = false;
    options.init_scripts.push_back(page::main_window_init_script(input.start_address, boot_language,
                                                                 page::desktop_bridge_script()));
    auto main_window = app.create_window(std::move(options));
    if (!main_window) return std::unexpected(main_window.error());

    if (begins_with_http(input.start_address)) {
        page::OfflinePageInput offline{window_title(), input.start_address};
        // A failure leaves the engine's own error page in place.
        (void)main_window->with_native_webview(
            [offline = std::move(offline)](shell::NativeWebView& view) mutable {
                page::install_offline_hook(view, std::move(offline));
            });
    }

    // Sign-in hook (sign-out watch): the focus check and the watcher thread, when shared sign-in
    // is on; both get the start address as their wall address.
    signin_app::attach_signout_watch(*main_window, input.start_address);
    return {};
}

}  // namespace vn::app
