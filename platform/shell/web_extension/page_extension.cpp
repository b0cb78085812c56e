// The shell's web process extension, loaded by every web process of the shell's web context.
// At the creation of every document (window-object-cleared, before any script of the page, and
// out of reach of its content policy) it runs the page API in each frame and, in the top-level
// frame of the shell's own windows, their initialization scripts; a popup (another page in the
// same process) gets the page API only. It also carries page calls to the shell when the page's
// policy refuses the ipc scheme: the calling frame's origin is read here, never taken from the
// page.
#include <webkit2/webkit-web-extension.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/shell/detail/page_channel.hpp"

namespace {

namespace ch = vn::shell::detail::channel;

struct State {
    std::string page_api;
    std::unordered_map<std::uint64_t, std::vector<std::string>> windows;  // page id -> scripts
    WebKitScriptWorld* own_world = nullptr;  // isolated: the page cannot touch what it sees
};

State& state() {
    static State* s = new State;  // lives as long as the process
    return *s;
}

void add_window(GVariant* entry) {  // (tas)
    guint64 id = 0;
    GVariantIter* scripts = nullptr;
    g_variant_get(entry, "(tas)", &id, &scripts);
    std::vector<std::string> list;
    const char* s = nullptr;
    while (g_variant_iter_next(scripts, "&s", &s)) list.emplace_back(s);
    g_variant_iter_free(scripts);
    state().windows[id] = std::move(list);
}

// One document's channel to the shell: the frame and page it was made for.
struct Channel {
    GWeakRef frame;
    GWeakRef page;
};

void free_channel(gpointer data) {
    auto* c = static_cast<Channel*>(data);
    g_weak_ref_clear(&c->frame);
    g_weak_ref_clear(&c->page);
    delete c;
}

// The main-world context of the document the frame shows now (a new reference).
JSCContext* current_context(WebKitFrame* frame) { return webkit_frame_get_js_context(frame); }

void call_done(JSCValue* done, int status, const char* text) {
    if (JSCValue* r =
            jsc_value_function_call(done, G_TYPE_INT, status, G_TYPE_STRING, text, G_TYPE_NONE))
        g_object_unref(r);
    jsc_context_clear_exception(jsc_value_get_context(done));
}

struct Pending {
    JSCValue* done;
    GWeakRef frame;
};

void answered(GObject* source, GAsyncResult* result, gpointer data) {
    auto* p = static_cast<Pending*>(data);
    GError* err = nullptr;
    WebKitUserMessage* reply =
        webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &err);
    auto* frame = static_cast<WebKitFrame*>(g_weak_ref_get(&p->frame));
    bool same_document = false;
    if (frame) {
        JSCContext* now = current_context(frame);
        same_document = now == jsc_value_get_context(p->done);
        g_object_unref(now);
        g_object_unref(frame);
    }
    // An answer for a document that has gone goes nowhere, as on the ipc road.
    if (same_document) {
        GVariant* params = reply ? webkit_user_message_get_parameters(reply) : nullptr;
        if (params && g_variant_is_of_type(params, G_VARIANT_TYPE(ch::kAnswerType))) {
            gint32 status = 0;
            const char* body = nullptr;
            g_variant_get(params, "(i&s)", &status, &body);
            call_done(p->done, status, body);
        } else {
            call_done(p->done, -1, "Load failed");
        }
    }
    if (reply) g_object_unref(reply);
    g_clear_error(&err);
    g_weak_ref_clear(&p->frame);
    g_object_unref(p->done);
    delete p;
}

