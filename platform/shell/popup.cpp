// Popup windows: the ones pages ask for.
#include "platform/shell/detail/popup.hpp"

#include <vector>

#include "platform/shell/detail/hand_off.hpp"
#include "platform/shell/detail/navigation.hpp"

namespace vn::shell::detail {
namespace {

constexpr int kDefaultWidth = 800, kDefaultHeight = 600;

// Lives as long as the popup's web view (its object data).
struct Popup {
    Popup(AppCore* a, WebKitWebView* v, WebKitWebView* o) : app(a), view(v), opener(o) {
        g_object_add_weak_pointer(G_OBJECT(opener), reinterpret_cast<gpointer*>(&opener));
    }
    ~Popup() {
        if (opener)
            g_object_remove_weak_pointer(G_OBJECT(opener), reinterpret_cast<gpointer*>(&opener));
    }
    Popup(const Popup&) = delete;
    Popup& operator=(const Popup&) = delete;

    AppCore* app;
    WebKitWebView* view;
    WebKitWebView* opener;  // null once it is gone
    GtkWidget* window = nullptr;
    bool committed = false;  // a document of its own has been shown
    bool discarded = false;  // it opened on an address for another application
    bool closed = false;
    // The size that the page's window features asked for (0: none).
    bool taking_features = true;
    int asked_width = 0, asked_height = 0;
};

Popup* popup_of(gpointer data) { return static_cast<Popup*>(data); }

void show_popup(WebKitWebView* view, gpointer data) {
    Popup* p = popup_of(data);
    if (p->window || p->discarded || p->closed) return;
    GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    p->window = win;
    const char* title = webkit_web_view_get_title(view);
    const char* uri = webkit_web_view_get_uri(view);
    gtk_window_set_title(GTK_WINDOW(win), title && *title ? title : (uri ? uri : ""));

    gtk_window_set_default_size(GTK_WINDOW(win),
                                p->asked_width > 0 ? p->asked_width : kDefaultWidth,
                                p->asked_height > 0 ? p->asked_height : kDefaultHeight);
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
    if (p->closed) return;
    p->closed = true;
    if (p->window) {
        gtk_widget_destroy(p->window);
    } else {
        // Closed before it was ever shown: nobody else holds the view.
        g_object_ref_sink(view);
        gtk_widget_destroy(GTK_WIDGET(view));
        g_object_unref(view);
    }
}

// Closes a popup that shows nothing, once the engine is done with the request at hand.
void discard(Popup* p) {
    if (p->discarded) return;
    p->discarded = true;
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        +[](gpointer v) -> gboolean {
            auto* view = WEBKIT_WEB_VIEW(v);
            close_popup(view, g_object_get_data(G_OBJECT(view), "vn-popup"));
            return G_SOURCE_REMOVE;
        },
        g_object_ref(p->view), g_object_unref);
}

// The engine sets the geometry from the page's window features (window.open's width and height)
// right after "create" returns, before the loop turns again. What it sets later for a page that
// asked for no size is its own minimum, 100 x 100, not a size anyone asked for.
void follow_page_size(WebKitWebView* view, Popup* p) {
    g_signal_connect(webkit_web_view_get_window_properties(view), "notify::geometry",
                     G_CALLBACK(+[](WebKitWindowProperties* props, GParamSpec*, gpointer d) {
                         Popup* popup = popup_of(d);
                         if (!popup->taking_features) return;
                         GdkRectangle g{};
                         webkit_window_properties_get_geometry(props, &g);
                         popup->asked_width = g.width;
                         popup->asked_height = g.height;
                     }),
                     p);
    g_idle_add_full(
        G_PRIORITY_HIGH,
        +[](gpointer v) -> gboolean {
            auto* popup = popup_of(g_object_get_data(G_OBJECT(v), "vn-popup"));
            if (popup) popup->taking_features = false;
            return G_SOURCE_REMOVE;
        },
        g_object_ref(view), g_object_unref);
}

}  // namespace

GtkWidget* create_popup(WebKitWebView* opener, AppCore& app) {
    // The related view has the opener relationship and the opener's session and web process; the
    // web process extension gives it the page API but none of the windows' own scripts.
    auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_related_view(opener));
    auto* p = new Popup(&app, view, opener);
    g_object_set_data_full(G_OBJECT(view), "vn-popup", p, [](gpointer d) { delete popup_of(d); });
    // Handlers on the view itself go with it, together with p.
    follow_page_size(view, p);
    follow_user_input(view, app);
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
    g_signal_connect(view, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent ev, gpointer d) {
                         if (ev == WEBKIT_LOAD_COMMITTED) popup_of(d)->committed = true;
                     }),
                     p);
    g_signal_connect(view, "decide-policy",
                     G_CALLBACK(+[](WebKitWebView* v, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer d) -> gboolean {
                         Popup* popup = popup_of(d);
                         if (popup->committed || !external_address(decision, type))
                             return decide_policy(decision, type, nullptr, popup->app, v);
                         // Opened on another application's address, it would stay empty: it
                         // goes, and its opener's window is the one that asked.
                         discard(popup);
                         return decide_policy(decision, type, nullptr, popup->app, popup->opener);
                     }),
                     p);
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
