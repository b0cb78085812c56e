// The GTK and WebKit objects behind the public handles (App, Window, Resolver, NativeWebView) and
// the functions the shell's files hand each other. Everything GTK here is touched only on the
// event-loop thread unless a comment says otherwise.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <typeindex>
#include <vector>

#include "platform/shell/detail/dispatcher.hpp"
#include "platform/shell/detail/gobj.hpp"
#include "platform/shell/detail/group.hpp"
#include "platform/shell/shell.hpp"

namespace vn::shell::detail {

struct NativeWebViewCore {
    WebKitWebView* webview = nullptr;
    bool builtin_error_page = true;
    bool load_failed = false;  // the current top-level load already reported a failure
    int tls_status = -1;       // a certificate failure waiting for its load-failed
    int http_status = -1;      // the status of the main resource's HTTP error answer
    bool provisional = false;  // a top-level load has started and not yet committed
    // The address of the document shown: taken at each commit and same-document navigation,
    // never from a load that has not committed yet.
    std::string committed_uri;
    std::function<void(NativeWebView&, const NavigationResult&)> on_completed;
};

struct WindowCore {
    explicit WindowCore(std::string l) : label(std::move(l)) {}
    const std::string label;
    std::atomic<bool> alive{true};
    std::weak_ptr<AppCore> app;

    // event-loop thread only
    GtkWidget* window = nullptr;  // owned by GTK's toplevel list until destroyed
    NativeWebViewCore native;
    std::uint64_t page_id = 0;  // the web view's page in the web process
    std::vector<std::function<void()>> focus_handlers;
    std::map<std::string, std::set<long long>, std::less<>> listeners;  // event -> handler ids
    std::vector<SignalConnection> signals;
    bool inspector_open = false;
    int asked_width = 0, asked_height = 0;  // the last inner size asked for, until applied

    bool gtk_alive() const { return window != nullptr; }
};

// Where the answers of one call go: the ipc scheme's request, or the reply to the page's message
// (the fallback channel). Event-loop thread only.
struct AnswerSink {
    virtual ~AnswerSink() = default;
    // 200 resolves, any other status rejects with the JSON body; no body: an empty answer.
    virtual void send(int status, const std::optional<std::string>& json_body) = 0;
};

struct ResolverCore {
    ~ResolverCore();
    std::atomic<bool> answered{false};
    // event-loop thread only
    std::unique_ptr<AnswerSink> sink;
    std::weak_ptr<WindowCore> window;
    void finish(int status, std::string body);  // from any thread
};

// Questions before an address goes to a desktop application (hand_off.cpp); event-loop thread
// only.
struct HandOffState {
    GtkWidget* dialog = nullptr;      // the one question on screen
    unsigned long long inputs = 0;    // presses of keys and buttons in the web views so far
    unsigned long long asked_at = 0;  // `inputs` when the last question was asked
};

struct AppCore : std::enable_shared_from_this<AppCore> {
    Context ctx;
    InvokeHandler handler;
    SetupFn setup;
    std::string invoke_key;
    std::string page_api;

    GObjectPtr<WebKitWebContext> web_context;
    GObjectPtr<WebKitWebsiteDataManager> data_manager;

    std::vector<std::string> group_order;
    std::map<std::string, Group, std::less<>> groups;

    mutable std::mutex mu;  // guards windows and state
    std::map<std::string, std::shared_ptr<WindowCore>, std::less<>> windows;
    std::map<std::type_index, std::shared_ptr<void>> state;

    // Resources handed to pages (images); event-loop thread only.
    std::map<long long, GObjectPtr<GdkPixbuf>> images;
    long long next_rid = 1;

    // Popup windows (see popup.hpp); event-loop thread only.
    std::set<GtkWidget*> popups;

    HandOffState hand_off;

    // The initialization scripts of each window's web view by page id, as the web process
    // extension is told them; event-loop thread only.
    std::map<std::uint64_t, std::vector<std::string>> window_scripts;

    bool running = false;
    int exit_code = 0;

    std::shared_ptr<WindowCore> find_window(std::string_view label) const;
    std::shared_ptr<WindowCore> find_by_webview(WebKitWebView* wv) const;
    void emit_to(WindowCore& w, std::string_view event, const Json& payload);
    // payload_text: one valid JSON value, put into the page's script as it stands.
    void emit_text_to(WindowCore& w, std::string_view event, std::string_view payload_text);
};

// The web process extension (page_extension.cpp) learns which page is a window of the shell and
// which scripts it runs: at each web process launch from this initialization data, and from the
// messages of these two for windows made or gone later (page_channel.cpp).
GVariant* extension_init_data(const AppCore& app);  // floating
void add_window_scripts(AppCore& app, std::uint64_t page_id, std::vector<std::string> scripts);
void remove_window_scripts(AppCore& app, std::uint64_t page_id);

// A page call that came through the extension's channel (the page's content policy refused the
// ipc scheme): judged and answered like an ipc call. The "user-message-received" handler of every
// web view, popups included (page_channel.cpp).
gboolean handle_page_message(WebKitWebView* view, AppCore& app, WebKitUserMessage* message);

// What an operation on a window that is gone gives.
inline constexpr std::string_view kWindowGone = "window not found";

// A new window with its web view, on the event-loop thread (windows.cpp).
std::expected<Window, std::string> create_window_here(AppCore& app, WindowOptions options);

// The window a built-in command acts on: its "label" argument when the page names one, else the
// caller's; kWindowGone when that window is gone.
std::expected<std::shared_ptr<WindowCore>, std::string> command_target(Invoke& call);

// The one road of a routed call from either road in: a preflight, a dropped or a refused call
// answered at once, an admitted one run with a resolver that answers through the sink.
struct Route;
void run_route(AppCore& app, Route& route, const std::shared_ptr<WindowCore>& window,
               std::unique_ptr<AnswerSink> sink);

// The handlers of the shell's two URI schemes (ipc_scheme.cpp, app_scheme.cpp).
void handle_ipc(WebKitURISchemeRequest* request, AppCore& app);
void handle_app(WebKitURISchemeRequest* request, AppCore& app);

// Registers the built-in groups with the application, in their order (groups.cpp).
void register_builtin_groups(AppCore& app);

}  // namespace vn::shell::detail
