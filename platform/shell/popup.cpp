// Popup windows: the ones pages ask for.
#include "platform/shell/detail/popup.hpp"

#include <vector>

#include "platform/shell/detail/navigation.hpp"

namespace vn::shell::detail {
namespace {

constexpr int kDefaultWidth = 800, kDefaultHeight = 600;

// Lives as long as the popup's web view (its object data).
struct Popup {
    AppCore* app;
    WebKitWebView* view;
    GtkWidget* window = nullptr;
};

Popup* popup_of(gpointer data) { return static_cast<Popup*>(data); }

void show_popup(WebKitWebView* view, gpointer data) {
    Popup* p = popup_of(data);
    if (p->window) return;
    GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    p->window = win;
    const char* title = webkit_web_view_get_title(view);
    const char* uri = webkit_web_view_get_uri(view);
    gtk_window_set_title(GTK_WINDOW(win), title && *title ? title : (uri ? uri : ""));

    GdkRectangle geometry{0, 0, 0, 0};
    webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(view), &geometry);
    gtk_window_set_default_size(GTK_WINDOW(win),
                                geometry.width > 0 ? geometry.width : kDefaultWidth,
                                geometry.height > 0 ? geometry.height : kDefaultHeight);
    gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view));
    p->app->popups.insert(win);
    g_signal_connect(win, "destroy", G_CALLBACK(+[](GtkWidget* w, gpointer d) {
                         Popup* popup = popup_of(d);
                         popup->app->popups.erase(w);
                         popup->window = nullptr;
                     }),
                     p);
    gtk_widget_show_all(win);
    gtk_window_present(GTK_WINDOW(win));
    gtk_widget_grab_focus(GTK_WIDGET(view));
}

// window.close() from the popup's page.
void close_popup(WebKitWebView* view, gpointer data) {
    Popup* p = popup_of(data);
    if (p->window) {
        gtk_widget_destroy(p->window);
    } else {
        // Closed before it was ever shown: nobody else holds the view.
        g_object_ref_sink(view);
        gtk_widget_destroy(GTK_WIDGET(view));
        g_object_unref(view);
    }
}

}  // namespace

GtkWidget* create_popup(WebKitWebView* opener, AppCore& app) {
    // The related view has the opener relationship and the opener's session and web process; the
    // web process extension gives it the page API but none of the windows' own scripts.
    auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_related_view(opener));
    auto* p = new Popup{&app, view};
    g_object_set_data_full(G_OBJECT(view), "vn-popup", p, [](gpointer d) { delete popup_of(d); });
    // Handlers on the view itself go with it, together with p.
    g_signal_connect(view, "ready-to-show", G_CALLBACK(show_popup), p);
    g_signal_connect(view, "close", G_CALLBACK(close_popup), p);
    // Its calls through the extension's channel are answered (refused: a popup has no label).
    g_signal_connect(
        view, "user-message-received",
        G_CALLBACK(+[](WebKitWebView* v, WebKitUserMessage* m, gpointer d) -> gboolean {
            return handle_page_message(v, *popup_of(d)->app, m);
        }),
        p);
    g_signal_connect(view, "notify::title",
                     G_CALLBACK(+[](WebKitWebView* v, GParamSpec*, gpointer d) {
                         Popup* popup = popup_of(d);
                         const char* title = webkit_web_view_get_title(v);
                         if (popup->window && title)
                             gtk_window_set_title(GTK_WINDOW(popup->window), title);
                     }),
                     p);
    g_signal_connect(view, "decide-policy",
                     G_CALLBACK(+[](WebKitWebView* v, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer) -> gboolean {
                         return decide_policy(v, decision, type, nullptr);
                     }),
                     nullptr);
    g_signal_connect(
        view, "create",
        G_CALLBACK(+[](WebKitWebView* v, WebKitNavigationAction*, gpointer d) -> GtkWidget* {
            return create_popup(v, *popup_of(d)->app);
        }),
        p);
    return GTK_WIDGET(view);
}

void close_popups(AppCore& app) {
    std::vector<GtkWidget*> all(app.popups.begin(), app.popups.end());
    for (GtkWidget* w : all) gtk_widget_destroy(w);
}

}  // namespace vn::shell::detail
