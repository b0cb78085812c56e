// The built-in command groups a page reaches as "plugin:<group>|<command>".
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdk.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <regex>

#include "platform/shell/internal.hpp"
#include "platform/shell/json_reader.hpp"

namespace vn::shell::detail {
namespace {

namespace fs = std::filesystem;

constexpr const char* kShellVersion = "1.0.0";

const Json* arg(const Invoke& c, std::string_view key) {
    if (!c.args.is_object()) return nullptr;
    auto it = c.args.find(key);
    return it == c.args.end() || it->is_null() ? nullptr : &*it;
}

std::string text_arg(const Invoke& c, std::string_view key) {
    const Json* v = arg(c, key);
    if (!v || !v->is_string())
        throw std::runtime_error("missing or invalid `" + std::string(key) + "`");
    return v->get<std::string>();
}

long long rid_arg(const Invoke& c) {
    const Json* v = arg(c, "rid");
    if (!v || !v->is_number_integer()) throw std::runtime_error("missing or invalid `rid`");
    return v->get<long long>();
}

AppCore& core_of(Invoke& c) { return *c.app.core(); }

// The window a command acts on: "label" when the page names one, else the caller's.
std::shared_ptr<WindowCore> target(Invoke& c) {
    std::string label = c.webview_label;
    if (const Json* l = arg(c, "label"); l && l->is_string()) label = l->get<std::string>();
    auto w = core_of(c).find_window(label);
    if (!w || !w->gtk_alive()) throw std::runtime_error("window not found");
    return w;
}

GdkWindowState state_of(WindowCore& w) {
    GdkWindow* g = gtk_widget_get_window(w.window);
    return g ? gdk_window_get_state(g) : GdkWindowState(0);
}

int scale_of(WindowCore& w) { return gtk_widget_get_scale_factor(w.window); }

Json xy(int x, int y) { return Json{{"x", x}, {"y", y}}; }
Json wh(int w, int h) { return Json{{"width", w}, {"height", h}}; }

Json monitor_json(GdkMonitor* m) {
    if (!m) return nullptr;
    GdkRectangle geo, work;
    gdk_monitor_get_geometry(m, &geo);
    gdk_monitor_get_workarea(m, &work);
    int s = gdk_monitor_get_scale_factor(m);
    const char* model = gdk_monitor_get_model(m);
    return Json{
        {"name", model ? Json(model) : Json(nullptr)},
        {"size", wh(geo.width * s, geo.height * s)},
        {"position", xy(geo.x * s, geo.y * s)},
        {"workArea",
         {{"position", xy(work.x * s, work.y * s)}, {"size", wh(work.width * s, work.height * s)}}},
        {"scaleFactor", s}};
}

GdkMonitor* monitor_of(WindowCore& w) {
    GdkDisplay* d = gtk_widget_get_display(w.window);
    GdkWindow* g = gtk_widget_get_window(w.window);
    return g ? gdk_display_get_monitor_at_window(d, g) : nullptr;
}

using Fn = std::function<Json(Invoke&)>;

// Wraps a command that answers a value or throws its error text.
GroupCommand answer(Fn fn) {
    return [fn = std::move(fn)](Invoke& c) {
        try {
            c.resolver.resolve(fn(c));
        } catch (const std::exception& e) {
            c.resolver.reject(Json(std::string(e.what())));
        }
    };
}

Group window_group() {
    Group g;
    g["get_all_windows"] = answer([](Invoke& c) {
        Json out = Json::array();
        for (auto& w : c.app.windows()) out.push_back(w.label());
        return out;
    });
    g["scale_factor"] = answer([](Invoke& c) { return Json(scale_of(*target(c))); });
    g["inner_position"] = answer([](Invoke& c) {
        auto w = target(c);
        int x = 0, y = 0;
        if (GdkWindow* gw = gtk_widget_get_window(w->window)) gdk_window_get_origin(gw, &x, &y);
        int s = scale_of(*w);
        return xy(x * s, y * s);
    });
    g["outer_position"] = answer([](Invoke& c) {
        auto w = target(c);
        GdkRectangle r{};
        if (GdkWindow* gw = gtk_widget_get_window(w->window)) gdk_window_get_frame_extents(gw, &r);
        int s = scale_of(*w);
        return xy(r.x * s, r.y * s);
    });
    g["inner_size"] = answer([](Invoke& c) {
        auto w = target(c);
        int width = 0, height = 0;
        gtk_window_get_size(GTK_WINDOW(w->window), &width, &height);
        int s = scale_of(*w);
        return wh(width * s, height * s);
    });
    g["outer_size"] = answer([](Invoke& c) {
        auto w = target(c);
        GdkRectangle r{};
        if (GdkWindow* gw = gtk_widget_get_window(w->window)) {
            gdk_window_get_frame_extents(gw, &r);
        } else {
            gtk_window_get_size(GTK_WINDOW(w->window), &r.width, &r.height);
        }
        int s = scale_of(*w);
        return wh(r.width * s, r.height * s);
    });
    auto state_flag = [](GdkWindowState flag) {
        return answer([flag](Invoke& c) { return Json((state_of(*target(c)) & flag) != 0); });
    };
    g["is_fullscreen"] = state_flag(GDK_WINDOW_STATE_FULLSCREEN);
    g["is_minimized"] = state_flag(GDK_WINDOW_STATE_ICONIFIED);
    g["is_maximized"] = state_flag(GDK_WINDOW_STATE_MAXIMIZED);
    g["is_always_on_top"] = state_flag(GDK_WINDOW_STATE_ABOVE);
    g["is_focused"] = answer(
        [](Invoke& c) { return Json(gtk_window_is_active(GTK_WINDOW(target(c)->window)) != 0); });
    g["is_decorated"] = answer([](Invoke& c) {
        return Json(gtk_window_get_decorated(GTK_WINDOW(target(c)->window)) != 0);
    });
    g["is_resizable"] = answer([](Invoke& c) {
        return Json(gtk_window_get_resizable(GTK_WINDOW(target(c)->window)) != 0);
    });
    g["is_maximizable"] = g["is_resizable"];
    g["is_minimizable"] = answer([](Invoke& c) {
        (void)target(c);
        return Json(true);
    });
    g["is_closable"] = answer([](Invoke& c) {
        return Json(gtk_window_get_deletable(GTK_WINDOW(target(c)->window)) != 0);
    });
    g["is_visible"] =
        answer([](Invoke& c) { return Json(gtk_widget_is_visible(target(c)->window) != 0); });
    g["is_enabled"] =
        answer([](Invoke& c) { return Json(gtk_widget_get_sensitive(target(c)->window) != 0); });
    g["title"] = answer([](Invoke& c) {
        const char* t = gtk_window_get_title(GTK_WINDOW(target(c)->window));
        return Json(std::string(t ? t : ""));
    });
    g["current_monitor"] = answer([](Invoke& c) { return monitor_json(monitor_of(*target(c))); });
    g["primary_monitor"] = answer([](Invoke& c) {
        auto w = target(c);
        return monitor_json(gdk_display_get_primary_monitor(gtk_widget_get_display(w->window)));
    });
    g["monitor_from_point"] = answer([](Invoke& c) {
        auto w = target(c);
        const Json* x = arg(c, "x");
        const Json* y = arg(c, "y");
        if (!x || !y || !x->is_number() || !y->is_number())
            throw std::runtime_error("missing or invalid `x` or `y`");
        GdkDisplay* d = gtk_widget_get_display(w->window);
        int s = scale_of(*w);
        int px = static_cast<int>(x->get<double>() / s),
            py = static_cast<int>(y->get<double>() / s);
        for (int i = 0; i < gdk_display_get_n_monitors(d); ++i) {
            GdkMonitor* m = gdk_display_get_monitor(d, i);
            GdkRectangle r;
            gdk_monitor_get_geometry(m, &r);
            if (px >= r.x && py >= r.y && px < r.x + r.width && py < r.y + r.height)
                return monitor_json(m);
        }
        return Json(nullptr);
    });
    g["available_monitors"] = answer([](Invoke& c) {
        auto w = target(c);
        GdkDisplay* d = gtk_widget_get_display(w->window);
        Json out = Json::array();
        for (int i = 0; i < gdk_display_get_n_monitors(d); ++i)
            out.push_back(monitor_json(gdk_display_get_monitor(d, i)));
        return out;
    });
    g["cursor_position"] = answer([](Invoke& c) {
        auto w = target(c);
        GdkDisplay* d = gtk_widget_get_display(w->window);
        GdkSeat* seat = gdk_display_get_default_seat(d);
        GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
        int x = 0, y = 0;
        if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
        int s = scale_of(*w);
        return xy(x * s, y * s);
    });
    g["theme"] = answer([](Invoke& c) {
        auto w = target(c);
        GtkSettings* st = gtk_widget_get_settings(w->window);
        gboolean dark = FALSE;
        gchar* name = nullptr;
        g_object_get(st, "gtk-application-prefer-dark-theme", &dark, "gtk-theme-name", &name,
                     nullptr);
        std::string n = name ? name : "";
        g_free(name);
        bool is_dark = dark || n.ends_with("-dark") || n.ends_with(":dark");
        return Json(is_dark ? "dark" : "light");
    });
    // Only phones and tablets have activities and scenes; a desktop window has neither.
    g["activity_name"] = answer([](Invoke& c) {
        (void)target(c);
        return Json(nullptr);
    });
    g["scene_identifier"] = g["activity_name"];
    g["internal_toggle_maximize"] = answer([](Invoke& c) {
        auto w = target(c);
        if (gtk_window_get_resizable(GTK_WINDOW(w->window))) {
            if (state_of(*w) & GDK_WINDOW_STATE_MAXIMIZED) {
                gtk_window_unmaximize(GTK_WINDOW(w->window));
            } else {
                gtk_window_maximize(GTK_WINDOW(w->window));
            }
        }
        return Json(nullptr);
    });
    return g;
}

Group webview_group() {
    Group g;
    g["get_all_webviews"] = answer([](Invoke& c) {
        Json out = Json::array();
        for (auto& w : c.app.windows())
            out.push_back({{"label", w.label()}, {"windowLabel", w.label()}});
        return out;
    });
    g["webview_position"] = answer([](Invoke& c) {
        auto w = target(c);
        GtkAllocation a;
        gtk_widget_get_allocation(GTK_WIDGET(w->native.webview), &a);
        int s = scale_of(*w);
        return xy(a.x * s, a.y * s);
    });
    g["webview_size"] = answer([](Invoke& c) {
        auto w = target(c);
        GtkAllocation a;
        gtk_widget_get_allocation(GTK_WIDGET(w->native.webview), &a);
        int s = scale_of(*w);
        return wh(a.width * s, a.height * s);
    });
    g["internal_toggle_devtools"] = answer([](Invoke& c) {
        auto w = target(c);
        WebKitSettings* st = webkit_web_view_get_settings(w->native.webview);
        webkit_settings_set_enable_developer_extras(st, TRUE);
        WebKitWebInspector* insp = webkit_web_view_get_inspector(w->native.webview);
        if (w->inspector_open) {
            webkit_web_inspector_close(insp);
        } else {
            webkit_web_inspector_show(insp);
        }
        w->inspector_open = !w->inspector_open;
        return Json(nullptr);
    });
    return g;
}

Group app_group() {
    Group g;
    g["version"] = answer([](Invoke& c) { return Json(c.app.context().version); });
    g["name"] = answer([](Invoke& c) { return Json(c.app.context().name); });
    g["shell_version"] = answer([](Invoke&) { return Json(kShellVersion); });
    g["identifier"] = answer([](Invoke& c) { return Json(c.app.context().identifier); });
    // How the program was packaged is not known to the shell.
    g["bundle_type"] = answer([](Invoke&) { return Json(nullptr); });
    // Application-level events (a phone's back button) never happen on a desktop; the
    // registration is accepted and has nothing to deliver.
    g["register_listener"] = answer([](Invoke& c) {
        (void)text_arg(c, "event");
        return Json(nullptr);
    });
    g["remove_listener"] = g["register_listener"];
    g["supports_multiple_windows"] = answer([](Invoke&) { return Json(true); });
    return g;
}

bool valid_event_name(const std::string& n) {
    if (n.empty()) return false;
    for (char ch : n) {
        if (!(g_ascii_isalnum(ch) || ch == '-' || ch == '/' || ch == ':' || ch == '_'))
            return false;
    }
    return true;
}

std::string event_arg(const Invoke& c) {
    std::string e = text_arg(c, "event");
    if (!valid_event_name(e)) throw std::runtime_error("invalid event name");
    return e;
}

// The page's payload as it wrote it, so listeners see its key order; a missing one is null.
std::string payload_text(Invoke& c) {
    if (!arg(c, "payload")) return "null";
    auto text = member_text(core_of(c).group_call_text, "payload");
    return text ? std::string(*text) : json_text(*arg(c, "payload"));
}

Group event_group() {
    Group g;
    g["listen"] = answer([](Invoke& c) {
        std::string e = event_arg(c);
        const Json* id = arg(c, "handler");
        if (!id || !id->is_number_integer())
            throw std::runtime_error("missing or invalid `handler`");
        auto w = core_of(c).find_window(c.webview_label);
        if (!w || !w->gtk_alive()) throw std::runtime_error("window not found");
        w->listeners[e].insert(id->get<long long>());
        return Json(id->get<long long>());
    });
    g["unlisten"] = answer([](Invoke& c) {
        std::string e = event_arg(c);
        const Json* id = arg(c, "eventId");
        if (!id || !id->is_number_integer())
            throw std::runtime_error("missing or invalid `eventId`");
        if (auto w = core_of(c).find_window(c.webview_label)) {
            auto it = w->listeners.find(e);
            if (it != w->listeners.end()) {
                it->second.erase(id->get<long long>());
                if (it->second.empty()) w->listeners.erase(it);
            }
        }
        return Json(nullptr);
    });
    g["emit"] = answer([](Invoke& c) {
        std::string e = event_arg(c);
        (void)c.app.emit_json(e, payload_text(c));
        return Json(nullptr);
    });
    g["emit_to"] = answer([](Invoke& c) {
        std::string e = event_arg(c);
        const Json* t = arg(c, "target");
        std::string label;
        if (t && t->is_string()) {
            label = t->get<std::string>();
        } else if (t && t->is_object() && t->contains("label") && (*t)["label"].is_string()) {
            label = (*t)["label"].get<std::string>();
        } else {
            throw std::runtime_error("missing or invalid `target`");
        }
        if (auto w = core_of(c).find_window(label)) core_of(c).emit_text_to(*w, e, payload_text(c));
        return Json(nullptr);
    });
    return g;
}

// ---- path ------------------------------------------------------------------------------------

std::string env_or(const char* name, const fs::path& fallback) {
    const char* v = g_getenv(name);
    return v && *v ? std::string(v) : fallback.string();
}

std::optional<fs::path> base_directory(const std::string& name, const Context& ctx) {
    const fs::path home = g_get_home_dir();
    auto special = [](GUserDirectory d) -> std::optional<fs::path> {
        const char* p = g_get_user_special_dir(d);
        if (!p) return std::nullopt;
        return fs::path(p);
    };
    if (name == "home") return home;
    if (name == "cache") return fs::path(g_get_user_cache_dir());
    if (name == "config") return fs::path(g_get_user_config_dir());
    if (name == "data" || name == "local_data") return fs::path(g_get_user_data_dir());
    if (name == "temp") return fs::temp_directory_path();
    if (name == "runtime") return fs::path(g_get_user_runtime_dir());
    if (name == "app_config") return fs::path(g_get_user_config_dir()) / ctx.identifier;
    if (name == "app_data" || name == "app_local_data")
        return fs::path(g_get_user_data_dir()) / ctx.identifier;
    if (name == "app_cache") return fs::path(g_get_user_cache_dir()) / ctx.identifier;
    if (name == "app_log") return fs::path(g_get_user_data_dir()) / ctx.identifier / "logs";
    if (name == "font") return fs::path(g_get_user_data_dir()) / "fonts";
    if (name == "executable") return fs::path(env_or("XDG_BIN_HOME", home / ".local" / "bin"));
    if (name == "resource") {
        std::error_code ec;
        auto exe = fs::read_symlink("/proc/self/exe", ec);
        if (ec) return std::nullopt;
        return exe.parent_path();
    }
    if (name == "desktop") return special(G_USER_DIRECTORY_DESKTOP);
    if (name == "document") return special(G_USER_DIRECTORY_DOCUMENTS);
    if (name == "download") return special(G_USER_DIRECTORY_DOWNLOAD);
    if (name == "audio") return special(G_USER_DIRECTORY_MUSIC);
    if (name == "picture") return special(G_USER_DIRECTORY_PICTURES);
    if (name == "public") return special(G_USER_DIRECTORY_PUBLIC_SHARE);
    if (name == "template") return special(G_USER_DIRECTORY_TEMPLATES);
    if (name == "video") return special(G_USER_DIRECTORY_VIDEOS);
    throw std::runtime_error("unknown base directory `" + name + "`");
}

std::vector<std::string> paths_arg(const Invoke& c) {
    const Json* v = arg(c, "paths");
    if (!v || !v->is_array()) throw std::runtime_error("missing or invalid `paths`");
    std::vector<std::string> out;
    for (auto& p : *v) {
        if (!p.is_string()) throw std::runtime_error("missing or invalid `paths`");
        out.push_back(p.get<std::string>());
    }
    return out;
}

std::string normalized(const fs::path& p) {
    std::string s = p.lexically_normal().string();
    if (s.size() > 1 && s.back() == '/') s.pop_back();
    return s.empty() ? "." : s;
}

Group path_group() {
    Group g;
    g["resolve_directory"] = answer([](Invoke& c) {
        auto base = base_directory(text_arg(c, "directory"), c.app.context());
        if (!base) throw std::runtime_error("the directory is not known on this system");
        fs::path p = *base;
        if (const Json* rel = arg(c, "path"); rel && rel->is_string()) p /= rel->get<std::string>();
        return Json(normalized(p));
    });
    g["resolve"] = answer([](Invoke& c) {
        fs::path p = fs::current_path();
        for (auto& s : paths_arg(c)) p /= s;  // an absolute piece starts over
        return Json(normalized(p));
    });
    g["normalize"] = answer([](Invoke& c) {
        std::string s = text_arg(c, "path");
        return Json(s.empty() ? std::string(".") : normalized(s));
    });
    g["join"] = answer([](Invoke& c) {
        fs::path p;
        for (auto& s : paths_arg(c)) {
            if (s.empty()) continue;
            p /= fs::path(s).relative_path() == fs::path(s) ? fs::path(s)
                                                            : fs::path(s).relative_path();
        }
        return Json(p.empty() ? std::string(".") : normalized(p));
    });
    g["dirname"] = answer([](Invoke& c) {
        fs::path p = text_arg(c, "path");
        if (!p.has_parent_path() || p.parent_path() == p)
            throw std::runtime_error("path has no parent");
        return Json(p.parent_path().string());
    });
    g["extname"] = answer([](Invoke& c) {
        fs::path p = text_arg(c, "path");
        std::string e = p.extension().string();
        if (e.size() <= 1) throw std::runtime_error("path has no extension");
        return Json(e.substr(1));
    });
    g["basename"] = answer([](Invoke& c) {
        fs::path p = text_arg(c, "path");
        while (p.has_relative_path() && p.filename().empty()) p = p.parent_path();
        std::string b = p.filename().string();
        if (b.empty()) throw std::runtime_error("path has no file name");
        if (const Json* ext = arg(c, "ext"); ext && ext->is_string()) {
            std::string e = ext->get<std::string>();
            if (!e.empty() && b.size() > e.size() && b.ends_with(e)) b.erase(b.size() - e.size());
        }
        return Json(b);
    });
    g["is_absolute"] =
        answer([](Invoke& c) { return Json(fs::path(text_arg(c, "path")).is_absolute()); });
    return g;
}

// ---- resources and images -------------------------------------------------------------------

Group resources_group() {
    Group g;
    g["close"] = answer([](Invoke& c) {
        long long rid = rid_arg(c);
        if (core_of(c).images.erase(rid) == 0) throw std::runtime_error("resource not found");
        return Json(nullptr);
    });
    return g;
}

std::vector<std::uint8_t> bytes_arg(const Invoke& c, std::string_view key) {
    if (c.raw) return *c.raw;
    const Json* v = arg(c, key);
    if (!v || !v->is_array())
        throw std::runtime_error("missing or invalid `" + std::string(key) + "`");
    std::vector<std::uint8_t> out;
    out.reserve(v->size());
    for (auto& b : *v) {
        if (!b.is_number_unsigned() || b.get<unsigned>() > 255)
            throw std::runtime_error("invalid byte in `" + std::string(key) + "`");
        out.push_back(static_cast<std::uint8_t>(b.get<unsigned>()));
    }
    return out;
}

// Every image is kept as 8-bit RGBA so "rgba" answers one layout.
GObjectPtr<GdkPixbuf> as_rgba(GdkPixbuf* p) {
    if (gdk_pixbuf_get_has_alpha(p)) return GObjectPtr<GdkPixbuf>::ref(p);
    return GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_add_alpha(p, FALSE, 0, 0, 0));
}

Json add_image(Invoke& c, GObjectPtr<GdkPixbuf> p) {
    auto& app = core_of(c);
    long long rid = app.next_rid++;
    app.images.emplace(rid, std::move(p));
    return Json(rid);
}

GdkPixbuf* image_arg(Invoke& c) {
    auto it = core_of(c).images.find(rid_arg(c));
    if (it == core_of(c).images.end()) throw std::runtime_error("resource not found");
    return it->second.get();
}

Group image_group() {
    Group g;
    g["new"] = answer([](Invoke& c) {
        auto bytes = bytes_arg(c, "rgba");
        const Json* w = arg(c, "width");
        const Json* h = arg(c, "height");
        if (!w || !h || !w->is_number_unsigned() || !h->is_number_unsigned())
            throw std::runtime_error("missing or invalid `width` or `height`");
        auto width = w->get<unsigned long long>(), height = h->get<unsigned long long>();
        if (width == 0 || height == 0 || width > 16384 || height > 16384 ||
            bytes.size() != width * height * 4) {
            throw std::runtime_error("the RGBA data does not match the size");
        }
        GBytes* b = g_bytes_new(bytes.data(), bytes.size());
        auto p = GObjectPtr<GdkPixbuf>::adopt(
            gdk_pixbuf_new_from_bytes(b, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(width),
                                      static_cast<int>(height), static_cast<int>(width * 4)));
        g_bytes_unref(b);
        return add_image(c, std::move(p));
    });
    g["from_bytes"] = answer([](Invoke& c) {
        auto bytes = bytes_arg(c, "bytes");
        auto loader = GObjectPtr<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new());
        GErrorPtr err;
        if (!gdk_pixbuf_loader_write(loader.get(), bytes.data(), bytes.size(), err.out()) ||
            !gdk_pixbuf_loader_close(loader.get(), err.out())) {
            throw std::runtime_error("cannot read the image: " + err.message());
        }
        GdkPixbuf* p = gdk_pixbuf_loader_get_pixbuf(loader.get());
        if (!p) throw std::runtime_error("cannot read the image");
        return add_image(c, as_rgba(p));
    });
    g["from_path"] = answer([](Invoke& c) {
        std::string path = text_arg(c, "path");
        GErrorPtr err;
        auto p = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_file(path.c_str(), err.out()));
        if (!p) throw std::runtime_error("cannot read the image: " + err.message());
        return add_image(c, as_rgba(p.get()));
    });
    g["rgba"] = answer([](Invoke& c) {
        GdkPixbuf* p = image_arg(c);
        int w = gdk_pixbuf_get_width(p), h = gdk_pixbuf_get_height(p),
            stride = gdk_pixbuf_get_rowstride(p);
        const guint8* px = gdk_pixbuf_read_pixels(p);
        Json out = Json::array();
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w * 4; ++x) out.push_back(px[y * stride + x]);
        }
        return out;
    });
    g["size"] = answer([](Invoke& c) {
        GdkPixbuf* p = image_arg(c);
        return wh(gdk_pixbuf_get_width(p), gdk_pixbuf_get_height(p));
    });
    return g;
}

