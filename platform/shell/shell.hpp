// The window shell: an application of GTK windows with one WebKit web view each, the page-side
// invoke transport with its access check, events to pages, managed state and the async runtime.
// No GTK or WebKit type appears here; only platform/shell links them.
//
// Page side: every frame of every window and popup gets, at the creation of each document and
// before the window's own initialization scripts and the page's scripts, the global
// `window.__SHELL__` (run by the shell's web process extension, so no content policy stops it):
//   __SHELL__.core.invoke(cmd, args) -> Promise    args: a JSON value, or an ArrayBuffer /
//                                                  typed array sent as raw bytes
//   __SHELL__.event.listen(event, handler) -> Promise<id>   handler({event, id, payload})
//   __SHELL__.event.unlisten(id), .emit(event, payload), .emitTo(label, event, payload)
// A call is a fetch POST to ipc://localhost/<command> carrying the per-run invoke key; the
// Origin header WebKit sets on it is the origin handed to Context::check_access ("app://localhost"
// for the shell's own pages, "https://host[:port]" for remote ones, "null" for opaque ones).
// When the page's content policy refuses that fetch, the call goes through the extension's
// channel instead: the calling web view is the one the engine delivers it to, the origin is the
// calling frame's own as the web process knows it, and key, check and answers are the same.
// The answer resolves the promise with its JSON value or rejects it with its JSON value. Events
// reach the listeners of top-level documents. The embedded front end is served on
// app://localhost/<path>.
// Website data (cookies, storage, caches) persists under $XDG_DATA_HOME/<identifier>/webkit and
// $XDG_CACHE_HOME/<identifier>/webkit.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

namespace vn::shell {

using Json = nlohmann::json;

// The URI schemes the shell serves itself: "app" the embedded front end, "ipc" the page calls.
inline constexpr std::array<std::string_view, 2> kShellSchemes = {"app", "ipc"};

namespace detail {
struct WindowCore;
struct AppCore;
struct ResolverCore;
struct NativeWebViewCore;
}  // namespace detail

// Outcome of one top-level navigation, in the web error status numbers the program reports
// (0 unknown, 1 certificate common name incorrect, 2 certificate expired, ..., 12 cannot connect,
// 13 host name not resolved, 14 operation canceled, 16 unexpected error ...).
struct NavigationResult {
    bool is_success = false;
    int web_error_status = 0;
};

// The engine's web view as the offline hook sees it. Valid only on the event-loop thread, inside
// the function or handler it was handed to.
class NativeWebView {
  public:
    // false: failed loads are reported to the handler only and the engine shows no error page.
    void set_builtin_error_page_enabled(bool on);
    // Top-level navigations only, including pages shown from a string; one handler per web view
    // (a later call replaces it). Success gives {true, 0}; a failed load gives {false, mapped
    // status}.
    void on_navigation_completed(
        std::function<void(NativeWebView&, const NavigationResult&)> handler);
    void navigate_to_string(const std::string& html);
    void navigate(const std::string& url);

    explicit NativeWebView(detail::NativeWebViewCore* core) : core_(core) {}

  private:
    detail::NativeWebViewCore* core_;
};

// Cheap, copyable, thread-safe handle of one window (one web view with the same label).
// Every operation may be called from any thread: from a worker it is queued to the event-loop
// thread (one FIFO dispatcher, so requests from one thread run in the order made) and not waited
// for unless it gives an answer; on the event-loop thread it runs at once. Errors are display
// texts; an operation on a window that is gone gives "window not found" (queued ones do nothing).
class Window {
  public:
    const std::string& label() const;

