// The ipc scheme: page calls in (routed by router.cpp), answers out through the resolver.
#include <libsoup/soup.h>

#include <cstdio>
#include <type_traits>

#include "platform/shell/detail/cores.hpp"
#include "platform/shell/detail/json_reader.hpp"
#include "platform/shell/detail/router.hpp"

namespace vn::shell {

using namespace detail;

namespace {

void respond_json(WebKitURISchemeRequest* request, const std::string& allow_origin, int status,
                  const std::string& body) {
    gsize len = body.size();
    // The bytes are copied because the engine may read the stream after `body` is gone. The stream
    // keeps its own reference, so ours can go at once.
    auto* bytes = g_bytes_new(body.data(), len);
    auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);
    auto response = GObjectPtr<WebKitURISchemeResponse>::adopt(
        webkit_uri_scheme_response_new(stream.get(), len));
    webkit_uri_scheme_response_set_status(response.get(), status, status == 200 ? "OK" : "Error");
    webkit_uri_scheme_response_set_content_type(response.get(), "application/json");
    SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(h, "Access-Control-Allow-Origin", allow_origin.c_str());
    // Each answer belongs to one call, so it must not be served again from a cache.
    soup_message_headers_append(h, "Cache-Control", "no-store");
    webkit_uri_scheme_response_set_http_headers(response.get(), h);  // takes h
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// Sends a status with an empty body. The allowed origin is set for refusals too; without it the
// page's script could not read the status.
void finish_plain(WebKitURISchemeRequest* req, int status, const std::string& allow_origin,
                  bool preflight) {
    auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new());
    auto response =
        GObjectPtr<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(stream.get(), 0));
    webkit_uri_scheme_response_set_status(response.get(), status, nullptr);
    SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(h, "Access-Control-Allow-Origin", allow_origin.c_str());
    if (preflight) {
        soup_message_headers_append(h, "Access-Control-Allow-Methods", "POST");
        soup_message_headers_append(h, "Access-Control-Allow-Headers",
                                    "Content-Type, X-Shell-Invoke-Key");
        // In seconds: the engine may reuse this preflight answer for up to ten minutes instead of
        // asking before each call.
        soup_message_headers_append(h, "Access-Control-Max-Age", "600");
    }
    webkit_uri_scheme_response_set_http_headers(response.get(), h);
    webkit_uri_scheme_request_finish_with_response(req, response.get());
}

// Answers on the ipc scheme: the request's response, with the page's origin allowed; a 204 is
// the answer to a preflight, with the CORS headers it asks for.
class SchemeSink : public AnswerSink {
  public:
    // Takes its own reference to the request, since a command may answer long after handle_ipc has
    // returned.
    SchemeSink(WebKitURISchemeRequest* req, std::string allow_origin)
        : request_(GObjectPtr<WebKitURISchemeRequest>::ref(req)),
          allow_origin_(std::move(allow_origin)) {}
    // With a body the answer is JSON; without one the status decides, so 204 carries the preflight
    // headers and 403 only the allowed origin.
    void send(int status, const std::optional<std::string>& json_body) override {
        if (json_body) {
            respond_json(request_.get(), allow_origin_, status, *json_body);
        } else {
            finish_plain(request_.get(), status, allow_origin_, status == 204);
        }
    }

  private:
    GObjectPtr<WebKitURISchemeRequest> request_;
    std::string allow_origin_;
};

// The request's body. Text is read into one buffer kept for the next call and handed back as a
// view (valid until the next call): growing a fresh buffer for each large text costs more, in
// page faults and copies, than reading it. Bytes are copied out through a small buffer.
class RequestBody : public CallBody {
  public:
    explicit RequestBody(WebKitURISchemeRequest* req) : req_(req) {}

    // A missing stream gives an empty view. End of stream and a read error both end the loop, and
    // the view covers what was read until then.
    std::string_view text() override {
        auto in = stream();
        if (!in) return {};
        constexpr std::size_t kKeep = 16u << 20;  // a buffer grown past this goes after the call
        static thread_local std::string buf;
        // Swapping with an empty string gives the memory back, which clear() would not. A buffer
        // of exactly 16 MiB is kept; one that grew to 32 MiB is released when the next call
        // begins.
        if (buf.size() > kKeep) std::string().swap(buf);
        // The string's size is the room available, not the length of the text; `len` counts the
        // bytes that are filled.
        if (buf.empty()) buf.resize(256 * 1024);
        std::size_t len = 0;
        for (;;) {
            // A full buffer must grow before the next read, because a read of zero bytes returns 0
            // and would look like the end. A body of exactly 256 KiB therefore doubles the buffer
            // once before its end is seen.
            if (len == buf.size()) buf.resize(buf.size() * 2);
            GErrorPtr err;
            gssize n = g_input_stream_read(in.get(), buf.data() + len, buf.size() - len, nullptr,
                                           err.out());
            if (n <= 0) break;
            len += static_cast<std::size_t>(n);
        }
        return std::string_view(buf.data(), len);
    }

    std::vector<std::uint8_t> bytes() override {
        std::vector<std::uint8_t> out;
        auto in = stream();
        if (!in) return out;
        std::uint8_t chunk[65536];
        for (;;) {
            GErrorPtr err;
            gssize n = g_input_stream_read(in.get(), chunk, sizeof chunk, nullptr, err.out());
            if (n <= 0) break;
            out.insert(out.end(), chunk, chunk + n);
        }
        return out;
    }

  private:
    GObjectPtr<GInputStream> stream() {
        // transfer full
        return GObjectPtr<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(req_));
    }
    // Borrowed, not referenced: this object lives on handle_ipc's stack and must not outlast the
    // request's handler.
    WebKitURISchemeRequest* req_;
};

