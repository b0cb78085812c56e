// Windows: their handles' operations, carried to the event-loop thread, and the GTK window with
// its web view and signals behind each.
#include <gdk/gdk.h>

#include "platform/shell/detail/cores.hpp"
#include "platform/shell/detail/json_reader.hpp"
#include "platform/shell/detail/navigation.hpp"
#include "platform/shell/detail/popup.hpp"

namespace vn::shell {

using namespace detail;

namespace {

using WindowOp = std::function<void(WindowCore&)>;

std::expected<void, std::string> post_op(const std::shared_ptr<WindowCore>& core, WindowOp op) {
    if (!core->alive.load()) return std::unexpected(std::string(kWindowGone));
    if (on_event_loop_thread()) {
        if (!core->gtk_alive()) return std::unexpected(std::string(kWindowGone));
        op(*core);
        return {};
    }
    Dispatcher::instance().post([core, op = std::move(op)] {
        if (core->gtk_alive()) op(*core);
    });
    return {};
}

// Runs fn on the event-loop thread and waits for its answer.
template <class R>
std::expected<R, std::string> call_on_loop(
    const std::shared_ptr<WindowCore>& core,
    std::function<std::expected<R, std::string>(WindowCore&)> fn) {
    if (!core->alive.load()) return std::unexpected(std::string(kWindowGone));
    if (on_event_loop_thread()) {
        if (!core->gtk_alive()) return std::unexpected(std::string(kWindowGone));
        return fn(*core);
    }
    return wait_on_loop<R>([core, fn = std::move(fn)]() -> std::expected<R, std::string> {
        if (!core->gtk_alive()) return std::unexpected(std::string(kWindowGone));
        return fn(*core);
    });
}

GtkWindow* gtk_win(WindowCore& w) { return GTK_WINDOW(w.window); }

void center_window(WindowCore& w) {
    GtkWindow* win = gtk_win(w);
    GdkDisplay* display = gtk_widget_get_display(w.window);
    GdkWindow* gdkw = gtk_widget_get_window(w.window);
    GdkMonitor* mon = gdkw ? gdk_display_get_monitor_at_window(display, gdkw)
                           : gdk_display_get_primary_monitor(display);
    if (!mon) mon = gdk_display_get_monitor(display, 0);
    if (!mon || !gtk_widget_get_realized(w.window)) {
        gtk_window_set_position(win, GTK_WIN_POS_CENTER);
        return;
    }
    GdkRectangle area;
    gdk_monitor_get_workarea(mon, &area);
    int width = 0, height = 0;
    gtk_window_get_size(win, &width, &height);
    if (w.asked_width > 0) {
        width = w.asked_width;
        height = w.asked_height;
    }
    gtk_window_move(win, area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
}

}  // namespace

Window::Window(std::shared_ptr<WindowCore> core) : core_(std::move(core)) {}

const std::string& Window::label() const { return core_->label; }

std::expected<void, std::string> Window::show() {
    return post_op(core_, [](WindowCore& w) { gtk_widget_show(w.window); });
}
std::expected<void, std::string> Window::hide() {
    return post_op(core_, [](WindowCore& w) { gtk_widget_hide(w.window); });
}
std::expected<void, std::string> Window::focus() {
    return post_op(core_, [](WindowCore& w) {
        gtk_window_present(gtk_win(w));
        gtk_widget_grab_focus(GTK_WIDGET(w.native.webview));
    });
}
std::expected<void, std::string> Window::close() {
    // Destroyed at once (gtk_window_close would wait for an idle round), so a request made after
    // this one already finds the window gone.
    return post_op(core_, [](WindowCore& w) { gtk_widget_destroy(w.window); });
}
std::expected<void, std::string> Window::maximize() {
    return post_op(core_, [](WindowCore& w) { gtk_window_maximize(gtk_win(w)); });
}
std::expected<void, std::string> Window::unmaximize() {
    return post_op(core_, [](WindowCore& w) { gtk_window_unmaximize(gtk_win(w)); });
}
std::expected<void, std::string> Window::set_fullscreen(bool on) {
    return post_op(core_, [on](WindowCore& w) {
        if (on) {
            gtk_window_fullscreen(gtk_win(w));
        } else {
            gtk_window_unfullscreen(gtk_win(w));
        }
    });
}
std::expected<void, std::string> Window::set_decorations(bool on) {
    return post_op(core_, [on](WindowCore& w) { gtk_window_set_decorated(gtk_win(w), on); });
}
std::expected<void, std::string> Window::set_inner_size(double width, double height) {
    if (!(width >= 1 && height >= 1)) return std::unexpected(std::string("invalid window size"));
    return post_op(core_, [width, height](WindowCore& w) {
        w.asked_width = static_cast<int>(width + 0.5);
        w.asked_height = static_cast<int>(height + 0.5);
        gtk_window_resize(gtk_win(w), w.asked_width, w.asked_height);
    });
}
std::expected<void, std::string> Window::center() {
    return post_op(core_, [](WindowCore& w) { center_window(w); });
}
std::expected<void, std::string> Window::set_title(std::string title) {
    return post_op(core_, [title = std::move(title)](WindowCore& w) {
        gtk_window_set_title(gtk_win(w), title.c_str());
    });
}
std::expected<void, std::string> Window::navigate(std::string url) {
    return post_op(core_, [url = std::move(url)](WindowCore& w) {
        webkit_web_view_load_uri(w.native.webview, url.c_str());
    });
}
std::expected<void, std::string> Window::clear_browsing_data(
    std::function<void(std::expected<void, std::string>)> done) {
    using Done = std::function<void(std::expected<void, std::string>)>;
    return post_op(core_, [done = std::move(done)](WindowCore& w) {
        WebKitWebsiteDataManager* m = webkit_web_view_get_website_data_manager(w.native.webview);
        webkit_website_data_manager_clear(
            m, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                const std::unique_ptr<Done> done(static_cast<Done*>(data));
                GError* err = nullptr;
                std::expected<void, std::string> outcome;
                if (!webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source),
                                                              result, &err)) {
                    outcome = std::unexpected(std::string(err ? err->message : "clearing failed"));
                    g_clear_error(&err);
                }
                if (*done) (*done)(std::move(outcome));
            },
            new Done(done));
    });
}
std::expected<std::string, std::string> Window::current_url() const {
    return call_on_loop<std::string>(core_,
                                     [](WindowCore& w) -> std::expected<std::string, std::string> {
                                         return w.native.committed_uri;
                                     });
}
std::expected<void, std::string> Window::with_native_webview(
    std::function<void(NativeWebView&)> fn) {
    return post_op(core_, [fn = std::move(fn)](WindowCore& w) {
        NativeWebView view(&w.native);
        fn(view);
    });
}
std::expected<void, std::string> Window::on_focus(std::function<void()> handler) {
    return post_op(core_, [handler = std::move(handler)](WindowCore& w) {
        w.focus_handlers.push_back(handler);
    });
}
void Window::emit(std::string_view event, const Json& payload) const {
    auto core = core_;
    (void)post_op(core, [event = std::string(event), payload](WindowCore& w) {
        if (auto app = w.app.lock()) app->emit_to(w, event, payload);
    });
}