    [[nodiscard]] std::expected<void, std::string> show();
    [[nodiscard]] std::expected<void, std::string> hide();
    [[nodiscard]] std::expected<void, std::string> focus();
    [[nodiscard]] std::expected<void, std::string> close();
    [[nodiscard]] std::expected<void, std::string> maximize();
    [[nodiscard]] std::expected<void, std::string> unmaximize();
    [[nodiscard]] std::expected<void, std::string> set_fullscreen(bool on);
    [[nodiscard]] std::expected<void, std::string> set_decorations(bool on);
    [[nodiscard]] std::expected<void, std::string> set_inner_size(double w,
                                                                  double h);  // logical px
    [[nodiscard]] std::expected<void, std::string> center();
    [[nodiscard]] std::expected<void, std::string> set_title(std::string title);
    [[nodiscard]] std::expected<void, std::string> navigate(std::string url);
    // All website data of the web view's data manager: cookies, storage, caches. `done`, when
    // given, runs on the event-loop thread once the clearing has completed or failed.
    [[nodiscard]] std::expected<void, std::string> clear_browsing_data(
        std::function<void(std::expected<void, std::string>)> done = nullptr);
    // The current address of the web view, answered from the event-loop thread (waits when asked
    // from a worker); an error once the web view is gone.
    [[nodiscard]] std::expected<std::string, std::string> current_url() const;
    // Runs fn with the native web view on the event-loop thread (queued from a worker).
    [[nodiscard]] std::expected<void, std::string> with_native_webview(
        std::function<void(NativeWebView&)> fn);
    // Called on the event-loop thread each time the window gains the focus; handlers add up.
    [[nodiscard]] std::expected<void, std::string> on_focus(std::function<void()> handler);
    // Sends an event to this window's page listeners only.
    void emit(std::string_view event, const Json& payload) const;

    explicit Window(std::shared_ptr<detail::WindowCore> core);

  private:
    std::shared_ptr<detail::WindowCore> core_;
};

struct WindowOptions {
    std::string label;
    std::string url;  // absolute address; the shell's own pages as "app://localhost/index.html"
    std::string title;
    double width = 1280, height = 800;  // inner size, logical pixels
    std::optional<std::pair<double, double>> min_size;
    // drag_and_drop: the shell has no drag-and-drop handling of its own (no file-drop events), so
    // either value leaves the engine's own HTML drag and drop as it is.
    bool maximized = false, visible = true, focused = true, drag_and_drop = true;
    // Run in order at the creation of every top-level document of this window, before the page's
    // own scripts and whatever its content policy; never in inner frames or popups.
    std::vector<std::string> init_scripts;
};

// Answers one page call exactly once (later calls are ignored); callable from any thread; an answer
// that arrives after its web view is gone does nothing. Dropping the last copy unanswered rejects
// the call with kNoAnswer.
class Resolver {
  public:
    void resolve(Json value);
    void reject(Json value);  // this program always rejects with a JSON string

    explicit Resolver(std::shared_ptr<detail::ResolverCore> core);

