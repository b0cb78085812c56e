// Application, windows, the invoke transport and the run of the event loop.
#include "platform/shell/shell.hpp"

#include <gdk/gdk.h>
#include <libsoup/soup.h>
#include <malloc.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>

#include "platform/shell/error_status.hpp"
#include "platform/shell/internal.hpp"
#include "platform/shell/json_reader.hpp"
#include "platform/shell/navigation.hpp"
#include "platform/shell/popup.hpp"

namespace vn::shell {

namespace detail {
extern const std::string_view kPageApiSource;  // page_api.js, embedded at build time
}

using namespace detail;

namespace {

constexpr const char* kWindowGone = "window not found";
// Kept in lower case because handle_ipc lowers each header name before it stores it; a capital
// here would make the lookup miss.
constexpr const char* kKeyHeader = "x-shell-invoke-key";

// Writes two digits for each byte, high half first: 0x3f gives 3 from the shift and 15 from the
// mask, so "3f". The 32 bytes of random_key become 64 characters.
std::string hex(const unsigned char* p, size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (size_t i = 0; i < n; ++i) {
        out.push_back(digits[p[i] >> 4]);
        out.push_back(digits[p[i] & 15]);
    }
    return out;
}

// Draws 32 bytes from the kernel. The loop is needed because getrandom may deliver fewer bytes
// than asked or be interrupted by a signal; `got` marks how much of the buffer is filled. Any
// other error goes back to the caller, and build() then stops rather than run without a key.
std::expected<std::string, std::string> random_key() {
    unsigned char buf[32];
    size_t got = 0;
    while (got < sizeof buf) {
        ssize_t n = getrandom(buf + got, sizeof buf - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(std::string("getrandom: ") + std::strerror(errno));
        }
        got += static_cast<size_t>(n);
    }
    return hex(buf, sizeof buf);
}

bool same_text(std::string_view a, std::string_view b) {
    // Compares the whole length so the time does not tell how much of a key was right.
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    // A differing bit stays set in diff whatever follows: 'a' ^ 'c' is 2, and no later OR can
    // clear it. Only equal texts end with 0.
    for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// Lowers ASCII letters only and ignores the locale, so header names and file extensions compare
// the same on every system.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(g_ascii_tolower(c));
    return s;
}

std::string replace_all(std::string s, std::string_view from, std::string_view to) {
    // The search goes on behind the inserted text, so a `to` that contains `from` is not replaced
    // again. `from` must not be empty: an empty text is found at every position and the loop would
    // not end.
    for (size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size()) {
        s.replace(pos, from.size(), to);
    }
    return s;
}

// On Linux the first thread of a process has a thread id equal to the process id; other threads
// have their own.
bool is_main_process_thread() { return static_cast<pid_t>(syscall(SYS_gettid)) == getpid(); }

// ---- window operations -------------------------------------------------------------------

using WindowOp = std::function<void(WindowCore&)>;

// Runs op on the event-loop thread. Called on that thread, it runs op at once, ahead of work still
// in the queue, and the result tells whether the window was there. From another thread success
// only means that op was queued: if the window goes before its turn, op is skipped without a word.
// The lambda holds the core, so the WindowCore itself outlives the wait.
std::expected<void, std::string> post_op(const std::shared_ptr<WindowCore>& core, WindowOp op) {
    if (!core->alive.load()) return std::unexpected(std::string(kWindowGone));
    if (on_event_loop_thread()) {
        if (!core->gtk_alive()) return std::unexpected(std::string(kWindowGone));
        op(*core);
        return {};
    }
    Dispatcher::instance().post([core, op = std::move(op)] {
        if (core->gtk_alive()) op(*core);
    });
    return {};
}

// Runs fn on the event-loop thread and waits for its answer.
template <class R>
std::expected<R, std::string> call_on_loop(
    const std::shared_ptr<WindowCore>& core,
    std::function<std::expected<R, std::string>(WindowCore&)> fn) {
    if (!core->alive.load()) return std::unexpected(std::string(kWindowGone));
    // On the loop thread fn must run directly. Queueing it and then waiting for the future would
    // block the very thread that has to drain the queue.
    if (on_event_loop_thread()) {
        if (!core->gtk_alive()) return std::unexpected(std::string(kWindowGone));
        return fn(*core);
    }
    // Shared because a std::function must be copyable and a promise can only be moved.
    auto promise = std::make_shared<std::promise<std::expected<R, std::string>>>();
    auto fut = promise->get_future();
    Dispatcher::instance().post([core, fn = std::move(fn), promise] {
        try {
            // Asked again here, since the window may have been destroyed between the post and this
            // round of the loop.
            if (!core->gtk_alive()) {
                promise->set_value(std::unexpected(std::string(kWindowGone)));
            } else {
                promise->set_value(fn(*core));
            }
        } catch (const std::exception& e) {
            promise->set_value(std::unexpected(std::string(e.what())));
        }
    });
    // Blocks the calling thread until the loop reaches the job, so the caller must not hold a lock
    // that work on the loop thread needs, such as AppCore::mu.
    return fut.get();
}

GtkWindow* gtk_win(WindowCore& w) { return GTK_WINDOW(w.window); }

// Centres the window in the work area of its monitor, which leaves out panels and docks. In a work
// area that starts at x = 0 and is 1920 wide, a window 800 wide goes to x = (1920 - 800) / 2 =
// 560.
void center_window(WindowCore& w) {
    GtkWindow* win = gtk_win(w);
    GdkDisplay* display = gtk_widget_get_display(w.window);
    GdkWindow* gdkw = gtk_widget_get_window(w.window);
    // Before the window is realized it has no GdkWindow and so no monitor of its own. The primary
    // monitor stands in, and where the display names none, the first one does.
    GdkMonitor* mon = gdkw ? gdk_display_get_monitor_at_window(display, gdkw)
                           : gdk_display_get_primary_monitor(display);
    if (!mon) mon = gdk_display_get_monitor(display, 0);
    // A window not yet realized cannot be placed by coordinates worked out from its real size, so
    // the placing is left to GTK for when the window appears.
    if (!mon || !gtk_widget_get_realized(w.window)) {
        gtk_window_set_position(win, GTK_WIN_POS_CENTER);
        return;
    }
    GdkRectangle area;
    gdk_monitor_get_workarea(mon, &area);
    int width = 0, height = 0;
    gtk_window_get_size(win, &width, &height);
    // A resize just asked for may not have been carried out yet, and gtk_window_get_size could
    // still tell the old size. The asked size wins until the configure-event handler sees it
    // arrive and sets it back to 0.
    if (w.asked_width > 0) {
        width = w.asked_width;
        height = w.asked_height;
    }
    gtk_window_move(win, area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
}

}  // namespace

// ---- ResolverCore ---------------------------------------------------------------------------

namespace detail {

// Compact text on one line. The replace handler puts U+FFFD in place of invalid UTF-8, where the
// default handler would throw, so an answer or event with a broken string still gets through.
std::string json_text(const Json& v) {
    return v.dump(-1, ' ', false, Json::error_handler_t::replace);
}

namespace {

void respond_json(WebKitURISchemeRequest* request, const std::string& allow_origin, int status,
                  const std::string& body) {
    gsize len = body.size();
    // g_bytes_new copies the body, and the stream takes its own reference to the copy. So both the
    // caller's string and this function's reference may go before the engine has read the answer.
    auto* bytes = g_bytes_new(body.data(), len);
    auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);
    auto response = GObjectPtr<WebKitURISchemeResponse>::adopt(
        webkit_uri_scheme_response_new(stream.get(), len));
    webkit_uri_scheme_response_set_status(response.get(), status, status == 200 ? "OK" : "Error");
    webkit_uri_scheme_response_set_content_type(response.get(), "application/json");
    SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // The page comes from another origin than the ipc scheme. Without this header naming its
    // origin, the engine would keep the answer from the page's script.
    soup_message_headers_append(h, "Access-Control-Allow-Origin", allow_origin.c_str());
    soup_message_headers_append(h, "Cache-Control", "no-store");
    webkit_uri_scheme_response_set_http_headers(response.get(), h);  // takes h
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// Runs on the event-loop thread. The request comes in by value, so its reference is dropped here
// whether or not an answer was sent.
void send_answer(GObjectPtr<WebKitURISchemeRequest> request,
                 const std::weak_ptr<WindowCore>& window, const std::string& allow_origin,
                 int status, const std::string& body) {
    auto w = window.lock();
    // The answer belongs to a web view; once it is gone there is no one to tell.
    if (!w || !w->gtk_alive() || !request) return;
    respond_json(request.get(), allow_origin, status, body);
}

}  // namespace

void ResolverCore::finish(int status, std::string body) {
    // Only the first answer counts. The exchange lets threads race here: one of them sees false
    // and goes on, and the others leave before they touch request, which the winner moves away.
    if (answered.exchange(true)) return;
    if (on_event_loop_thread()) {
        send_answer(std::move(request), window, allow_origin, status, body);
        return;
    }
    // The request object is only ever touched on the event-loop thread.
    Dispatcher::instance().post([req = std::move(request), win = window, origin = allow_origin,
                                 status, body = std::move(body)]() mutable {
        send_answer(std::move(req), win, origin, status, body);
    });
}

// finish() can be called from the destructor because what it posts holds the request, the window
// and the origin by value and never this object. The last Resolver copy may therefore be dropped
// on any thread.
ResolverCore::~ResolverCore() {
    // A call taken and then dropped unanswered would leave the page's promise waiting forever.
    if (!answered.load() && request)
        finish(400, json_text(Json("the command ended without an answer")));
}

}  // namespace detail

Resolver::Resolver(std::shared_ptr<ResolverCore> core) : core_(std::move(core)) {}

void Resolver::resolve(Json value) {
    if (core_) core_->finish(200, json_text(value));
}

void Resolver::reject(Json value) {
    if (core_) core_->finish(400, json_text(value));
}

// A resolver without a core has nobody to answer, so it counts as answered.
bool Resolver::answered() const { return !core_ || core_->answered.load(); }

// ---- NativeWebView ------------------------------------------------------------------------

void NativeWebView::set_builtin_error_page_enabled(bool on) {
    // The load-failed handlers read this flag at the time of the failure, so a change also holds
    // for a load already under way.
    if (core_) core_->builtin_error_page = on;
}

void NativeWebView::on_navigation_completed(
    std::function<void(NativeWebView&, const NavigationResult&)> handler) {
    if (core_) core_->on_completed = std::move(handler);
}

void NativeWebView::navigate_to_string(const std::string& html) {
    // With no base address the text is loaded as about:blank, so relative links in it lead
    // nowhere. Once the window is destroyed, webview is null and the call does nothing.
    if (core_ && core_->webview) webkit_web_view_load_html(core_->webview, html.c_str(), nullptr);
}

void NativeWebView::navigate(const std::string& url) {
    if (core_ && core_->webview) webkit_web_view_load_uri(core_->webview, url.c_str());
}

namespace {

// Runs on the event-loop thread. The copied handler also stays alive when it closes its own
// window, which sets on_completed to null in the middle of the call.
void report_navigation(NativeWebViewCore& n, NavigationResult r) {
    if (!n.on_completed) return;
    auto handler = n.on_completed;  // the handler may replace itself
    NativeWebView view(&n);
    handler(view, r);
}

}  // namespace

// ---- Window ---------------------------------------------------------------------------------

Window::Window(std::shared_ptr<WindowCore> core) : core_(std::move(core)) {}

// The reference points into the WindowCore, so it is good only as long as some Window or other
// owner keeps that core.
const std::string& Window::label() const { return core_->label; }
// A snapshot that any thread may take; the window can go right after it. The operations below
// therefore check again on the loop thread.
bool Window::is_alive() const { return core_->alive.load(); }

// Like the operations that follow, this goes through post_op. Off the loop thread the return value
// tells that the request was queued, not that it was carried out.
std::expected<void, std::string> Window::show() {
    return post_op(core_, [](WindowCore& w) { gtk_widget_show(w.window); });
}
std::expected<void, std::string> Window::hide() {
    return post_op(core_, [](WindowCore& w) { gtk_widget_hide(w.window); });
}
std::expected<void, std::string> Window::focus() {
    // Presenting raises the window, and the grab then puts the keyboard into the page rather than
    // leaving it on the window itself.
    return post_op(core_, [](WindowCore& w) {
        gtk_window_present(gtk_win(w));
        gtk_widget_grab_focus(GTK_WIDGET(w.native.webview));
    });
}
std::expected<void, std::string> Window::close() {
    // Destroyed at once (gtk_window_close would wait for an idle round), so a request made after
    // this one already finds the window gone.
    return post_op(core_, [](WindowCore& w) { gtk_widget_destroy(w.window); });
}
std::expected<void, std::string> Window::maximize() {
    return post_op(core_, [](WindowCore& w) { gtk_window_maximize(gtk_win(w)); });
}
std::expected<void, std::string> Window::unmaximize() {
    return post_op(core_, [](WindowCore& w) { gtk_window_unmaximize(gtk_win(w)); });
}
std::expected<void, std::string> Window::set_fullscreen(bool on) {
    return post_op(core_, [on](WindowCore& w) {
        if (on) {
            gtk_window_fullscreen(gtk_win(w));
        } else {
            gtk_window_unfullscreen(gtk_win(w));
        }
    });
}
std::expected<void, std::string> Window::set_decorations(bool on) {
    return post_op(core_, [on](WindowCore& w) { gtk_window_set_decorated(gtk_win(w), on); });
}
std::expected<void, std::string> Window::set_inner_size(double width, double height) {
    // Written as a negated test so that NaN is refused too: a comparison with NaN is false, which
    // makes the whole condition true.
    if (!(width >= 1 && height >= 1)) return std::unexpected(std::string("invalid window size"));
    return post_op(core_, [width, height](WindowCore& w) {
        // Adding 0.5 before the cast rounds to the nearest pixel, so 799.6 becomes 800. The
        // rounded size is kept so that a center() right after this call works with the new size,
        // though the window may still have the old one.
        w.asked_width = static_cast<int>(width + 0.5);
        w.asked_height = static_cast<int>(height + 0.5);
        gtk_window_resize(gtk_win(w), w.asked_width, w.asked_height);
    });
}
std::expected<void, std::string> Window::center() {
    return post_op(core_, [](WindowCore& w) { center_window(w); });
}
std::expected<void, std::string> Window::set_title(std::string title) {
    return post_op(core_, [title = std::move(title)](WindowCore& w) {
        gtk_window_set_title(gtk_win(w), title.c_str());
    });
}
std::expected<void, std::string> Window::navigate(std::string url) {
    return post_op(core_, [url = std::move(url)](WindowCore& w) {
        webkit_web_view_load_uri(w.native.webview, url.c_str());
    });
}
// Returns once clearing has been asked for; the outcome comes later through done, on the
// event-loop thread. If the window goes before the queued request has its turn, done is not
// called. The data belongs to the shared web context, so the clearing reaches the other windows as
// well.
std::expected<void, std::string> Window::clear_browsing_data(
    std::function<void(std::expected<void, std::string>)> done) {
    using Done = std::function<void(std::expected<void, std::string>)>;
    return post_op(core_, [done = std::move(done)](WindowCore& w) {
        // A time span of 0 below means data of any age.
        WebKitWebsiteDataManager* m = webkit_web_view_get_website_data_manager(w.native.webview);
        webkit_website_data_manager_clear(
            m, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                // Takes back the Done made with new below, so it is freed on each way out. The C
                // callback can carry only a plain pointer, hence the heap copy.
                const std::unique_ptr<Done> done(static_cast<Done*>(data));
                GError* err = nullptr;
                std::expected<void, std::string> outcome;
                if (!webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source),
                                                              result, &err)) {
                    outcome = std::unexpected(std::string(err ? err->message : "clearing failed"));
                    g_clear_error(&err);
                }
                // An empty done is allowed: the data is cleared and the outcome goes unreported.
                if (*done) (*done)(std::move(outcome));
            },
            new Done(done));
    });
}
// Waits for the loop thread. The answer is the address of the document shown, so during a load it
// is still the old page's until the new one commits.
std::expected<std::string, std::string> Window::current_url() const {
    return call_on_loop<std::string>(core_,
                                     [](WindowCore& w) -> std::expected<std::string, std::string> {
                                         return w.native.committed_uri;
                                     });
}
std::expected<void, std::string> Window::with_native_webview(
    std::function<void(NativeWebView&)> fn) {
    // The view is built on the address of w.native. A copy that fn keeps after it returns must not
    // be used once the WindowCore is gone.
    return post_op(core_, [fn = std::move(fn)](WindowCore& w) {
        NativeWebView view(&w.native);
        fn(view);
    });
}
std::expected<void, std::string> Window::on_focus(std::function<void()> handler) {
    return post_op(core_, [handler = std::move(handler)](WindowCore& w) {
        // Handlers add up, and a second one does not replace the first. They stay until the window
        // is destroyed.
        w.focus_handlers.push_back(handler);
    });
}
// The payload is copied into the queued job and turned into text on the loop thread. An event for
// a window that has gone is dropped silently, as emit has no result to tell it with.
void Window::emit(std::string_view event, const Json& payload) const {
    auto core = core_;
    (void)post_op(core, [event = std::string(event), payload](WindowCore& w) {
        if (auto app = w.app.lock()) app->emit_to(w, event, payload);
    });
}

