// A web view's navigations: their outcomes (load failures, HTTP error answers, certificate
// rejections) told to the offline hook, and the engine's policy questions answered.
#include "platform/shell/detail/navigation.hpp"

#include <glib.h>

#include <algorithm>
#include <string>

#include "platform/shell/detail/error_status.hpp"
#include "platform/shell/detail/hand_off.hpp"

namespace vn::shell::detail {
namespace {

// A navigation (or a new-window request) to an address the engine would only fail on: the page
// stays, and the address is offered to the desktop.
gboolean external_navigation(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                             AppCore* app, WebKitWebView* asker) {
    const char* uri = external_address(decision, type);
    if (!uri) return FALSE;
    const bool user = webkit_navigation_action_is_user_gesture(
        webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision)));
    // Copied first: the question outlives the decision.
    const std::string address = uri;
    // Ignoring cancels the navigation, and the TRUE returned below tells the engine that the
    // decision is made. uri belongs to the request inside the decision, so from here on the copy
    // is used.
    webkit_policy_decision_ignore(decision);
    offer_to_desktop(app, asker, address.c_str(), user);
    return TRUE;
}

// Looks just at the answer for the main frame's own document, so a missing image or a failing
// subframe does not fail the navigation. The status is left in nav->http_status; depending on
// builtin_error_page, the load-failed or the load-changed handler of connect_navigation tells it.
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

// Wraps the same core in a view made for this one call, so what the handler sets through it lands
// in n. Without a handler the outcome is dropped.
void report_navigation(NativeWebViewCore& n, NavigationResult r) {
    if (!n.on_completed) return;
    auto handler = n.on_completed;  // the handler may replace itself
    NativeWebView view(&n);
    handler(view, r);
}

// A failed load is told after the engine has finished with it (its load-changed FINISHED comes
// right after), so a handler that navigates starts from a settled web view.
void report_failure_later(WindowCore& c, int status) {
    // The label alone could belong to a different window, so the core found is also compared by
    // address; on a mismatch nothing is told. The posted function works on the captured self, not
    // on c.
    auto app = c.app.lock();
    auto self = app ? app->find_window(c.label) : nullptr;
    if (self.get() != &c) return;
    Dispatcher::instance().post([self, status] {
        // The web view can be gone by the time this runs, hence the check here.
        if (self->gtk_alive()) report_navigation(self->native, {false, status});
    });
}

}  // namespace

bool engine_loads(std::string_view uri) {
    // The comparisons below are exact, so they depend on the spelling uri_scheme returns. For
    // "tel:123" the scheme "tel" has to miss both lists before the address counts as external.
    const std::string scheme = uri_scheme(uri);
    if (scheme.empty()) return true;
    for (const char* s : {"http", "https", "about", "data", "blob", "file", "javascript"}) {
        if (scheme == s) return true;
    }
    for (std::string_view s : kShellSchemes) {
        if (scheme == s) return true;
    }
    return false;
}

// The type is checked before the cast because a response decision is another class, with no
// navigation action. The returned pointer is the request's own string, so a caller that needs it
// after the decision must copy it.
const char* external_address(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return nullptr;
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    return uri && !engine_loads(uri) ? uri : nullptr;
}

// FALSE leaves the decision to the engine's default handling. nav matters just for responses, app
// and asker just for navigations and new windows.
gboolean decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                       NativeWebViewCore* nav, AppCore* app, WebKitWebView* asker) {
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
            return external_navigation(decision, type, app, asker);
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
            return http_error_response(decision, nav);
        default:
            return FALSE;
    }
}

