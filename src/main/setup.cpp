#include "setup.hpp"

#include "platform/url/url.hpp"
#include "program.hpp"
#include "registry.hpp"
#include "start.hpp"
#ifdef VN_HAVE_PAGE_SCRIPTS
#include "main/page/offline_page.hpp"
#include "main/page/page_scripts.hpp"
#endif
#ifdef VN_HAVE_UPDATE
#include "main/update/update.hpp"
#endif
#ifdef VN_HAVE_SIGNIN_APP
#include "signin/signin_app.hpp"
#endif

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
#ifdef VN_HAVE_UPDATE
    app.manage(std::make_shared<update::UpdateSlot>());
#endif

    // Sign-in hook (start-up hand-off): may replace the main window's first page, never the
    // start address itself.
#ifdef VN_HAVE_SIGNIN_APP
    std::string first_address = signin_app::startup_signin(input.start_address);
#else
    std::string first_address = input.start_address;
#endif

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
#ifdef VN_HAVE_PAGE_SCRIPTS
    options.init_scripts.push_back(page::main_window_init_script(input.start_address, boot_language,
                                                              page::desktop_bridge_script()));
#else
    (void)boot_language;
#endif
    auto main_window = app.create_window(std::move(options));
    if (!main_window) return std::unexpected(main_window.error());

#ifdef VN_HAVE_PAGE_SCRIPTS
    if (begins_with_http(input.start_address)) {
        page::OfflinePageInput offline{window_title(), input.start_address};
        // A failure leaves the engine's own error page in place.
        (void)main_window->with_native_webview(
            [offline = std::move(offline)](shell::NativeWebView& view) mutable {
                page::install_offline_hook(view, std::move(offline));
            });
    }
#endif

    // Sign-in hook (sign-out watch): the focus check and the watcher thread, when shared sign-in
    // is on; both get the start address as their wall address.
#ifdef VN_HAVE_SIGNIN_APP
    signin_app::attach_signout_watch(*main_window, input.start_address);
#endif
    return {};
}

}  // namespace vn::app