// ---- AppCore --------------------------------------------------------------------------------

namespace detail {

// The shared pointer is copied under the lock, so the caller may go on using the core after
// another thread has taken the window out of the map.
std::shared_ptr<WindowCore> AppCore::find_window(std::string_view label) const {
    std::lock_guard lock(mu);
    auto it = windows.find(label);
    return it == windows.end() ? nullptr : it->second;
}

// Walks all windows, as the map is keyed by label. Popups are not in it, so a call from a popup's
// view gives null, which handle_ipc relies on to refuse it.
std::shared_ptr<WindowCore> AppCore::find_by_webview(WebKitWebView* wv) const {
    std::lock_guard lock(mu);
    for (auto& [label, w] : windows) {
        if (w->native.webview == wv) return w;
    }
    return nullptr;
}

void AppCore::emit_to(WindowCore& w, std::string_view event, const Json& payload) {
    emit_text_to(w, event, json_text(payload));
}

// Must run on the event-loop thread, since it reads listeners and touches the web view. A script
// is built only if the page listens for the event. For the event tick with the payload {"n":1} the
// call becomes __deliver("tick",{"n":1}).
void AppCore::emit_text_to(WindowCore& w, std::string_view event, std::string_view payload_text) {
    if (!w.gtk_alive()) return;
    auto it = w.listeners.find(event);
    if (it == w.listeners.end() || it->second.empty()) return;
    std::string js = "window.__SHELL__&&window.__SHELL__.__deliver(";
    // Written as a JSON string so that quotes or backslashes in the event name cannot end the
    // literal early.
    js += json_text(Json(std::string(event)));
    js += ',';
    // Goes in as it stands, so payload_text must already be valid JSON. Callers get it from
    // json_text or check it first, as emit_json does.
    js += payload_text;
    js += ");";
    webkit_web_view_evaluate_javascript(w.native.webview, js.c_str(),
                                        static_cast<gssize>(js.size()), nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
}

}  // namespace detail

// ---- transport ------------------------------------------------------------------------------

namespace {

// Answers without a body: 204 for a preflight, 403 for a wrong key. The origin header is sent in
// both cases, so the page's script can read the status.
void finish_plain(WebKitURISchemeRequest* req, int status, const std::string& allow_origin,
                  bool preflight) {
    auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new());
    auto response =
        GObjectPtr<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(stream.get(), 0));
    webkit_uri_scheme_response_set_status(response.get(), status, nullptr);
    SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(h, "Access-Control-Allow-Origin", allow_origin.c_str());
    // A JSON content type and the key header each make the engine ask before it sends the POST. It
    // may remember this permission for 600 seconds, which spares a second request for most calls
    // in a busy page.
    if (preflight) {
        soup_message_headers_append(h, "Access-Control-Allow-Methods", "POST");
        soup_message_headers_append(h, "Access-Control-Allow-Headers",
                                    "Content-Type, X-Shell-Invoke-Key");
        soup_message_headers_append(h, "Access-Control-Max-Age", "600");
    }
    webkit_uri_scheme_response_set_http_headers(response.get(), h);
    webkit_uri_scheme_request_finish_with_response(req, response.get());
}

