// The "window" group: a window's geometry, states and monitors, asked by its page.
#include <gdk/gdk.h>

#include "platform/shell/detail/cores.hpp"
#include "platform/shell/detail/group.hpp"

namespace vn::shell::detail {
namespace {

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

GtkWindow* gtk_win(WindowCore& w) { return GTK_WINDOW(w.window); }

// A command on the window it targets (command_target).
GroupCommand on_window(std::function<Answer(WindowCore&, Invoke&)> fn) {
    return answer([fn = std::move(fn)](Invoke& c) -> Answer {
        auto w = command_target(c);
        if (!w) return std::unexpected(w.error());
        return fn(**w, c);
    });
}

}  // namespace

Group window_group() {
    Group g;
    g["get_all_windows"] = answer([](Invoke& c) -> Answer {
        Json out = Json::array();
        for (auto& w : c.app.windows()) out.push_back(w.label());
        return out;
    });
    g["scale_factor"] =
        on_window([](WindowCore& w, Invoke&) -> Answer { return Json(scale_of(w)); });
    g["inner_position"] = on_window([](WindowCore& w, Invoke&) -> Answer {
        int x = 0, y = 0;
        if (GdkWindow* gw = gtk_widget_get_window(w.window)) gdk_window_get_origin(gw, &x, &y);
        int s = scale_of(w);
        return xy(x * s, y * s);
    });
    g["outer_position"] = on_window([](WindowCore& w, Invoke&) -> Answer {
        GdkRectangle r{};
        if (GdkWindow* gw = gtk_widget_get_window(w.window)) gdk_window_get_frame_extents(gw, &r);
        int s = scale_of(w);
        return xy(r.x * s, r.y * s);
    });
    g["inner_size"] = on_window([](WindowCore& w, Invoke&) -> Answer {
        int width = 0, height = 0;
        gtk_window_get_size(gtk_win(w), &width, &height);
        int s = scale_of(w);
        return wh(width * s, height * s);
    });
    g["outer_size"] = on_window([](WindowCore& w, Invoke&) -> Answer {
        GdkRectangle r{};
        if (GdkWindow* gw = gtk_widget_get_window(w.window)) {
            gdk_window_get_frame_extents(gw, &r);
        } else {
            gtk_window_get_size(gtk_win(w), &r.width, &r.height);
        }
        int s = scale_of(w);
        return wh(r.width * s, r.height * s);
    });
    auto state_flag = [](GdkWindowState flag) {
        return on_window(
            [flag](WindowCore& w, Invoke&) -> Answer { return Json((state_of(w) & flag) != 0); });
    };
    g["is_fullscreen"] = state_flag(GDK_WINDOW_STATE_FULLSCREEN);
    g["is_minimized"] = state_flag(GDK_WINDOW_STATE_ICONIFIED);
    g["is_maximized"] = state_flag(GDK_WINDOW_STATE_MAXIMIZED);
    g["is_always_on_top"] = state_flag(GDK_WINDOW_STATE_ABOVE);
    g["is_focused"] = on_window([](WindowCore& w, Invoke&) -> Answer {
        return Json(gtk_window_is_active(gtk_win(w)) != 0);
    });
    g["is_decorated"] = on_window([](WindowCore& w, Invoke&) -> Answer {
        return Json(gtk_window_get_decorated(gtk_win(w)) != 0);
    });
    g["is_resizable"] = on_window([](WindowCore& w, Invoke&) -> Answer {
        return Json(gtk_window_get_resizable(gtk_win(w)) != 0);
    });
    g["is_maximizable"] = g["is_resizable"];
    g["is_minimizable"] = on_window([](WindowCore&, Invoke&) -> Answer { return Json(true); });
    g["is_closable"] = on_window([](WindowCore& w, Invoke&) -> Answer {
        return Json(gtk_window_get_deletable(gtk_win(w)) != 0);
    });
    g["is_visible"] = on_window([](WindowCore& w, Invoke&) -> Answer {
        return Json(gtk_widget_is_visible(w.window) != 0);
    });
    g["is_enabled"] = on_window([](WindowCore& w, Invoke&) -> Answer {
        return Json(gtk_widget_get_sensitive(w.window) != 0);
    });
    g["title"] = on_window([](WindowCore& w, Invoke&) -> Answer {
        const char* t = gtk_window_get_title(gtk_win(w));
        return Json(std::string(t ? t : ""));
    });
    g["current_monitor"] =
        on_window([](WindowCore& w, Invoke&) -> Answer { return monitor_json(monitor_of(w)); });
    g["primary_monitor"] = on_window([](WindowCore& w, Invoke&) -> Answer {
        return monitor_json(gdk_display_get_primary_monitor(gtk_widget_get_display(w.window)));
    });
    g["monitor_from_point"] = on_window([](WindowCore& w, Invoke& c) -> Answer {
        const Json* x = member(c.args, "x");
        const Json* y = member(c.args, "y");
        if (!x || !y || !x->is_number() || !y->is_number())
            return std::unexpected(std::string("missing or invalid `x` or `y`"));
        GdkDisplay* d = gtk_widget_get_display(w.window);
        int s = scale_of(w);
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
    g["available_monitors"] = on_window([](WindowCore& w, Invoke&) -> Answer {
        GdkDisplay* d = gtk_widget_get_display(w.window);
        Json out = Json::array();
        for (int i = 0; i < gdk_display_get_n_monitors(d); ++i)
            out.push_back(monitor_json(gdk_display_get_monitor(d, i)));
        return out;
    });
    g["cursor_position"] = on_window([](WindowCore& w, Invoke&) -> Answer {
        GdkDisplay* d = gtk_widget_get_display(w.window);
        GdkSeat* seat = gdk_display_get_default_seat(d);
        GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
        int x = 0, y = 0;
        if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
        int s = scale_of(w);
        return xy(x * s, y * s);
    });
    g["theme"] = on_window([](WindowCore& w, Invoke&) -> Answer {
        GtkSettings* st = gtk_widget_get_settings(w.window);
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
    g["activity_name"] = on_window([](WindowCore&, Invoke&) -> Answer { return Json(nullptr); });
    g["scene_identifier"] = g["activity_name"];
    g["internal_toggle_maximize"] = on_window([](WindowCore& w, Invoke&) -> Answer {
        if (gtk_window_get_resizable(gtk_win(w))) {
            if (state_of(w) & GDK_WINDOW_STATE_MAXIMIZED) {
                gtk_window_unmaximize(gtk_win(w));
            } else {
                gtk_window_maximize(gtk_win(w));
            }
        }
        return Json(nullptr);
    });
    return g;
}

}  // namespace vn::shell::detail
