// The "webview" group: a window's web view, its place and size, and the developer tools.
#include "platform/shell/detail/cores.hpp"
#include "platform/shell/detail/group.hpp"

namespace vn::shell::detail {
namespace {

// A command on the web view of the window it targets (command_target).
GroupCommand on_webview(std::function<Answer(WindowCore&)> fn) {
    return answer([fn = std::move(fn)](Invoke& c) -> Answer {
        auto w = command_target(c);
        if (!w) return std::unexpected(w.error());
        return fn(**w);
    });
}

}  // namespace

Group webview_group() {
    Group g;
    g["get_all_webviews"] = answer([](Invoke& c) -> Answer {
        Json out = Json::array();
        for (auto& w : c.app.windows())
            out.push_back({{"label", w.label()}, {"windowLabel", w.label()}});
        return out;
    });
    g["webview_position"] = on_webview([](WindowCore& w) -> Answer {
        GtkAllocation a;
        gtk_widget_get_allocation(GTK_WIDGET(w.native.webview), &a);
        int s = gtk_widget_get_scale_factor(w.window);
        return Json{{"x", a.x * s}, {"y", a.y * s}};
    });
    g["webview_size"] = on_webview([](WindowCore& w) -> Answer {
        GtkAllocation a;
        gtk_widget_get_allocation(GTK_WIDGET(w.native.webview), &a);
        int s = gtk_widget_get_scale_factor(w.window);
        return Json{{"width", a.width * s}, {"height", a.height * s}};
    });
    g["internal_toggle_devtools"] = on_webview([](WindowCore& w) -> Answer {
        WebKitSettings* st = webkit_web_view_get_settings(w.native.webview);
        webkit_settings_set_enable_developer_extras(st, TRUE);
        WebKitWebInspector* insp = webkit_web_view_get_inspector(w.native.webview);
        if (w.inspector_open) {
            webkit_web_inspector_close(insp);
        } else {
            webkit_web_inspector_show(insp);
        }
        w.inspector_open = !w.inspector_open;
        return Json(nullptr);
    });
    return g;
}

}  // namespace vn::shell::detail