// The body of a call: copied into `out` through a small buffer of its own when `out` is given,
// else read into one buffer kept for the next call and handed back as a view (valid until the
// next call). Growing a fresh buffer for each large text costs more, in page faults and copies,
// than reading it.
std::string_view read_body(WebKitURISchemeRequest* req, std::vector<std::uint8_t>* out) {
    GInputStream* in = webkit_uri_scheme_request_get_http_body(req);  // transfer full
    if (!in) return {};
    auto owned = GObjectPtr<GInputStream>::adopt(in);
    if (out) {
        // Raw bodies are gathered in pieces of up to 64 KiB straight into the caller's vector, so
        // they neither use nor disturb the shared text buffer.
        std::uint8_t chunk[65536];
        for (;;) {
            GErrorPtr err;
            gssize n = g_input_stream_read(in, chunk, sizeof chunk, nullptr, err.out());
            if (n <= 0) break;
            out->insert(out->end(), chunk, chunk + n);
        }
        return {};
    }
    constexpr std::size_t kKeep = 16u << 20;  // a buffer grown past this goes after the call
    static thread_local std::string buf;
    // Done at the start of the next call, not at the end of this one, because the view handed back
    // still points into the buffer. Swapping with an empty string gives the memory back, while
    // clear() would keep it.
    if (buf.size() > kKeep) std::string().swap(buf);
    if (buf.empty()) buf.resize(256 * 1024);
    std::size_t len = 0;
    for (;;) {
        // The buffer's size is the room there is, and len is how much of it is filled. Growing
        // before the read also keeps the requested count above 0, since a read of 0 bytes returns
        // 0 and would look like the end. A body of 1,000,000 bytes doubles a fresh 256 KiB buffer
        // twice, to 1 MiB.
        if (len == buf.size()) buf.resize(buf.size() * 2);
        GErrorPtr err;
        gssize n = g_input_stream_read(in, buf.data() + len, buf.size() - len, nullptr, err.out());
        if (n <= 0) break;
        len += static_cast<std::size_t>(n);
    }
    return std::string_view(buf.data(), len);
}