namespace detail {

std::shared_ptr<WindowCore> AppCore::find_window(std::string_view label) const {
    std::lock_guard lock(mu);
    auto it = windows.find(label);
    return it == windows.end() ? nullptr : it->second;
}

std::shared_ptr<WindowCore> AppCore::find_by_webview(WebKitWebView* wv) const {
    std::lock_guard lock(mu);
    for (auto& [label, w] : windows) {
        if (w->native.webview == wv) return w;
    }
    return nullptr;
}

void AppCore::emit_to(WindowCore& w, std::string_view event, const Json& payload) {
    emit_text_to(w, event, json_text(payload));
}

void AppCore::emit_text_to(WindowCore& w, std::string_view event, std::string_view payload_text) {
    if (!w.gtk_alive()) return;
    auto it = w.listeners.find(event);
    if (it == w.listeners.end() || it->second.empty()) return;
    std::string js = "window.__SHELL__&&window.__SHELL__.__deliver(";
    js += json_text(Json(std::string(event)));
    js += ',';
    js += payload_text;
    js += ");";
    webkit_web_view_evaluate_javascript(w.native.webview, js.c_str(),
                                        static_cast<gssize>(js.size()), nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
}

namespace {

void on_window_destroyed(std::shared_ptr<WindowCore> w) {
    w->alive = false;
    w->signals.clear();
    w->focus_handlers.clear();
    w->listeners.clear();
    w->native.on_completed = nullptr;
    w->native.webview = nullptr;
    w->window = nullptr;
    auto app = w->app.lock();
    if (!app) return;
    remove_window_scripts(*app, w->page_id);
    bool last = false;
    {
        std::lock_guard lock(app->mu);
        auto it = app->windows.find(w->label);
        if (it != app->windows.end() && it->second == w) app->windows.erase(it);
        last = app->windows.empty();
    }
    if (last && app->running) gtk_main_quit();
}

}  // namespace

std::expected<Window, std::string> create_window_here(AppCore& app, WindowOptions options) {
    if (options.label.empty()) return std::unexpected(std::string("a window needs a label"));
    {
        std::lock_guard lock(app.mu);
        if (app.windows.count(options.label)) {
            return std::unexpected("a window with the label `" + options.label +
                                   "` already exists");
        }
    }
    auto core = std::make_shared<WindowCore>(options.label);
    core->app = app.weak_from_this();

    auto* wv = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app.web_context.get(), nullptr));
    core->native.webview = wv;
    core->page_id = webkit_web_view_get_page_id(wv);

    GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    core->window = win;
    gtk_window_set_title(GTK_WINDOW(win), options.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(win), static_cast<int>(options.width + 0.5),
                                static_cast<int>(options.height + 0.5));
    if (options.min_size) {
        GdkGeometry g{};
        g.min_width = static_cast<int>(options.min_size->first + 0.5);
        g.min_height = static_cast<int>(options.min_size->second + 0.5);
        gtk_window_set_geometry_hints(GTK_WINDOW(win), nullptr, &g, GDK_HINT_MIN_SIZE);
    }
    gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(wv));

    auto* raw = core.get();
    // signal data: the raw core; the connections go before the core does (destroy clears them)
    raw->signals.emplace_back(
        win, g_signal_connect(win, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                                  auto* c = static_cast<WindowCore*>(data);
                                  auto app = c->app.lock();
                                  std::shared_ptr<WindowCore> keep;
                                  if (app) keep = app->find_window(c->label);
                                  if (keep.get() != c) keep.reset();
                                  if (keep) {
                                      on_window_destroyed(keep);
                                  } else {
                                      c->alive = false;
                                      c->window = nullptr;
                                      c->native.webview = nullptr;
                                  }
                              }),
                              raw));
    raw->signals.emplace_back(
        win, g_signal_connect(win, "focus-in-event",
                              G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                                  auto* c = static_cast<WindowCore*>(data);
                                  auto handlers = c->focus_handlers;
                                  for (auto& h : handlers) {
                                      try {
                                          h();
                                      } catch (...) {
                                      }
                                  }
                                  return FALSE;
                              }),
                              raw));
    raw->signals.emplace_back(
        win,
        g_signal_connect(win, "configure-event",
                         G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer data) -> gboolean {
                             auto* c = static_cast<WindowCore*>(data);
                             int width = 0;
                             int height = 0;
                             gtk_window_get_size(GTK_WINDOW(widget), &width, &height);
                             if (width == c->asked_width && height == c->asked_height)
                                 c->asked_width = c->asked_height = 0;
                             return FALSE;
                         }),
                         raw));
    connect_navigation(*raw);
    raw->signals.emplace_back(
        wv, g_signal_connect(wv, "create",
                             G_CALLBACK(+[](WebKitWebView* v, WebKitNavigationAction*,
                                            gpointer data) -> GtkWidget* {
                                 auto app = static_cast<WindowCore*>(data)->app.lock();
                                 return app ? create_popup(v, *app) : nullptr;
                             }),
                             raw));
    raw->signals.emplace_back(
        wv, g_signal_connect(wv, "user-message-received",
                             G_CALLBACK(+[](WebKitWebView* v, WebKitUserMessage* message,
                                            gpointer data) -> gboolean {
                                 auto app = static_cast<WindowCore*>(data)->app.lock();
                                 return app ? handle_page_message(v, *app, message) : FALSE;
                             }),
                             raw));

    {
        std::lock_guard lock(app.mu);
        app.windows.emplace(options.label, core);
    }

    if (options.maximized) gtk_window_maximize(GTK_WINDOW(win));
    gtk_widget_show(GTK_WIDGET(wv));
    if (options.visible) {
        if (options.focused) {
            gtk_window_present(GTK_WINDOW(win));
            gtk_widget_grab_focus(GTK_WIDGET(wv));
        } else {
            gtk_window_set_focus_on_map(GTK_WINDOW(win), FALSE);
            gtk_widget_show(win);
        }
    }
    add_window_scripts(app, core->page_id, std::move(options.init_scripts));
    webkit_web_view_load_uri(wv, options.url.c_str());
    return Window(core);
}

std::expected<std::shared_ptr<WindowCore>, std::string> command_target(Invoke& call) {
    std::string label = call.webview_label;
    if (const Json* l = member(call.args, "label"); l && l->is_string())
        label = l->get<std::string>();
    auto w = call.app.core()->find_window(label);
    if (!w || !w->gtk_alive()) return std::unexpected(std::string(kWindowGone));
    return w;
}

}  // namespace detail

}  // namespace vn::shell