// Turns the engine's request into plain values for the router. Missing strings become empty, and
// without a window the label keeps its default. The result points at `body`, which must outlive
// it; nothing is read from the stream here.
CallRequest request_of(WebKitURISchemeRequest* req, const std::shared_ptr<WindowCore>& window,
                       RequestBody& body) {
    CallRequest r;
    const char* method = webkit_uri_scheme_request_get_http_method(req);
    r.method = method ? method : "";
    const char* path = webkit_uri_scheme_request_get_path(req);
    r.path = path ? path : "";
    if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(req)) {
        // Each header is appended in turn, so a name that occurs twice gives two entries.
        soup_message_headers_foreach(
            h,
            [](const char* name, const char* value, gpointer data) {
                static_cast<decltype(r.headers)*>(data)->emplace_back(name, value);
            },
            &r.headers);
    }
    if (window) r.window_label = window->label;
    r.body = &body;
    return r;
}

}  // namespace

namespace detail {

namespace {

// Must run on the event-loop thread. The window is held weakly until now, so a pending answer does
// not keep a closed window alive.
void send_answer(const std::shared_ptr<AnswerSink>& sink, const std::weak_ptr<WindowCore>& window,
                 int status, const std::string& body) {
    auto w = window.lock();
    // The answer belongs to a web view; once it is gone there is no one to tell.
    if (!w || !w->gtk_alive() || !sink) return;
    sink->send(status, body);
}

}  // namespace

void ResolverCore::finish(int status, std::string body) {
    // The exchange lets exactly one caller through, from whichever thread; a second answer is
    // dropped and never touches the sink.
    if (answered.exchange(true)) return;
    // Moving the sink out leaves the core empty, so the destructor finds nothing left to answer.
    std::shared_ptr<AnswerSink> out(std::move(sink));
    if (on_event_loop_thread()) {
        send_answer(out, window, status, body);
        return;
    }
    // The sink's engine objects are only ever touched on the event-loop thread.
    Dispatcher::instance().post(
        [out = std::move(out), win = window, status, body = std::move(body)]() mutable {
            send_answer(out, win, status, body);
        });
}

// Runs when the last holder of the core lets go, for instance when a command returns without
// answering or keeping its resolver. The page then receives a 400 with the no-answer text.
ResolverCore::~ResolverCore() {
    // A call taken and then dropped unanswered would leave the page's promise waiting forever.
    if (!answered.load() && sink) finish(400, json_text(Json(std::string(kNoAnswer))));
}

// Carries out the router's decision. Preflights and refusals are answered through the sink at
// once; a command gets the sink inside a ResolverCore and may answer later, from another thread if
// it wishes.
void run_route(AppCore& app, Route& route, const std::shared_ptr<WindowCore>& window,
               std::unique_ptr<AnswerSink> sink) {
    std::visit(
        [&](auto& kind) {
            using Kind = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<Kind, route::Preflight>) {
                sink->send(204, std::nullopt);
            } else if constexpr (std::is_same_v<Kind, route::Dropped>) {
                std::fprintf(stderr, "[shell] dropped a call with a wrong invoke key from %s\n",
                             route.origin.c_str());
                sink->send(403, std::nullopt);
            } else if constexpr (std::is_same_v<Kind, route::Refused>) {
                sink->send(400, json_text(Json(kind.text)));
            } else {
                // The core is shared by copies of the resolver, so a command that answers later
                // keeps a copy; otherwise the call counts as unanswered when this branch ends.
                auto rcore = std::make_shared<ResolverCore>();
                rcore->sink = std::move(sink);
                rcore->window = window;
                Resolver resolver(rcore);
                // The arguments and raw bytes are moved out of the route, so just its command,
                // origin and body may be used below. window->label is read without a test: a route
                // to a command requires a window. shared_from_this likewise requires the
                // application to be owned by a shared_ptr.
                Invoke call{.command = route.command,
                            .args = std::move(route.args),
                            .raw = std::move(route.raw),
                            .window = Window(window),
                            .webview_label = window->label,
                            .origin = route.origin,
                            .resolver = resolver,
                            .app = App(app.shared_from_this())};
                const auto fail = [&](std::string_view text) { reject(resolver, text); };
                if constexpr (std::is_same_v<Kind, route::GroupCall>) {
                    guard([&] { (*kind.run)(call, route.body); }, fail);
                } else {
                    guard(
                        [&] {
                            // No handler and a handler that returns false are treated alike.
                            // Returning true means the handler took the call, even if it has not
                            // answered yet.
                            if (!(app.handler && app.handler(call)))
                                resolver.reject(Json("Command " + route.command + " not found"));
                        },
                        fail);
                }
            }
        },
        route.kind);
}

// The body object is declared before routing and stays until the route has run, since the request
// holds a pointer to it. The sink copies the origin, so later answers do not depend on the route.
void handle_ipc(WebKitURISchemeRequest* req, AppCore& app) {
    auto window = app.find_by_webview(webkit_uri_scheme_request_get_web_view(req));
    RequestBody body(req);
    Route route = route_call(request_of(req, window, body),
                             {app.invoke_key, app.ctx.check_access, app.groups});
    run_route(app, route, window, std::make_unique<SchemeSink>(req, route.origin));
}

}  // namespace detail

// Copies share one core, so the first answer through any of them counts.
Resolver::Resolver(std::shared_ptr<ResolverCore> core) : core_(std::move(core)) {}

// Success is status 200 and rejection 400, both with a JSON body. A resolver without a core
// ignores the call.
void Resolver::resolve(Json value) {
    if (core_) core_->finish(200, json_text(value));
}

void Resolver::reject(Json value) {
    if (core_) core_->finish(400, json_text(value));
}

}  // namespace vn::shell