// Handles one call from a page, on the event-loop thread. The order matters: the preflight and the
// window query are answered first, then the key, the window and the access check must pass, and
// only after that is the body read and a command run. From the point where the Resolver exists,
// each answer goes through it, so a call is answered once at most.
void handle_ipc(WebKitURISchemeRequest* req, AppCore& app) {
    std::map<std::string, std::string> headers;
    if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(req)) {
        soup_message_headers_foreach(
            h,
            [](const char* name, const char* value, gpointer data) {
                auto& m = *static_cast<std::map<std::string, std::string>*>(data);
                // emplace keeps the first value of a name and ignores repeats.
                m.emplace(lower(name), value);
            },
            &headers);
    }
    const char* method = webkit_uri_scheme_request_get_http_method(req);
    auto origin_it = headers.find("origin");
    // "null" is what browsers themselves send for a page without an origin of its own, so a
    // missing header is treated as that case.
    std::string origin = origin_it != headers.end() ? origin_it->second : std::string("null");
    // Must come before the key check: a browser sends the preflight without the page's own
    // headers, so no key can be in it.
    if (method && std::strcmp(method, "OPTIONS") == 0) {
        finish_plain(req, 204, origin, true);
        return;
    }

    const char* raw_path = webkit_uri_scheme_request_get_path(req);
    // Drops one leading slash and undoes the percent encoding: "/plugin%3Aresources%7Cclose"
    // becomes "plugin:resources|close". A missing path is treated as an empty one.
    GCharPtr decoded(g_uri_unescape_string(
        raw_path && *raw_path == '/' ? raw_path + 1 : (raw_path ? raw_path : ""), nullptr));
    std::string command = decoded.str();

    // Needs no key, and tells only whether the asking view belongs to a labelled window: "1" for a
    // window, "0" for a popup.
    if (method && std::strcmp(method, "GET") == 0 && command == kWindowQuery) {
        const bool window =
            app.find_by_webview(webkit_uri_scheme_request_get_web_view(req)) != nullptr;
        respond_json(req, origin, 200, window ? "1" : "0");
        return;
    }

    auto key_it = headers.find(kKeyHeader);
    if (key_it == headers.end() || !same_text(key_it->second, app.invoke_key)) {
        // The log names the origin but not the key that was sent.
        std::fprintf(stderr, "[shell] dropped a call with a wrong invoke key from %s\n",
                     origin.c_str());
        finish_plain(req, 403, origin, false);
        return;
    }

    auto window = app.find_by_webview(webkit_uri_scheme_request_get_web_view(req));
    if (!window) {
        // A popup, say: without a label there is nothing to admit it by.
        respond_json(req, origin, 400,
                     json_text(Json("Command " + command + " not allowed by ACL")));
        return;
    }
    auto rcore = std::make_shared<ResolverCore>();
    // Takes a reference of its own, because a command may answer long after this function and the
    // engine's callback have returned.
    rcore->request = GObjectPtr<WebKitURISchemeRequest>::ref(req);
    rcore->window = window;
    rcore->allow_origin = origin;
    Resolver resolver(rcore);

    const std::string& label = window->label;
    bool admitted = false;
    try {
        // An empty check_access admits nothing, and a throw counts as a refusal, so a command runs
        // only after an explicit yes.
        admitted = app.ctx.check_access && app.ctx.check_access(command, label, label, origin);
    } catch (...) {
        admitted = false;
    }
    if (!admitted) {
        resolver.reject(Json("Command " + command + " not allowed by ACL"));
        return;
    }

    // headers is moved into the call, so the content type below is looked up in call.headers. raw
    // stays empty for a JSON call, which lets a command tell it from a call with a raw body of no
    // bytes.
    Invoke call{.command = command,
                .args = Json(),
                .raw = std::nullopt,
                .window = Window(window),
                .webview_label = label,
                .origin = origin,
                .headers = std::move(headers),
                .resolver = resolver,
                .app = App(app.shared_from_this())};
    auto ct = call.headers.find("content-type");
    // Compares only the beginning, so "application/json; charset=utf-8" counts as JSON as well.
    bool is_json = ct != call.headers.end() && ct->second.starts_with("application/json");
    std::string_view body;
    if (is_json) {
        // A view into the buffer that read_body reuses, so it holds only until the next body is
        // read. A command that answers later must work from call.args or a copy.
        body = read_body(req, nullptr);
        if (body.empty()) {
            // A call without arguments still gives the command an object, and the text matches it.
            body = "{}";
            call.args = Json::object();
        } else {
            auto args = read_json(body);
            if (!args) {
                resolver.reject(Json("invalid JSON arguments for command " + command));
                return;
            }
            call.args = std::move(*args);
        }
    } else {
        (void)read_body(req, &call.raw.emplace());
    }

    // A command that throws is turned into a rejection. If it had already answered, the rejection
    // does nothing, as the first answer counts.
    try {
        if (command.starts_with("plugin:")) {
            std::string_view rest = std::string_view(command).substr(7);
            auto bar = rest.find('|');
            // Without a bar, substr(0, npos) takes the whole rest as the group and the command
            // stays empty, which normally ends as not found below.
            std::string group(rest.substr(0, bar));
            std::string cmd(bar == std::string_view::npos ? std::string_view()
                                                          : rest.substr(bar + 1));
            auto g = app.groups.find(group);
            if (g == app.groups.end()) {
                resolver.reject(Json("plugin " + group + " not found"));
                return;
            }
            auto c = g->second.find(cmd);
            if (c == g->second.end()) {
                resolver.reject(Json("Command " + cmd + " not found"));
                return;
            }
            // The events group passes payloads on as the page wrote them.
            struct Scope {
                AppCore& app;
                // Clears the text on a normal return and on a throw alike, so it is never left
                // pointing at a buffer that the next call overwrites.
                ~Scope() { app.group_call_text = {}; }
            } scope{app};
            app.group_call_text = body;
            c->second(call);
            return;
        }
        // The handler returns false for a command it does not know. True means it took the call
        // and will answer through the resolver, now or later.
        bool taken = app.handler && app.handler(call);
        if (!taken) resolver.reject(Json("Command " + command + " not found"));
    } catch (const std::exception& e) {
        resolver.reject(Json(std::string(e.what())));
    } catch (...) {
        resolver.reject(Json("unexpected failure in command " + command));
    }
}