// send(path, type, key, bytes, done): done(status, text) later; status -1 when nothing was sent.
void send_call(const char* path, const char* type, const char* key, JSCValue* body, JSCValue* done,
               gpointer data) {
    auto* c = static_cast<Channel*>(data);
    if (!JSC_IS_VALUE(done) || !jsc_value_is_function(done)) return;
    auto* frame = static_cast<WebKitFrame*>(g_weak_ref_get(&c->frame));
    auto* page = static_cast<WebKitWebPage*>(g_weak_ref_get(&c->page));
    // Only the document this function was made for may use it: a reference kept after its frame
    // navigated would otherwise speak with the new document's origin.
    bool ok = frame && page;
    if (ok) {
        JSCContext* now = current_context(frame);
        ok = now == jsc_context_get_current() && now == jsc_value_get_context(done);
        g_object_unref(now);
    }
    std::string origin;
    if (ok) {
        JSCContext* own = webkit_frame_get_js_context_for_script_world(frame, state().own_world);
        JSCValue* o = jsc_context_evaluate(own, "self.origin", -1);
        if (o && jsc_value_is_string(o)) {
            char* text = jsc_value_to_string(o);
            origin = text;
            g_free(text);
        } else {
            ok = false;
        }
        if (o) g_object_unref(o);
        jsc_context_clear_exception(own);
        g_object_unref(own);
    }
    GBytes* bytes = nullptr;
    if (ok && JSC_IS_VALUE(body) && jsc_value_is_typed_array(body)) {
        gpointer at = jsc_value_typed_array_get_data(body, nullptr);
        bytes = g_bytes_new(at, jsc_value_typed_array_get_size(body));
    } else {
        ok = false;
    }
    if (!ok) {
        if (bytes) g_bytes_unref(bytes);
        if (frame) g_object_unref(frame);
        if (page) g_object_unref(page);
        call_done(done, -1, "Load failed");
        return;
    }
    GVariant* params = g_variant_new(
        "(ssss@ay)", path ? path : "", type ? type : "", key ? key : "", origin.c_str(),
        g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, bytes, TRUE));
    g_bytes_unref(bytes);
    auto* p = new Pending{JSC_VALUE(g_object_ref(done)), {}};
    g_weak_ref_init(&p->frame, frame);
    webkit_web_page_send_message_to_view(page, webkit_user_message_new(ch::kCall, params), nullptr,
                                         answered, p);
    g_object_unref(frame);
    g_object_unref(page);
}

void run(JSCContext* ctx, const std::string& source, const char* uri) {
    if (JSCValue* r = jsc_context_evaluate_with_source_uri(
            ctx, source.data(), static_cast<gssize>(source.size()), uri, 1))
        g_object_unref(r);
    jsc_context_clear_exception(ctx);
}

void window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                           gpointer) {
    State& s = state();
    JSCContext* ctx = webkit_frame_get_js_context_for_script_world(frame, world);
    JSCValue* api = jsc_context_evaluate_with_source_uri(
        ctx, s.page_api.data(), static_cast<gssize>(s.page_api.size()), "shell:page-api", 1);
    if (api && jsc_value_is_function(api)) {
        auto* c = new Channel;
        g_weak_ref_init(&c->frame, frame);
        g_weak_ref_init(&c->page, page);
        JSCValue* send = jsc_value_new_function(
            ctx, nullptr, G_CALLBACK(send_call), c, free_channel, G_TYPE_NONE, 5, G_TYPE_STRING,
            G_TYPE_STRING, G_TYPE_STRING, JSC_TYPE_VALUE, JSC_TYPE_VALUE);
        if (JSCValue* r = jsc_value_function_call(api, JSC_TYPE_VALUE, send, G_TYPE_NONE))
            g_object_unref(r);
        g_object_unref(send);
    }
    if (api) g_object_unref(api);
    jsc_context_clear_exception(ctx);
    if (webkit_frame_is_main_frame(frame)) {
        auto it = s.windows.find(webkit_web_page_get_id(page));
        if (it != s.windows.end()) {
            for (const auto& script : it->second) run(ctx, script, "shell:init-script");
        }
    }
    g_object_unref(ctx);
}

gboolean message_received(WebKitWebExtension*, WebKitUserMessage* message, gpointer) {
    const char* name = webkit_user_message_get_name(message);
    GVariant* params = webkit_user_message_get_parameters(message);
    if (!params) return FALSE;
    if (g_str_equal(name, ch::kAddWindow) &&
        g_variant_is_of_type(params, G_VARIANT_TYPE(ch::kAddWindowType))) {
        add_window(params);
        return TRUE;
    }
    if (g_str_equal(name, ch::kRemoveWindow) &&
        g_variant_is_of_type(params, G_VARIANT_TYPE(ch::kRemoveWindowType))) {
        guint64 id = 0;
        g_variant_get(params, "(t)", &id);
        state().windows.erase(id);
        return TRUE;
    }
    return FALSE;
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(
    WebKitWebExtension* extension, const GVariant* user_data) {
    State& s = state();
    auto* data = const_cast<GVariant*>(user_data);
    if (data && g_variant_is_of_type(data, G_VARIANT_TYPE(ch::kInitType))) {
        const char* api = nullptr;
        GVariantIter* windows = nullptr;
        g_variant_get(data, "(&sa(tas))", &api, &windows);
        s.page_api = api;
        while (GVariant* entry = g_variant_iter_next_value(windows)) {
            add_window(entry);
            g_variant_unref(entry);
        }
        g_variant_iter_free(windows);
    }
    s.own_world = webkit_script_world_new();
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                     G_CALLBACK(window_object_cleared), nullptr);
    g_signal_connect(extension, "user-message-received", G_CALLBACK(message_received), nullptr);
}
