// The application handle, its builder (the web context, the schemes, the built-in groups) and the
// run of the event loop.
#include <gdk/gdk.h>
#include <malloc.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/shell/detail/cores.hpp"
#include "platform/shell/detail/extension_dir.hpp"
#include "platform/shell/detail/json_reader.hpp"
#include "platform/shell/detail/popup.hpp"

namespace vn::shell {

namespace detail {
extern const std::string_view kPageApiSource;  // page_api.js, embedded at build time
}

using namespace detail;

namespace {

std::string hex(const unsigned char* p, size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (size_t i = 0; i < n; ++i) {
        out.push_back(digits[p[i] >> 4]);
        out.push_back(digits[p[i] & 15]);
    }
    return out;
}

std::expected<std::string, std::string> random_key() {
    unsigned char buf[32];
    size_t got = 0;
    while (got < sizeof buf) {
        ssize_t n = getrandom(buf + got, sizeof buf - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(std::string("getrandom: ") + std::strerror(errno));
        }
        got += static_cast<size_t>(n);
    }
    return hex(buf, sizeof buf);
}

std::string replace_all(std::string s, std::string_view from, std::string_view to) {
    for (size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size()) {
        s.replace(pos, from.size(), to);
    }
    return s;
}

bool is_main_process_thread() { return static_cast<pid_t>(syscall(SYS_gettid)) == getpid(); }

}  // namespace

// ---- App ------------------------------------------------------------------------------------

App::App(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}

std::expected<Window, std::string> App::create_window(WindowOptions options) {
    auto core = core_;
    if (on_event_loop_thread()) return create_window_here(*core, std::move(options));
    return wait_on_loop<Window>([core, options = std::move(options)]() mutable {
        return create_window_here(*core, std::move(options));
    });
}

std::optional<Window> App::window(std::string_view label) const {
    auto w = core_->find_window(label);
    if (!w || !w->alive.load()) return std::nullopt;
    return Window(w);
}

std::vector<Window> App::windows() const {
    std::vector<Window> out;
    std::lock_guard lock(core_->mu);
    for (auto& [label, w] : core_->windows) {
        if (w->alive.load()) out.emplace_back(w);
    }
    return out;
}

namespace {

void emit_everywhere(std::shared_ptr<AppCore> core, std::string event, std::string payload_text) {
    run_on_event_loop(
        [core = std::move(core), event = std::move(event), payload = std::move(payload_text)] {
            std::vector<std::shared_ptr<WindowCore>> all;
            {
                std::lock_guard lock(core->mu);
                for (auto& [l, w] : core->windows) all.push_back(w);
            }
            for (auto& w : all) core->emit_text_to(*w, event, payload);
        });
}

}  // namespace

void App::emit(std::string_view event, const Json& payload) const {
    emit_everywhere(core_, std::string(event), json_text(payload));
}

std::expected<void, std::string> App::emit_json(std::string_view event,
                                                std::string_view json_text) const {
    // Checked here because the text becomes part of a script run in every page.
    auto v = read_json(json_text);
    if (!v || json_text.find('\0') != std::string_view::npos)
        return std::unexpected(std::string("invalid JSON payload"));
    emit_everywhere(core_, std::string(event), std::string(json_text));
    return {};
}

bool App::manage_erased(std::type_index type, std::shared_ptr<void> value) {
    std::lock_guard lock(core_->mu);
    return core_->state.emplace(type, std::move(value)).second;
}

std::shared_ptr<void> App::state_erased(std::type_index type) const {
    std::lock_guard lock(core_->mu);
    auto it = core_->state.find(type);
    return it == core_->state.end() ? nullptr : it->second;
}

const Context& App::context() const { return core_->ctx; }

void App::exit(int code) const {
    auto core = core_;
    run_on_event_loop([core, code] {
        core->exit_code = code;
        if (core->running) {
            gtk_main_quit();
        } else {
            std::fflush(nullptr);
            std::_Exit(code);
        }
    });
}

// ---- Builder and run ------------------------------------------------------------------------

Builder& Builder::invoke_handler(InvokeHandler h) {
    handler_ = std::move(h);
    return *this;
}

Builder& Builder::setup(SetupFn fn) {
    setup_ = std::move(fn);
    return *this;
}

std::expected<App, std::string> Builder::build(Context ctx) {
    if (!is_main_process_thread()) {
        return std::unexpected(std::string("the event loop must run on the process's main thread"));
    }
    if (ctx.identifier.empty())
        return std::unexpected(std::string("the application has no identifier"));
    static bool built = false;
    if (built) return std::unexpected(std::string("the application was already built"));
    // Page calls bring bodies of megabytes many times a second, each copied a few times on its
    // way. By default glibc maps and unmaps every such buffer (or trims the heap after it), and
    // each unmap interrupts every thread of this many-threaded process, which costs more than
    // the work on the buffer. Kept in the heap they are reused; at most 64 MiB stays unused.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    // Desktops match a window to its launcher, "<identifier>.desktop", by the Wayland app id and
    // the X11 WM_CLASS. GTK takes both from the program name and capitalizes the class, unless
    // the class is set once the display is open.
    g_set_prgname(ctx.identifier.c_str());
    if (!gtk_init_check(nullptr, nullptr))
        return std::unexpected(std::string("cannot open the display"));
    gdk_set_program_class(ctx.identifier.c_str());

    auto key = random_key();
    if (!key) return std::unexpected(key.error());

    auto core = std::make_shared<AppCore>();
    core->ctx = std::move(ctx);
    core->handler = std::move(handler_);
    core->setup = std::move(setup_);
    core->invoke_key = std::move(*key);
    core->page_api = replace_all(std::string(kPageApiSource), "@INVOKE_KEY@", core->invoke_key);

    // Website data persists like a browser profile, under the user's data and cache folders.
    namespace fs = std::filesystem;
    const fs::path data_dir = fs::path(g_get_user_data_dir()) / core->ctx.identifier;
    const fs::path cache_dir = fs::path(g_get_user_cache_dir()) / core->ctx.identifier;
    std::error_code ec;
    fs::create_directories(data_dir, ec);
    if (ec) return std::unexpected("cannot create " + data_dir.string() + ": " + ec.message());
    const std::string data_s = (data_dir / "webkit").string();
    const std::string cache_s = (cache_dir / "webkit").string();
    core->data_manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(
        webkit_website_data_manager_new("base-data-directory", data_s.c_str(),
                                        "base-cache-directory", cache_s.c_str(), nullptr));
    core->web_context = GObjectPtr<WebKitWebContext>::adopt(
        webkit_web_context_new_with_website_data_manager(core->data_manager.get()));
    WebKitWebContext* wc = core->web_context.get();
    const std::string cookies = (data_dir / "webkit" / "cookies.sqlite").string();
    fs::create_directories(data_dir / "webkit", ec);
    webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(wc),
                                                 cookies.c_str(),
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);