// Goes by what follows the last dot, in lower case: "a/b.min.JS" gives "js". A name without a dot,
// or with an unlisted ending, is served as plain bytes.
const char* mime_for(std::string_view path) {
    auto dot = path.rfind('.');
    std::string ext = dot == std::string_view::npos ? "" : lower(std::string(path.substr(dot + 1)));
    if (ext == "html" || ext == "htm") return "text/html";
    if (ext == "js" || ext == "mjs") return "text/javascript";
    if (ext == "css") return "text/css";
    if (ext == "json") return "application/json";
    if (ext == "svg") return "image/svg+xml";
    if (ext == "png") return "image/png";
    if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
    if (ext == "gif") return "image/gif";
    if (ext == "webp") return "image/webp";
    if (ext == "ico") return "image/x-icon";
    if (ext == "woff2") return "font/woff2";
    if (ext == "woff") return "font/woff";
    if (ext == "wasm") return "application/wasm";
    if (ext == "txt") return "text/plain";
    return "application/octet-stream";
}

void handle_app(WebKitURISchemeRequest* req, AppCore& app) {
    const char* raw_path = webkit_uri_scheme_request_get_path(req);
    // Decoded before the leading slashes are removed, so an encoded slash at the front is removed
    // as well. An address with nothing after the slashes gets index.html.
    GCharPtr decoded(g_uri_unescape_string(raw_path ? raw_path : "/", nullptr));
    std::string path = decoded.str();
    while (!path.empty() && path.front() == '/') path.erase(0, 1);
    if (path.empty()) path = "index.html";
    std::optional<std::string> content;
    if (app.ctx.asset) content = app.ctx.asset(path);
    // The lookup gave nothing, or there is no asset function. The request ends as a failed load,
    // not as a page with an error status, so for a window's main document the load-failed handler
    // reports it.
    if (!content) {
        GErrorPtr err;
        *err.out() = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", path.c_str());
        webkit_uri_scheme_request_finish_error(req, err.get());
        return;
    }
    // Copies the content, since the engine reads the stream after this function's string is gone.
    auto* bytes = g_bytes_new(content->data(), content->size());
    auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);
    webkit_uri_scheme_request_finish(req, stream.get(), static_cast<gint64>(content->size()),
                                     mime_for(path));
}

// ---- window creation ----------------------------------------------------------------------

// A failed load is told after the engine has finished with it (its load-changed FINISHED comes
// right after), so a handler that navigates starts from a settled web view.
void report_failure_later(WindowCore& c, int status) {
    auto app = c.app.lock();
    // Only a reference is at hand, so the owning pointer is fetched through the label. It must be
    // the same core: a window closed in the meantime may have left its label to a new one, which
    // must not get this failure.
    auto self = app ? app->find_window(c.label) : nullptr;
    if (self.get() != &c) return;
    // Posted although this already is the loop thread, since run_on_event_loop would call at once,
    // while the engine is still busy with the failed load.
    Dispatcher::instance().post([self, status] {
        if (self->gtk_alive()) report_navigation(self->native, {false, status});
    });
}

// Takes the core by value so that it lives through its removal from the map. alive goes first, so
// that other threads' requests are turned down from then on; the pointers are then set to null so
// that jobs already queued find no window.
void on_window_destroyed(std::shared_ptr<WindowCore> w) {
    w->alive = false;
    w->signals.clear();
    w->focus_handlers.clear();
    w->listeners.clear();
    w->native.on_completed = nullptr;
    w->native.webview = nullptr;
    w->window = nullptr;
    auto app = w->app.lock();
    if (!app) return;
    bool last = false;
    {
        std::lock_guard lock(app->mu);
        auto it = app->windows.find(w->label);
        // The entry is removed only if it still is this core, so a newer window under the same
        // label stays.
        if (it != app->windows.end() && it->second == w) app->windows.erase(it);
        last = app->windows.empty();
    }
    // Done after the lock is released. The last window ends the loop only while it runs: during
    // setup and during the shutdown in run() there is no loop to quit.
    if (last && app->running) gtk_main_quit();
}

}  // namespace

