#include "platform/shell/navigation.hpp"

#include <glib.h>

#include <cstdio>
#include <memory>
#include <string>

#include "platform/shell/error_status.hpp"

namespace vn::shell::detail {
namespace {

// The scheme in lower case, or "" when the text does not start with one.
std::string scheme_of(std::string_view uri) {
    const auto colon = uri.find(':');
    if (colon == std::string_view::npos || colon == 0) return {};
    std::string scheme;
    for (size_t i = 0; i < colon; ++i) {
        const char c = uri[i];
        const bool ok = g_ascii_isalpha(c) ||
                        (i > 0 && (g_ascii_isdigit(c) || c == '+' || c == '-' || c == '.'));
        if (!ok) return {};
        scheme.push_back(g_ascii_tolower(c));
    }
    return scheme;
}

struct LaunchData {
    std::string scheme;
};

void launched(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<LaunchData> d(static_cast<LaunchData*>(data));
    GErrorPtr err;
    if (!g_app_info_launch_default_for_uri_finish(result, err.out())) {
        // The address itself may carry what a page meant for its own handler: only the scheme.
        std::fprintf(stderr, "[shell] no desktop handler for a %s: address: %s\n",
                     d->scheme.c_str(), err.message().c_str());
        std::fflush(stderr);
    }
}

void open_on_desktop(WebKitWebView* view, const char* uri, std::string scheme) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(view));
    if (!display) display = gdk_display_get_default();
    GObjectPtr<GdkAppLaunchContext> ctx;
    if (display)
        ctx = GObjectPtr<GdkAppLaunchContext>::adopt(gdk_display_get_app_launch_context(display));
    g_app_info_launch_default_for_uri_async(uri, ctx ? G_APP_LAUNCH_CONTEXT(ctx.get()) : nullptr,
                                            nullptr, launched, new LaunchData{std::move(scheme)});
}

// A navigation (or a new-window request) to an address the engine would only fail on.
gboolean external_navigation(WebKitWebView* view, WebKitPolicyDecision* decision) {
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (!uri || engine_loads(uri)) return FALSE;
    std::string scheme = scheme_of(uri);
    // The page stays as it is either way.
    webkit_policy_decision_ignore(decision);
    if (webkit_navigation_action_is_user_gesture(action)) {
        open_on_desktop(view, uri, std::move(scheme));
    } else {
        // As browsers do: a page alone may not start local programs.
        std::fprintf(stderr, "[shell] dropped a %s: address not opened by the user\n",
                     scheme.c_str());
        std::fflush(stderr);
    }
    return TRUE;
}

gboolean http_error_response(WebKitPolicyDecision* decision, NativeWebViewCore* nav) {
    auto* d = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!nav || !webkit_response_policy_decision_is_main_frame_main_resource(d)) return FALSE;
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(d);
    const int status =
        http_error_status(response ? webkit_uri_response_get_status_code(response) : 0);
    if (status < 0) return FALSE;
    nav->http_status = status;
    if (nav->builtin_error_page) return FALSE;  // the server's page is shown, then told as failed
    // Fails the load (load-failed then tells this status) before the error page commits.
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

}  // namespace

bool engine_loads(std::string_view uri) {
    const std::string scheme = scheme_of(uri);
    if (scheme.empty()) return true;
    for (const char* s : {"http", "https", "about", "data", "blob", "file", "javascript"}) {
        if (scheme == s) return true;
    }
    for (const char* s : kShellSchemes) {
        if (scheme == s) return true;
    }
    return false;
}

gboolean decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                       WebKitPolicyDecisionType type, NativeWebViewCore* nav) {
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
            return external_navigation(view, decision);
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
            return http_error_response(decision, nav);
        default:
            return FALSE;
    }
}

}  // namespace vn::shell::detail