  private:
    std::shared_ptr<detail::ResolverCore> core_;
};

// How every page call of every layer fails unexpectedly. A throw is rejected with a fixed text,
// never the exception's own: that may quote what the call carried or tell the program's insides.
inline constexpr std::string_view kUnexpectedFailure = "unexpected failure";
// A call whose last resolver went without answering.
inline constexpr std::string_view kNoAnswer = "the command ended without an answer";

// A command's outcome: the value that resolves the call, or the text that rejects it.
using Answer = std::expected<Json, std::string>;

// `R` is Resolver, or anything else with its resolve and reject.
template <class R>
void reject(R& resolver, std::string_view text) {
    resolver.reject(Json(std::string(text)));
}

// Runs `body`; when it throws, `fail` is given `on_throw` in its place.
template <class Body, class Fail>
void guard(Body&& body, Fail&& fail, std::string_view on_throw = kUnexpectedFailure) {
    try {
        std::forward<Body>(body)();
    } catch (...) {
        std::forward<Fail>(fail)(on_throw);
    }
}

// Answers the call with what `body` gives (an Answer); a throw rejects it with `on_throw`.
template <class R, class Body>
void answer_with(R& resolver, Body&& body, std::string_view on_throw = kUnexpectedFailure) {
    guard(
        [&] {
            Answer result = std::forward<Body>(body)();
            if (result) {
                resolver.resolve(*std::move(result));
            } else {
                reject(resolver, result.error());
            }
        },
        [&](std::string_view text) { reject(resolver, text); }, on_throw);
}

// For bodies that answer null on success.
inline Answer null_or(std::expected<void, std::string> r) {
    if (!r) return std::unexpected(std::move(r).error());
    return Json(nullptr);
}

// What the program hands the shell at build time.
struct Context {
    std::string name, version, identifier;  // for the "app" group; identifier names the data folder
    // The access decision, called for every call: key ("cmd" or "plugin:group|cmd"), window label,
    // web-view label, origin text (the Origin header of the page's request).
    std::function<bool(std::string_view key, std::string_view window_label,
                       std::string_view webview_label, std::string_view origin)>
        check_access;
    // The embedded front end served on app://localhost/<path> (path without the leading "/").
    std::function<std::optional<std::string>(std::string_view path)> asset;
    std::vector<std::uint8_t> icon_rgba;  // default window icon, RGBA 8-bit, row-major
    int icon_width = 0, icon_height = 0;
};

// Cheap copyable handle of the running application; thread-safe.
class App {
  public:
    // Synchronous; from a worker thread it is carried to the event-loop thread and waited for.
    // Refuses a label that is taken or empty.
    [[nodiscard]] std::expected<Window, std::string> create_window(WindowOptions options);
    std::optional<Window> window(std::string_view label) const;
    std::vector<Window> windows() const;
    void emit(std::string_view event, const Json& payload) const;  // to every page's listeners
    // The same with the payload given as JSON text, which pages get exactly as written (its key
    // order kept). Text that is not one JSON value is refused and nothing is sent.
    [[nodiscard]] std::expected<void, std::string> emit_json(std::string_view event,
                                                             std::string_view json_text) const;
    // Managed state by type: false (and no change) if a T is already registered.
    template <class T>
    bool manage(std::shared_ptr<T> value) {
        return manage_erased(typeid(T), std::static_pointer_cast<void>(std::move(value)));
    }
    template <class T>
    std::shared_ptr<T> state() const {  // nullptr if none
        return std::static_pointer_cast<T>(state_erased(typeid(T)));
    }
    const Context& context() const;
    // Ends the event loop and the process with this exit code (from any thread).
    void exit(int code) const;

    explicit App(std::shared_ptr<detail::AppCore> core);
    const std::shared_ptr<detail::AppCore>& core() const { return core_; }

  private:
    bool manage_erased(std::type_index type, std::shared_ptr<void> value);
    std::shared_ptr<void> state_erased(std::type_index type) const;
    std::shared_ptr<detail::AppCore> core_;
};

// One admitted page command, handed to the invoke handler by value.
struct Invoke {
    std::string command;
    Json args;                                     // the JSON arguments ...
    std::optional<std::vector<std::uint8_t>> raw;  // ... or raw bytes when the page sent bytes
    std::optional<Window> window;                  // the calling web view's window
    std::string webview_label;
    std::string origin;  // the page origin used by the access check
    Resolver resolver;
    App app;  // the running application
};

// The access keys of the built-in commands, "plugin:<group>|<command>", group by group in their
// order of registration; needs no GTK.
[[nodiscard]] std::vector<std::string> builtin_command_keys();

// false = not taken: the page gets "Command X not found".
using InvokeHandler = std::function<bool(Invoke& call)>;
// Runs once on the event-loop thread when the loop starts; an error ends the program.
using SetupFn = std::function<std::expected<void, std::string>(App& app)>;

class Builder {
  public:
    Builder& invoke_handler(InvokeHandler h);
    Builder& setup(SetupFn fn);
    // Initialises GTK on the calling (main) thread and registers the built-in groups.
    [[nodiscard]] std::expected<App, std::string> build(Context ctx);

  private:
    InvokeHandler handler_;
    SetupFn setup_;
};

// Takes over the calling (main) thread: runs the set-up step, then the event loop until App::exit
// (or the last window closed), then ends the process.
[[noreturn]] void run(App app);

// Async runtime: a worker pool for tasks and a separate pool for blocking work, created on first
// use.
void spawn(std::function<void()> task);  // detached
namespace detail {
void spawn_blocking_erased(std::function<void()> job);
}
template <class F>
auto spawn_blocking(F f) -> std::future<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(f));
    auto fut = task->get_future();
    detail::spawn_blocking_erased([task] { (*task)(); });
    return fut;
}
bool on_event_loop_thread();
// Runs fn on the event-loop thread: at once when called there, else queued in order.
void run_on_event_loop(std::function<void()> fn);

}  // namespace vn::shell