WebKitUserContentManager* detail::new_content_manager(
    const AppCore& app, const std::vector<std::string>& top_frame_scripts) {
    // The caller owns the returned reference and must drop it once a web view holds the manager.
    // The page API goes in first, so that the window's own scripts, which run only in the top
    // frame, can count on it.
    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    auto* api =
        webkit_user_script_new(app.page_api.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, api);
    // The manager keeps its own reference to each script added.
    webkit_user_script_unref(api);
    for (const auto& s : top_frame_scripts) {
        auto* us = webkit_user_script_new(
            window_only_script(s).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(ucm, us);
        webkit_user_script_unref(us);
    }
    return ucm;
}

namespace {

// Must run on the event-loop thread. The lock is let go between the check of the label and the
// insertion further down; the label stays free because windows are created on this one thread
// only.
std::expected<Window, std::string> create_window_here(AppCore& app, WindowOptions options) {
    if (options.label.empty()) return std::unexpected(std::string("a window needs a label"));
    {
        std::lock_guard lock(app.mu);
        if (app.windows.count(options.label)) {
            return std::unexpected("a window with the label `" + options.label +
                                   "` already exists");
        }
    }
    auto core = std::make_shared<WindowCore>(options.label);
    // A weak pointer, because the app's map owns the window: a strong one back would keep both
    // alive forever.
    core->app = app.weak_from_this();

    WebKitUserContentManager* ucm = new_content_manager(app, options.init_scripts);
    core->content = ucm;

    auto* wv =
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app.web_context.get(),
                                     "user-content-manager", ucm, nullptr));
    g_object_unref(ucm);  // the web view holds it now
    core->native.webview = wv;

    GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    core->window = win;
    gtk_window_set_title(GTK_WINDOW(win), options.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(win), static_cast<int>(options.width + 0.5),
                                static_cast<int>(options.height + 0.5));
    if (options.min_size) {
        GdkGeometry g{};
        g.min_width = static_cast<int>(options.min_size->first + 0.5);
        g.min_height = static_cast<int>(options.min_size->second + 0.5);
        gtk_window_set_geometry_hints(GTK_WINDOW(win), nullptr, &g, GDK_HINT_MIN_SIZE);
    }
    gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(wv));

    auto* raw = core.get();
    // signal data: the raw core; the connections go before the core does (destroy clears them)
    raw->signals.emplace_back(
        win, g_signal_connect(win, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                                  // The signal carries a plain pointer, and taking the window out
                                  // of the map may drop its last owner. So a shared pointer is
                                  // fetched first and held to the end of the handler.
                                  auto* c = static_cast<WindowCore*>(data);
                                  auto app = c->app.lock();
                                  std::shared_ptr<WindowCore> keep;
                                  if (app) keep = app->find_window(c->label);
                                  if (keep.get() != c) keep.reset();
                                  if (keep) {
                                      on_window_destroyed(keep);
                                  } else {
                                      // The core is not in the map, or the app is gone, so there
                                      // is no entry to remove; marking the window dead is enough.
                                      c->alive = false;
                                      c->window = nullptr;
                                      c->native.webview = nullptr;
                                  }
                              }),
                              raw));
    raw->signals.emplace_back(
        win, g_signal_connect(win, "focus-in-event",
                              G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                                  auto* c = static_cast<WindowCore*>(data);
                                  // A copy, because a handler may add another one or close the
                                  // window, and either would change the vector during the walk.
                                  auto handlers = c->focus_handlers;
                                  for (auto& h : handlers) {
                                      try {
                                          h();
                                      } catch (...) {
                                      }
                                  }
                                  // FALSE lets GTK go on with its own handling of the event.
                                  return FALSE;
                              }),
                              raw));
    raw->signals.emplace_back(
        win,
        g_signal_connect(win, "configure-event",
                         G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer data) -> gboolean {
                             auto* c = static_cast<WindowCore*>(data);
                             int width = 0;
                             int height = 0;
                             gtk_window_get_size(GTK_WINDOW(widget), &width, &height);
                             // The resize has arrived, so the asked size is forgotten. Otherwise a
                             // later center() would still use, say, 800 x 600 after the user had
                             // dragged the window to another size.
                             if (width == c->asked_width && height == c->asked_height)
                                 c->asked_width = c->asked_height = 0;
                             return FALSE;
                         }),
                         raw));
    raw->signals.emplace_back(
        wv,
        g_signal_connect(
            wv, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent ev, gpointer data) {
                auto* c = static_cast<WindowCore*>(data);
                auto& n = c->native;
                if (ev == WEBKIT_LOAD_STARTED) {
                    // Each load starts with a clean slate; -1 means that no such status was seen.
                    // provisional keeps the notify::uri handler from recording an address whose
                    // page is not shown yet.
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
                    n.provisional = false;
                    // An HTTP error page the engine showed still failed.
                    if (!n.load_failed)
                        report_navigation(n, {n.http_status < 0, std::max(n.http_status, 0)});
                }
            }),
            raw));
    raw->signals.emplace_back(
        wv, g_signal_connect(wv, "load-failed",
                             G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar*, GError* err,
                                            gpointer data) -> gboolean {
                                 auto* c = static_cast<WindowCore*>(data);
                                 auto& n = c->native;
                                 n.provisional = false;
                                 // Reports a load once, even if the engine tells of its failure
                                 // again. The flag also keeps the FINISHED event that follows from
                                 // reporting the same load a second time.
                                 if (!n.load_failed) {
                                     n.load_failed = true;
                                     // The most exact cause wins: a TLS status first, then an HTTP
                                     // status, and the engine's error only if neither was seen.
                                     // With tls_status -1 and http_status 503 the handler gets
                                     // 503.
                                     int status = n.tls_status >= 0    ? n.tls_status
                                                  : n.http_status >= 0 ? n.http_status
                                                                       : web_error_status(err);
                                     report_failure_later(*c, status);
                                 }
                                 // TRUE tells the engine that the failure is dealt with, so its
                                 // own error page is not shown.
                                 return !c->native.builtin_error_page;
                             }),
                             raw));
    raw->signals.emplace_back(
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
                                 // With the built-in page off, the failure is reported here, and
                                 // the flag keeps the load events that follow from reporting it
                                 // again.
                                 if (!c->native.load_failed) {
                                     c->native.load_failed = true;
                                     report_failure_later(*c, status);
                                 }
                                 return TRUE;
                             }),
                             raw));
    raw->signals.emplace_back(
        wv, g_signal_connect(wv, "notify::uri",
                             G_CALLBACK(+[](WebKitWebView* v, GParamSpec*, gpointer data) {
                                 // Outside a load that has started, a new address is a
                                 // same-document navigation of the page shown.
                                 auto& n = static_cast<WindowCore*>(data)->native;
                                 if (n.provisional) return;
                                 const char* uri = webkit_web_view_get_uri(v);
                                 n.committed_uri = uri ? uri : "";
                             }),
                             raw));
    raw->signals.emplace_back(
        wv,
        g_signal_connect(wv, "decide-policy",
                         G_CALLBACK(+[](WebKitWebView* v, WebKitPolicyDecision* decision,
                                        WebKitPolicyDecisionType type, gpointer data) -> gboolean {
                             return decide_policy(v, decision, type,
                                                  &static_cast<WindowCore*>(data)->native);
                         }),
                         raw));
    raw->signals.emplace_back(
        wv, g_signal_connect(wv, "create",
                             G_CALLBACK(+[](WebKitWebView* v, WebKitNavigationAction*,
                                            gpointer data) -> GtkWidget* {
                                 auto app = static_cast<WindowCore*>(data)->app.lock();
                                 // A null view refuses the popup, which is all that can be done
                                 // once the app is gone.
                                 return app ? create_popup(v, *app) : nullptr;
                             }),
                             raw));

    {
        // Entered in the map before the load starts, because page calls and failure reports find
        // their window through it.
        std::lock_guard lock(app.mu);
        app.windows.emplace(options.label, core);
    }

    // Asked for before the window is shown, so that it opens maximized instead of jumping there.
    if (options.maximized) gtk_window_maximize(GTK_WINDOW(win));
    // Needed even for a hidden window: gtk_widget_show on the window does not show its children,
    // so a later show() would bring up an empty frame.
    gtk_widget_show(GTK_WIDGET(wv));
    if (options.visible) {
        if (options.focused) {
            gtk_window_present(GTK_WINDOW(win));
            gtk_widget_grab_focus(GTK_WIDGET(wv));
        } else {
            // Lets the window appear without taking the keyboard from the one in use.
            gtk_window_set_focus_on_map(GTK_WINDOW(win), FALSE);
            gtk_widget_show(win);
        }
    }
    // Comes last, when all handlers are connected, so no event of the first load is missed.
    webkit_web_view_load_uri(wv, options.url.c_str());
    return Window(core);
}

}  // namespace

