// A small program on the window shell for testing the shell itself: a trivial command handler
// and a stand-in access check (labels "main" and "private-*"; pages on app://localhost and
// https://app.velunor.io; any key not beginning with "forbidden").
//   vn_shell_probe <start address> [<asset folder>]
// Lines on standard output: "VN-READY", "VN-FOCUS <label>", "VN-NAV <json>", "VN-REPORT <json>".
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/shell/shell.hpp"

namespace fs = std::filesystem;
using vn::shell::Json;

namespace {

// Flushes after the newline because standard output is fully buffered when it goes to a pipe;
// without it a process waiting for a line could see nothing until the buffer filled or the probe
// ended.
void out(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// Label, origin and key must all pass, so "echo" is refused to the window "other" even on an
// admitted origin. The extra origin is read from the environment on the first call and kept, so a
// later change to the variable has no effect.
bool admitted(std::string_view key, std::string_view window, std::string_view origin) {
    bool label_ok = window == "main" || window.starts_with("private-");
    // VN_PROBE_EXTRA_ORIGIN: one more admitted origin (the benchmark's loopback page).
    static const std::string extra =
        std::getenv("VN_PROBE_EXTRA_ORIGIN") ? std::getenv("VN_PROBE_EXTRA_ORIGIN") : "";
    bool origin_ok = origin == "app://localhost" || origin == "https://app.velunor.io" ||
                     (!extra.empty() && origin == extra);
    return label_ok && origin_ok && !key.starts_with("forbidden");
}

// The counter adds to what it finds instead of setting 1, so a second run in the same document
// would show as 2. The typeof is taken while the script runs and so records whether the page API
// was already there: "object" if it was, "undefined" if not.
const char* kInitScript = R"(
window.__INIT_COUNT = (window.__INIT_COUNT || 0) + 1;
window.__INIT_SAW_API = typeof window.__SHELL__;
)";

// Returns true once a command is taken, even if its answer comes later or not at all, and false
// only for a name it does not know. Branches that answer from a worker capture the call by copy,
// because the reference may not outlive this function.
bool handle(vn::shell::Invoke& call) {
    const std::string& c = call.command;
    if (c == "ping") {
        call.resolver.resolve(nullptr);
    } else if (c == "echo") {
        // A raw body comes back under its own key, so the page can tell bytes from JSON arguments:
        // the bytes 1, 2, 255 give {"raw":[1,2,255]}.
        if (call.raw) {
            call.resolver.resolve(Json{{"raw", *call.raw}});
        } else {
            call.resolver.resolve(call.args);
        }
    } else if (c == "whoami") {
        call.resolver.resolve(Json{{"label", call.webview_label}, {"origin", call.origin}});
    } else if (c == "report") {
        // Written before the answer, so a page that has its answer knows the line is already out.
        out("VN-REPORT " + call.args.dump());
        call.resolver.resolve(nullptr);
    } else if (c == "worker_echo") {
        vn::shell::spawn([call]() mutable {
            // The wait in f.get() happens on the worker, so the event loop stays free while the
            // blocking job produces its 7. The thread check below is then taken on that same
            // worker.
            auto f = vn::shell::spawn_blocking([] { return 7; });
            Json v = call.args;
            v["blocking"] = f.get();
            v["on_loop"] = vn::shell::on_event_loop_thread();
            call.resolver.resolve(v);
        });
    } else if (c == "slow_echo") {
        // Answers from a worker after a while (a page may be gone by then).
        vn::shell::spawn([call]() mutable {
            // The arguments serve as both setting and answer: {"late":true,"ms":10} sleeps 10 ms
            // and returns the same object. Without "ms" the wait is 1500 ms.
            std::this_thread::sleep_for(std::chrono::milliseconds(call.args.value("ms", 1500)));
            call.resolver.resolve(call.args);
        });
    } else if (c == "drop") {
        // taken, never answered
    } else if (c == "throw") {
        // Leaves the handler as an exception with the resolver unused. The tests expect the page
        // to get a general error and not this text.
        throw std::runtime_error("probe failure");
    } else if (c == "emit") {
        // A missing payload is sent as null. The answer says only that the emit was called, not
        // that a listener got it.
        call.app.emit(call.args.value("event", ""), call.args.value("payload", Json()));
        call.resolver.resolve(nullptr);
    } else if (c == "emit_json") {
        // The text is handed over unparsed, so key order and malformed input reach emit_json as
        // the page wrote them; its error text becomes the rejection.
        auto sent = call.app.emit_json(call.args.value("event", ""),
                                       call.args.value("text", std::string()));
        if (sent) {
            call.resolver.resolve(nullptr);
        } else {
            call.resolver.reject(sent.error());
        }
    } else if (c == "window_ops") {
        // From a worker, in order: the last request of each kind must win.
        vn::shell::spawn([call]() mutable {
            auto w = *call.window;
            (void)w.set_title("t1");
            (void)w.set_inner_size(500, 400);
            (void)w.center();
            (void)w.set_title("t2");
            (void)w.set_inner_size(640, 480);
            // Sent after all five requests. Their results are discarded, so a failed one shows
            // only in the title or size the page reads afterwards: "t2" and 640 by 480 are wanted.
            call.resolver.resolve(nullptr);
        });
    } else if (c == "ops") {
        // {"ops": [["hide"], ["decorations", false], ["size", 700, 500], ...]} from a worker, in
        // order, each answered "ok" or its error.
        vn::shell::spawn([call]() mutable {
            auto w = *call.window;
            Json results = Json::array();
            for (auto& op : call.args.value("ops", Json::array())) {
                // An op must be an array holding its name and then the arguments its branch reads.
                // at() throws on a missing one, which leaves the worker's function before the
                // results are sent.
                std::string name = op.at(0);
                std::expected<void, std::string> r;
                if (name == "hide")
                    r = w.hide();
                else if (name == "show")
                    r = w.show();
                else if (name == "focus")
                    r = w.focus();
                else if (name == "maximize")
                    r = w.maximize();
                else if (name == "unmaximize")
                    r = w.unmaximize();
                else if (name == "fullscreen")
                    r = w.set_fullscreen(op.at(1).get<bool>());
                else if (name == "decorations")
                    r = w.set_decorations(op.at(1).get<bool>());
                else if (name == "size")
                    r = w.set_inner_size(op.at(1).get<double>(), op.at(2).get<double>());
                else if (name == "center")
                    r = w.center();
                else if (name == "title")
                    r = w.set_title(op.at(1).get<std::string>());
                else
                    r = std::unexpected("unknown op " + name);
                // A failed op does not stop the ones after it, and the results keep the order of
                // the ops: if hiding works, [["hide"],["foo"]] gives ["ok","unknown op foo"].
                results.push_back(r ? Json("ok") : Json(r.error()));
            }
            call.resolver.resolve(results);
        });
    } else if (c == "restore") {
        // The order a resize asks for: leave fullscreen, unmaximize, size, centre.
        vn::shell::spawn([call]() mutable {
            // Size comes after the two state changes because a fullscreen or maximized window
            // takes its size from that state, not from the request. Centring comes last since it
            // depends on the final size.
            auto w = *call.window;
            (void)w.set_fullscreen(false);
            (void)w.unmaximize();
            (void)w.set_inner_size(call.args.value("width", 700.0),
                                   call.args.value("height", 500.0));
            (void)w.center();
            call.resolver.resolve(nullptr);
        });
    } else if (c == "fullscreen") {
        vn::shell::spawn([call]() mutable {
            // A failure is still a resolved call with the string "error", so the page must look at
            // the value and not wait for a rejection.
            call.resolver.resolve(call.window->set_fullscreen(true) ? "ok" : "error");
        });
    } else if (c == "open_window") {
        vn::shell::spawn([call]() mutable {
            vn::shell::WindowOptions options;
            options.label = call.args.value("label", "");
            options.url = call.args.value("url", "");
            options.title = options.label;
            options.width = 640;
            options.height = 480;
            options.init_scripts = {kInitScript};
            // Labels are unique: asking for one already in use fails here, and the error text is
            // passed on as the rejection.
            auto w = call.app.create_window(options);
            if (w) {
                call.resolver.resolve(w->label());
            } else {
                call.resolver.reject(w.error());
            }
        });
    } else if (c == "close_then_url") {
        vn::shell::spawn([call]() mutable {
            auto w = call.app.window(call.args.value("label", ""));
            if (!w) return call.resolver.reject("no such window");
            // The address is read while the window is open. The same handle is then used after
            // close() on purpose, to show that a call on a closed window returns an error instead
            // of a value.
            auto before = w->current_url();
            (void)w->close();
            auto after = w->current_url();
            call.resolver.resolve(Json{{"before", before ? *before : "error: " + before.error()},
                                       {"after", after ? *after : "error: " + after.error()},
                                       {"again", w->show() ? "ok" : "error"}});
        });
    } else if (c == "nav_probe") {
        auto url = call.args.value("url", "");
        auto w = *call.window;
        (void)w.with_native_webview([url, label = w.label()](vn::shell::NativeWebView& v) {
            // The error page is turned off and the completion handler set before navigate(), so
            // that this load is reported under those settings. The label is copied into the
            // handler, which outlives this callback.
            v.set_builtin_error_page_enabled(false);
            v.on_navigation_completed(
                [label](vn::shell::NativeWebView&, const vn::shell::NavigationResult& r) {
                    out("VN-NAV " + Json{{"label", label},
                                         {"success", r.is_success},
                                         {"status", r.web_error_status}}
                                        .dump());
                });
            v.navigate(url);
        });
        // Does not wait for the load; the outcome appears only as a VN-NAV line, which here also
        // carries the window label.
        call.resolver.resolve(nullptr);
    } else if (c == "clear_data") {
        call.resolver.resolve(call.window->clear_browsing_data() ? "ok" : "error");
    } else if (c == "exit") {
        // Answered before the exit is requested, while the page can still receive it.
        call.resolver.resolve(nullptr);
        call.app.exit(call.args.value("code", 0));
    } else {
        // Tells the shell the name is unknown; the tests see that as a "not found" error.
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string start = argc > 1 ? argv[1] : "app://localhost/index.html";
    fs::path assets =
        argc > 2 ? fs::path(argv[2]) : fs::path(VN_SOURCE_DIR "/tests/platform/shell/pages");

    vn::shell::Context ctx;
    ctx.name = "shell-probe";
    ctx.version = "0.0.1";
    ctx.identifier = "vn.test.shell-probe";
    // Adapts the four-argument check to admitted(); the third argument is ignored.
    ctx.check_access = [](std::string_view key, std::string_view window, std::string_view,
                          std::string_view origin) { return admitted(key, window, origin); };
    ctx.asset = [assets](std::string_view path) -> std::optional<std::string> {
        fs::path p = (assets / fs::path(path)).lexically_normal();
        if (path.find("..") != std::string_view::npos || !fs::is_regular_file(p))
            return std::nullopt;
        // The whole file is read as bytes, so images and embedded zero bytes come through
        // unchanged.
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    };

    vn::shell::Builder builder;
    builder.invoke_handler(handle).setup(
        [start](vn::shell::App& app) -> std::expected<void, std::string> {
            vn::shell::WindowOptions options;
            options.label = "main";
            options.url = start;
            options.title = "probe";
            options.min_size = {{480, 360}};
            // Only the presence of the variable counts: VN_PROBE_MAXIMIZED=0 maximizes too.
            options.maximized = std::getenv("VN_PROBE_MAXIMIZED") != nullptr;
            options.init_scripts = {kInitScript};
            auto w = app.create_window(options);
            if (!w) return std::unexpected(w.error());
            (void)w->on_focus([] { out("VN-FOCUS main"); });
            // VN_PROBE_NAV="url1 url2 ...": report every top-level navigation of "main" and go on
            // to the next address after each; the last one is shown from a string.
            if (const char* nav = std::getenv("VN_PROBE_NAV")) {
                // Shared ownership, because the completion handler runs long after setup has
                // returned and its copies must all take from one queue.
                auto queue = std::make_shared<std::vector<std::string>>();
                std::istringstream words(nav);
                for (std::string u; words >> u;) queue->push_back(u);
                (void)w->with_native_webview([queue](vn::shell::NativeWebView& v) {
                    v.set_builtin_error_page_enabled(false);
                    v.on_navigation_completed([queue](vn::shell::NativeWebView& view,
                                                      const vn::shell::NavigationResult& r) {
                        // The start page's own load is reported first, so n addresses give n + 1
                        // lines. With "a b", the start page's end loads a, a's end loads b, and
                        // b's end finds the queue empty and stops.
                        out("VN-NAV " +
                            Json{{"success", r.is_success}, {"status", r.web_error_status}}.dump());
                        if (queue->empty()) return;
                        std::string next = queue->front();
                        // The address was copied out above, since erasing destroys the element it
                        // came from.
                        queue->erase(queue->begin());
                        // The word "html" in the list is a marker, not an address: it shows a page
                        // from a string.
                        if (next == "html") {
                            view.navigate_to_string("<!doctype html><p>offline</p>");
                        } else {
                            view.navigate(next);
                        }
                    });
                });
            }
            // Reached only when the main window was created; a failed creation returns its error
            // above without this line.
            out("VN-READY");
            return {};
        });
    auto app = builder.build(std::move(ctx));
    if (!app) {
        std::fprintf(stderr, "probe: %s\n", app.error().c_str());
        return 1;
    }
    // There is no return after this call, so if run() comes back the exit status is 0; a failed
    // build has already returned 1.
    vn::shell::run(*app);
}