void connect_navigation(WindowCore& core) {
    WebKitWebView* wv = core.native.webview;
    if (auto app = core.app.lock()) follow_user_input(wv, *app);
    // Each handler gets the bare address of core as its data, which holds no reference, so none
    // may stay connected once the core is gone. The ids are kept in core.signals beside the view
    // they belong to.
    core.signals.emplace_back(
        wv,
        g_signal_connect(
            wv, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent ev, gpointer data) {
                auto* c = static_cast<WindowCore*>(data);
                auto& n = c->native;
                if (ev == WEBKIT_LOAD_STARTED) {
                    // Clears what the previous load left behind; a stale status would otherwise be
                    // told as the outcome of this one. -1 means that no status was noted.
                    n.load_failed = false;
                    n.tls_status = -1;
                    n.http_status = -1;
                    n.provisional = true;
                } else if (ev == WEBKIT_LOAD_COMMITTED) {
                    n.provisional = false;
                    const char* uri = webkit_web_view_get_uri(n.webview);
                    n.committed_uri = uri ? uri : "";
                    // A new document: the old page's listeners are gone.
                    c->listeners.clear();
                } else if (ev == WEBKIT_LOAD_FINISHED) {
                    // A load can finish without committing, so provisional is cleared here too. If
                    // load_failed is set, the failure was already handed to report_failure_later
                    // and must not be told twice. Otherwise http_status decides: still -1 gives
                    // {true, 0}, while 0 or more gives {false, http_status}.
                    n.provisional = false;
                    // An HTTP error page the engine showed still failed.
                    if (!n.load_failed)
                        report_navigation(n, {n.http_status < 0, std::max(n.http_status, 0)});
                }
            }),
            &core));
    core.signals.emplace_back(
        wv, g_signal_connect(wv, "load-failed",
                             G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar*, GError* err,
                                            gpointer data) -> gboolean {
                                 auto* c = static_cast<WindowCore*>(data);
                                 auto& n = c->native;
                                 n.provisional = false;
                                 if (!n.load_failed) {
                                     n.load_failed = true;
                                     // A status noted earlier in this load says more than err: a
                                     // response that was ignored arrives here merely as an
                                     // interrupted load. TLS comes first, then HTTP, and err is
                                     // the fallback.
                                     int status = n.tls_status >= 0    ? n.tls_status
                                                  : n.http_status >= 0 ? n.http_status
                                                                       : web_error_status(err);
                                     report_failure_later(*c, status);
                                 }
                                 // TRUE keeps the engine from showing its own error page; with
                                 // builtin_error_page set, FALSE lets it appear.
                                 return !c->native.builtin_error_page;
                             }),
                             &core));
    core.signals.emplace_back(
        wv, g_signal_connect(wv, "load-failed-with-tls-errors",
                             G_CALLBACK(+[](WebKitWebView*, gchar*, GTlsCertificate*,
                                            GTlsCertificateFlags flags, gpointer data) -> gboolean {
                                 auto* c = static_cast<WindowCore*>(data);
                                 int status = tls_error_status(static_cast<unsigned>(flags));
                                 if (c->native.builtin_error_page) {
                                     // The engine goes on to load-failed and its error page.
                                     c->native.tls_status = status;
                                     return FALSE;
                                 }
                                 // load_failed is set before the engine reports the load as
                                 // finished, so that step stays silent. TRUE marks the error as
                                 // handled, and load-failed does not follow.
                                 if (!c->native.load_failed) {
                                     c->native.load_failed = true;
                                     report_failure_later(*c, status);
                                 }
                                 return TRUE;
                             }),
                             &core));
    core.signals.emplace_back(
        wv, g_signal_connect(wv, "notify::uri",
                             G_CALLBACK(+[](WebKitWebView* v, GParamSpec*, gpointer data) {
                                 // Outside a load that has started, a new address is a
                                 // same-document navigation of the page shown.
                                 auto& n = static_cast<WindowCore*>(data)->native;
                                 // A provisional load may still fail, so committed_uri keeps the
                                 // address of the page shown until the commit records the new one.
                                 // A script's change from /a to /a#b comes with provisional false
                                 // and is taken at once.
                                 if (n.provisional) return;
                                 const char* uri = webkit_web_view_get_uri(v);
                                 n.committed_uri = uri ? uri : "";
                             }),
                             &core));
    core.signals.emplace_back(
        wv,
        g_signal_connect(wv, "decide-policy",
                         G_CALLBACK(+[](WebKitWebView* v, WebKitPolicyDecision* decision,
                                        WebKitPolicyDecisionType type, gpointer data) -> gboolean {
                             auto* c = static_cast<WindowCore*>(data);
                             auto app = c->app.lock();
                             return decide_policy(decision, type, &c->native, app.get(), v);
                         }),
                         &core));
}

}  // namespace vn::shell::detail

namespace vn::shell {

// The flag is read when a response or failure arrives, so a change also affects a load already
// under way.
void NativeWebView::set_builtin_error_page_enabled(bool on) {
    if (core_) core_->builtin_error_page = on;
}

// Replaces the earlier handler; an empty function turns the reports off.
void NativeWebView::on_navigation_completed(
    std::function<void(NativeWebView&, const NavigationResult&)> handler) {
    if (core_) core_->on_completed = std::move(handler);
}

void NativeWebView::navigate_to_string(const std::string& html) {
    if (core_ && core_->webview) webkit_web_view_load_html(core_->webview, html.c_str(), nullptr);
}

// Returns before the load is done; the outcome comes through the on_navigation_completed handler.
void NativeWebView::navigate(const std::string& url) {
    if (core_ && core_->webview) webkit_web_view_load_uri(core_->webview, url.c_str());
}

}  // namespace vn::shell