// ---- App ------------------------------------------------------------------------------------

App::App(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}

std::expected<Window, std::string> App::create_window(WindowOptions options) {
    auto core = core_;
    // As in call_on_loop, the loop thread must do the work itself, since waiting for its own queue
    // would never end. Other threads block until the window exists or has failed.
    if (on_event_loop_thread()) return create_window_here(*core, std::move(options));
    auto promise = std::make_shared<std::promise<std::expected<Window, std::string>>>();
    auto fut = promise->get_future();
    // mutable, so that the options can be moved on out of the lambda.
    Dispatcher::instance().post([core, promise, options = std::move(options)]() mutable {
        try {
            promise->set_value(create_window_here(*core, std::move(options)));
        } catch (const std::exception& e) {
            promise->set_value(std::unexpected(std::string(e.what())));
        }
    });
    return fut.get();
}

std::optional<Window> App::window(std::string_view label) const {
    auto w = core_->find_window(label);
    // A window being destroyed is marked dead before it leaves the map, so for a moment it can be
    // found here without being usable.
    if (!w || !w->alive.load()) return std::nullopt;
    return Window(w);
}

// A snapshot: windows opened later are missing from it, and those in it may close at any time,
// after which their operations report that the window is gone.
std::vector<Window> App::windows() const {
    std::vector<Window> out;
    std::lock_guard lock(core_->mu);
    for (auto& [label, w] : core_->windows) {
        if (w->alive.load()) out.emplace_back(w);
    }
    return out;
}

namespace {

// The payload is made into text once and shared by all windows. The list is copied so that the
// lock is free again while the scripts are handed over, and other threads can look up windows
// meanwhile.
void emit_everywhere(std::shared_ptr<AppCore> core, std::string event, std::string payload_text) {
    run_on_event_loop(
        [core = std::move(core), event = std::move(event), payload = std::move(payload_text)] {
            std::vector<std::shared_ptr<WindowCore>> all;
            {
                std::lock_guard lock(core->mu);
                for (auto& [l, w] : core->windows) all.push_back(w);
            }
            for (auto& w : all) core->emit_text_to(*w, event, payload);
        });
}

}  // namespace

void App::emit(std::string_view event, const Json& payload) const {
    emit_everywhere(core_, std::string(event), json_text(payload));
}

std::expected<void, std::string> App::emit_json(std::string_view event,
                                                std::string_view json_text) const {
    // Checked here because the text becomes part of a script run in every page.
    auto v = read_json(json_text);
    if (!v || json_text.find('\0') != std::string_view::npos)
        return std::unexpected(std::string("invalid JSON payload"));
    // Passes on the text itself, not the parsed value, so pages get the numbers and key order as
    // they were written.
    emit_everywhere(core_, std::string(event), std::string(json_text));
    return {};
}

// Keeps one value for each type. If there already is one, it stays and the result is false.
bool App::manage_erased(std::type_index type, std::shared_ptr<void> value) {
    std::lock_guard lock(core_->mu);
    return core_->state.emplace(type, std::move(value)).second;
}

// Null if no value of the type was stored. The shared pointer keeps the value alive after the lock
// is released.
std::shared_ptr<void> App::state_erased(std::type_index type) const {
    std::lock_guard lock(core_->mu);
    auto it = core_->state.find(type);
    return it == core_->state.end() ? nullptr : it->second;
}

const Context& App::context() const { return core_->ctx; }

// May be called from any thread. With the loop running it only stores the code and ends the loop,
// and run() then closes the windows and leaves with that code. Before that, in setup for instance,
// there is no loop to quit, so the process ends here.
void App::exit(int code) const {
    auto core = core_;
    run_on_event_loop([core, code] {
        core->exit_code = code;
        if (core->running) {
            gtk_main_quit();
        } else {
            // _Exit writes out no buffers and runs no destructors, so the streams are flushed by
            // hand.
            std::fflush(nullptr);
            std::_Exit(code);
        }
    });
}

// ---- Builder and run ------------------------------------------------------------------------

Builder& Builder::invoke_handler(InvokeHandler h) {
    // Kept only until build(), which moves it into the AppCore; a handler set after that does not
    // reach the application.
    handler_ = std::move(h);
    return *this;
}