    // Set before the first web process starts: each one loads the extension, and is told at its
    // start the page API and the windows known by then.
    std::error_code exe_ec;
    const fs::path program = fs::read_symlink("/proc/self/exe", exe_ec);
    auto extensions =
        extension_folder(program, {VN_SHELL_BUILD_ROOT, VN_SHELL_EXTENSION_BUILD_DIR,
                                   VN_SHELL_EXTENSION_INSTALL_DIR, VN_SHELL_EXTENSION_FILE});
    if (!extensions) return std::unexpected(extensions.error());
    webkit_web_context_set_web_extensions_directory(wc, extensions->c_str());
    g_signal_connect(wc, "initialize-web-extensions",
                     G_CALLBACK(+[](WebKitWebContext* context, gpointer data) {
                         webkit_web_context_set_web_extensions_initialization_user_data(
                             context, extension_init_data(*static_cast<AppCore*>(data)));
                     }),
                     core.get());

    WebKitSecurityManager* sec = webkit_web_context_get_security_manager(wc);
    for (std::string_view scheme : kShellSchemes) {
        const std::string name(scheme);
        webkit_security_manager_register_uri_scheme_as_secure(sec, name.c_str());
        webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, name.c_str());
    }
    AppCore* raw = core.get();  // the context lives as long as the core
    webkit_web_context_register_uri_scheme(
        wc, "ipc",
        [](WebKitURISchemeRequest* req, gpointer data) {
            handle_ipc(req, *static_cast<AppCore*>(data));
        },
        raw, nullptr);
    webkit_web_context_register_uri_scheme(
        wc, "app",
        [](WebKitURISchemeRequest* req, gpointer data) {
            handle_app(req, *static_cast<AppCore*>(data));
        },
        raw, nullptr);

    if (!core->ctx.icon_rgba.empty() && core->ctx.icon_width > 0 && core->ctx.icon_height > 0 &&
        core->ctx.icon_rgba.size() == static_cast<size_t>(core->ctx.icon_width) *
                                          static_cast<size_t>(core->ctx.icon_height) * 4) {
        auto* bytes = g_bytes_new(core->ctx.icon_rgba.data(), core->ctx.icon_rgba.size());
        auto pix = GObjectPtr<GdkPixbuf>::adopt(
            gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, core->ctx.icon_width,
                                      core->ctx.icon_height, core->ctx.icon_width * 4));
        g_bytes_unref(bytes);
        gtk_window_set_default_icon(pix.get());
    }

    register_builtin_groups(*core);
    Dispatcher::instance().attach_to_main_context();
    built = true;
    return App(core);
}

void run(App app) {
    auto core = app.core();
    if (core->setup) {
        std::expected<void, std::string> r;
        try {
            r = core->setup(app);
        } catch (const std::exception& e) {
            r = std::unexpected(std::string(e.what()));
        }
        if (!r) {
            std::fprintf(stderr, "Failed to setup app: %s\n", r.error().c_str());
            std::fflush(nullptr);
            std::_Exit(1);
        }
    }
    core->running = true;
    gtk_main();
    core->running = false;
    // Close the web views so their processes end with us.
    close_popups(*core);
    std::vector<std::shared_ptr<WindowCore>> all;
    {
        std::lock_guard lock(core->mu);
        for (auto& [l, w] : core->windows) all.push_back(w);
    }
    for (auto& w : all) {
        if (w->window) gtk_widget_destroy(w->window);
    }
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    std::fflush(nullptr);
    std::_Exit(core->exit_code);
}

}  // namespace vn::shell