Group menu_group() {
    Group g;
    for (const char* name : {"new",
                             "append",
                             "prepend",
                             "insert",
                             "remove",
                             "remove_at",
                             "items",
                             "get",
                             "popup",
                             "create_default",
                             "set_as_app_menu",
                             "set_as_window_menu",
                             "text",
                             "set_text",
                             "is_enabled",
                             "set_enabled",
                             "set_accelerator",
                             "set_as_windows_menu_for_nsapp",
                             "set_as_help_menu_for_nsapp",
                             "is_checked",
                             "set_checked",
                             "set_icon"}) {
        g[name] = [](Invoke& c) {
            c.resolver.reject(Json("menus are not supported by this shell"));
        };
    }
    return g;
}

// Building a group touches no GTK; only running its commands does.
std::vector<std::pair<std::string, Group>> builtin_groups() {
    return {
        {"path", path_group()},       {"event", event_group()}, {"window", window_group()},
        {"webview", webview_group()}, {"app", app_group()},     {"resources", resources_group()},
        {"image", image_group()},     {"menu", menu_group()},
    };
}

}  // namespace

void register_builtin_groups(AppCore& app) {
    for (auto& [name, group] : builtin_groups()) {
        app.group_order.push_back(name);
        app.groups.emplace(name, std::move(group));
    }
}

}  // namespace vn::shell::detail

namespace vn::shell {

std::vector<std::string> builtin_command_keys() {
    std::vector<std::string> keys;
    for (const auto& [name, group] : detail::builtin_groups()) {
        for (const auto& [command, run] : group) keys.push_back("plugin:" + name + "|" + command);
    }
    return keys;
}

}  // namespace vn::shell