Builder& Builder::setup(SetupFn fn) {
    setup_ = std::move(fn);
    return *this;
}

std::expected<App, std::string> Builder::build(Context ctx) {
    if (!is_main_process_thread()) {
        return std::unexpected(std::string("the event loop must run on the process's main thread"));
    }
    if (ctx.identifier.empty())
        return std::unexpected(std::string("the application has no identifier"));
    // Set only at the very end, so a build that failed on the way may be tried again.
    static bool built = false;
    if (built) return std::unexpected(std::string("the application was already built"));
    // Page calls bring bodies of megabytes many times a second, each copied a few times on its
    // way. By default glibc maps and unmaps every such buffer (or trims the heap after it), and
    // each unmap interrupts every thread of this many-threaded process, which costs more than
    // the work on the buffer. Kept in the heap they are reused; at most 64 MiB stays unused.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    // Setting these thresholds also stops glibc from adjusting them by itself. 32 << 20 is 32 MiB
    // and 64 << 20 is 64 MiB.
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    if (!gtk_init_check(nullptr, nullptr))
        return std::unexpected(std::string("cannot open the display"));

    auto key = random_key();
    // Without a key no page call could be told from a foreign one, so the build ends here.
    if (!key) return std::unexpected(key.error());

    auto core = std::make_shared<AppCore>();
    core->ctx = std::move(ctx);
    core->handler = std::move(handler_);
    core->setup = std::move(setup_);
    core->invoke_key = std::move(*key);
    // The key is written into the script that new_content_manager adds to each page, so this must
    // be done before the first window is created.
    core->page_api = replace_all(std::string(kPageApiSource), "@INVOKE_KEY@", core->invoke_key);

    // Website data persists like a browser profile, under the user's data and cache folders.
    namespace fs = std::filesystem;
    const fs::path data_dir = fs::path(g_get_user_data_dir()) / core->ctx.identifier;
    const fs::path cache_dir = fs::path(g_get_user_cache_dir()) / core->ctx.identifier;
    std::error_code ec;
    // The error_code form does not throw, so a folder that cannot be made comes back as an
    // ordinary error with its path.
    fs::create_directories(data_dir, ec);
    if (ec) return std::unexpected("cannot create " + data_dir.string() + ": " + ec.message());
    const std::string data_s = (data_dir / "webkit").string();
    const std::string cache_s = (cache_dir / "webkit").string();
    core->data_manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(
        webkit_website_data_manager_new("base-data-directory", data_s.c_str(),
                                        "base-cache-directory", cache_s.c_str(), nullptr));
    core->web_context = GObjectPtr<WebKitWebContext>::adopt(
        webkit_web_context_new_with_website_data_manager(core->data_manager.get()));
    WebKitWebContext* wc = core->web_context.get();
    const std::string cookies = (data_dir / "webkit" / "cookies.sqlite").string();
    // SQLite creates a missing file but not the folder it lies in.
    fs::create_directories(data_dir / "webkit", ec);
    webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(wc),
                                                 cookies.c_str(),
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);

    WebKitSecurityManager* sec = webkit_web_context_get_security_manager(wc);
    for (const char* scheme : kShellSchemes) {
        // Registered as secure so that a page loaded over https may reach these schemes without
        // being blocked for mixed content. The CORS entry lets pages of other origins send
        // requests, which are then judged by the headers of the answer.
        webkit_security_manager_register_uri_scheme_as_secure(sec, scheme);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, scheme);
    }
    AppCore* raw = core.get();  // the context lives as long as the core
    webkit_web_context_register_uri_scheme(
        wc, "ipc",
        [](WebKitURISchemeRequest* req, gpointer data) {
            handle_ipc(req, *static_cast<AppCore*>(data));
        },
        raw, nullptr);
    webkit_web_context_register_uri_scheme(
        wc, "app",
        [](WebKitURISchemeRequest* req, gpointer data) {
            handle_app(req, *static_cast<AppCore*>(data));
        },
        raw, nullptr);

    // The data must be exactly width x height x 4 bytes, so a 64 x 64 icon needs 16384. The sides
    // are widened to size_t before they are multiplied, which avoids an int overflow. An icon that
    // does not fit is left out and the build goes on.
    if (!core->ctx.icon_rgba.empty() && core->ctx.icon_width > 0 && core->ctx.icon_height > 0 &&
        core->ctx.icon_rgba.size() == static_cast<size_t>(core->ctx.icon_width) *
                                          static_cast<size_t>(core->ctx.icon_height) * 4) {
        auto* bytes = g_bytes_new(core->ctx.icon_rgba.data(), core->ctx.icon_rgba.size());
        auto pix = GObjectPtr<GdkPixbuf>::adopt(
            gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, core->ctx.icon_width,
                                      core->ctx.icon_height, core->ctx.icon_width * 4));
        g_bytes_unref(bytes);
        gtk_window_set_default_icon(pix.get());
    }

    register_builtin_groups(*core);
    // Makes this the loop thread. Before this call on_event_loop_thread() is false even here, so
    // creating a window would queue the job and wait for a loop that is not running.
    Dispatcher::instance().attach_to_main_context();
    built = true;
    return App(core);
}

// Does not return: each way out ends the process. Setup runs before the loop but already on its
// thread, so windows it creates there are made at once.
void run(App app) {
    auto core = app.core();
    if (core->setup) {
        std::expected<void, std::string> r;
        try {
            r = core->setup(app);
        } catch (const std::exception& e) {
            r = std::unexpected(std::string(e.what()));
        }
        if (!r) {
            std::fprintf(stderr, "Failed to setup app: %s\n", r.error().c_str());
            std::fflush(nullptr);
            std::_Exit(1);
        }
    }
    core->running = true;
    gtk_main();
    // Cleared before the windows are destroyed, or the last of them would call gtk_main_quit with
    // no loop running.
    core->running = false;
    // Close the web views so their processes end with us.
    close_popups(*core);
    // Copied because destroying a window takes the same lock and removes its entry; doing so
    // inside the locked walk would deadlock.
    std::vector<std::shared_ptr<WindowCore>> all;
    {
        std::lock_guard lock(core->mu);
        for (auto& [l, w] : core->windows) all.push_back(w);
    }
    for (auto& w : all) {
        // Null if the window was already destroyed, perhaps along with one before it in the list.
        if (w->window) gtk_widget_destroy(w->window);
    }
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    // The process then ends without running destructors or waiting for the pools, whose tasks may
    // still be at work.
    std::fflush(nullptr);
    std::_Exit(core->exit_code);
}

}  // namespace vn::shell
