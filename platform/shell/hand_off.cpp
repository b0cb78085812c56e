// Handing addresses to desktop applications, once the user agrees.
#include "platform/shell/detail/hand_off.hpp"

#include <gio/gio.h>

#include <cstdio>
#include <memory>

#include "platform/text/text.hpp"

namespace vn::shell::detail {
namespace {

// A page chooses the scheme too: the dialog shows no more of it than fits a short line.
constexpr size_t kShownSchemeLength = 32;

void dropped(const std::string& scheme) {
    // As browsers do: a page alone may not start local programs.
    std::fprintf(stderr, "[shell] dropped a %s: address not opened by the user\n", scheme.c_str());
    std::fflush(stderr);
}

struct Launch {
    std::string scheme;
    bool by_default;  // no application was known when the user was asked
};

void launched(GObject* source, GAsyncResult* result, gpointer data) {
    const std::unique_ptr<Launch> l(static_cast<Launch*>(data));
    GErrorPtr err;
    const bool ok = l->by_default
                        ? g_app_info_launch_default_for_uri_finish(result, err.out())
                        : g_app_info_launch_uris_finish(G_APP_INFO(source), result, err.out());
    if (ok) return;
    // The address itself may carry what a page meant for its own handler: only the scheme.
    if (l->by_default) {
        std::fprintf(stderr, "[shell] no desktop handler for a %s: address: %s\n",
                     l->scheme.c_str(), err.message().c_str());
    } else {
        std::fprintf(stderr, "[shell] the desktop handler for a %s: address did not start: %s\n",
                     l->scheme.c_str(), err.message().c_str());
    }
    std::fflush(stderr);
}

// One question on screen.
struct Question {
    std::weak_ptr<AppCore> app;
    std::string uri;
    std::string scheme;
    GObjectPtr<GAppInfo> handler;  // the application the desktop would start, when it knows one
};

void start(GtkWidget* dialog, const Question& q) {
    GObjectPtr<GdkAppLaunchContext> ctx = GObjectPtr<GdkAppLaunchContext>::adopt(
        gdk_display_get_app_launch_context(gtk_widget_get_display(dialog)));
    auto* launch_ctx = G_APP_LAUNCH_CONTEXT(ctx.get());
    if (q.handler) {
        // The application the user was shown, not whatever the desktop names by now.
        GList uris{const_cast<char*>(q.uri.c_str()), nullptr, nullptr};
        g_app_info_launch_uris_async(q.handler.get(), &uris, launch_ctx, nullptr, launched,
                                     new Launch{q.scheme, false});
    } else {
        g_app_info_launch_default_for_uri_async(q.uri.c_str(), launch_ctx, nullptr, launched,
                                                new Launch{q.scheme, true});
    }
}

GtkWidget* question_dialog(GtkWindow* parent, const Question& q) {
    std::string scheme = q.scheme;
    if (scheme.size() > kShownSchemeLength) scheme = scheme.substr(0, kShownSchemeLength) + "…";
    std::string app_name;
    if (q.handler) {
        const char* name = g_app_info_get_display_name(q.handler.get());
        if (name && *name) app_name = name;
    }
    const std::string primary = app_name.empty()
                                    ? "Open this " + scheme + ": link?"
                                    : "Open this " + scheme + ": link with " + app_name + "?";
    const char* secondary =
        app_name.empty()
            ? "A page asks to start another application. None is known for this kind of link."
            : "A page asks to start another application.";
    GtkWidget* dialog = gtk_message_dialog_new(
        parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", primary.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", secondary);
    gtk_window_set_title(GTK_WINDOW(dialog), "Open link");
    GtkWidget* cancel = gtk_dialog_add_button(GTK_DIALOG(dialog), "_Cancel", GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(dialog), "_Open", GTK_RESPONSE_ACCEPT);
    // Enter, like Escape and closing the dialog, starts nothing.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    gtk_widget_grab_focus(cancel);
    return dialog;
}

}  // namespace

std::string uri_scheme(std::string_view uri) {
    const auto colon = uri.find(':');
    if (colon == std::string_view::npos || colon == 0) return {};
    std::string scheme;
    for (size_t i = 0; i < colon; ++i) {
        const char c = uri[i];
        const bool ok = g_ascii_isalpha(c) ||
                        (i > 0 && (g_ascii_isdigit(c) || c == '+' || c == '-' || c == '.'));
        if (!ok) return {};
        scheme.push_back(text::lower_ascii(c));
    }
    return scheme;
}

void follow_user_input(WebKitWebView* view, AppCore& app) {
    auto count = +[](GtkWidget*, GdkEvent* ev, gpointer data) -> gboolean {
        const GdkEventType t = ev->type;
        if (t == GDK_BUTTON_PRESS || t == GDK_KEY_PRESS || t == GDK_TOUCH_BEGIN)
            ++static_cast<AppCore*>(data)->hand_off.inputs;
        return FALSE;
    };
    for (const char* signal : {"button-press-event", "key-press-event", "touch-event"})
        g_signal_connect(view, signal, G_CALLBACK(count), &app);
}

void offer_to_desktop(AppCore* app, WebKitWebView* asker, const char* uri, bool user_gesture) {
    std::string scheme = uri_scheme(uri);
    if (!app) {
        dropped(scheme);
        return;
    }
    HandOffState& h = app->hand_off;
    GtkWidget* top = asker ? gtk_widget_get_toplevel(GTK_WIDGET(asker)) : nullptr;
    const bool over_window =
        top && gtk_widget_is_toplevel(top) && GTK_IS_WINDOW(top) && gtk_widget_get_visible(top);
    // The engine calls a page's script user-initiated for a while after an input, and a page may
    // ask many times within it: one question per input at most.
    if (!user_gesture || h.dialog || h.inputs == h.asked_at || !over_window) {
        dropped(scheme);
        return;
    }
    h.asked_at = h.inputs;

    auto* q = new Question{app->weak_from_this(), uri, std::move(scheme), {}};
    q->handler =
        GObjectPtr<GAppInfo>::adopt(g_app_info_get_default_for_uri_scheme(q->scheme.c_str()));
    GtkWidget* dialog = question_dialog(GTK_WINDOW(top), *q);
    h.dialog = dialog;
    // Not run modally: the engine goes on with its own work (and this page's further requests,
    // which are dropped) while the user decides.
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
            if (response == GTK_RESPONSE_ACCEPT)
                start(GTK_WIDGET(d), *static_cast<Question*>(data));
            gtk_widget_destroy(GTK_WIDGET(d));
        }),
        q, [](gpointer data, GClosure*) { delete static_cast<Question*>(data); }, GConnectFlags(0));
    g_signal_connect(dialog, "destroy", G_CALLBACK(+[](GtkWidget* d, gpointer data) {
                         auto app = static_cast<Question*>(data)->app.lock();
                         if (app && app->hand_off.dialog == d) app->hand_off.dialog = nullptr;
                     }),
                     q);
    gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace vn::shell::detail
