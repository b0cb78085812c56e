// The shell's side of its web process extension: which pages are its windows and what they run,
// and the page calls that come through the extension's channel instead of the ipc scheme.
#include "platform/shell/detail/page_channel.hpp"

#include <string_view>

#include "platform/shell/detail/cores.hpp"
#include "platform/shell/detail/router.hpp"

namespace vn::shell::detail {

namespace {

GVariant* scripts_entry(std::uint64_t page_id, const std::vector<std::string>& scripts) {
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE_STRING_ARRAY);
    for (const auto& s : scripts) g_variant_builder_add(&list, "s", s.c_str());
    return g_variant_new("(tas)", static_cast<guint64>(page_id), &list);
}

// The body of a call as the extension sent it: the message's bytes.
class MessageBody : public CallBody {
  public:
    explicit MessageBody(GVariant* bytes) {
        gsize n = 0;
        const void* at = g_variant_get_fixed_array(bytes, &n, 1);
        data_ = std::string_view(static_cast<const char*>(at), at ? n : 0);
    }
    std::string_view text() override { return data_; }
    std::vector<std::uint8_t> bytes() override { return {data_.begin(), data_.end()}; }

  private:
    std::string_view data_;
};

// Answers a call of the channel by replying to its message.
class MessageSink : public AnswerSink {
  public:
    explicit MessageSink(WebKitUserMessage* message)
        : message_(GObjectPtr<WebKitUserMessage>::ref(message)) {}
    void send(int status, const std::optional<std::string>& json_body) override {
        const char* body = json_body ? json_body->c_str() : "";
        webkit_user_message_send_reply(
            message_.get(),
            webkit_user_message_new(channel::kAnswer, g_variant_new("(is)", status, body)));
    }

  private:
    GObjectPtr<WebKitUserMessage> message_;
};

}  // namespace

GVariant* extension_init_data(const AppCore& app) {
    GVariantBuilder windows;
    g_variant_builder_init(&windows, G_VARIANT_TYPE("a(tas)"));
    for (const auto& [id, scripts] : app.window_scripts)
        g_variant_builder_add_value(&windows, scripts_entry(id, scripts));
    return g_variant_new("(s@a(tas))", app.page_api.c_str(), g_variant_builder_end(&windows));
}

void add_window_scripts(AppCore& app, std::uint64_t id, std::vector<std::string> scripts) {
    // Sent before the view's first load: a web process that exists already reads it before
    // anything of that load, and one launched later has it in its initialization data.
    webkit_web_context_send_message_to_all_extensions(
        app.web_context.get(),
        webkit_user_message_new(channel::kAddWindow, scripts_entry(id, scripts)));
    app.window_scripts[id] = std::move(scripts);
}

void remove_window_scripts(AppCore& app, std::uint64_t page_id) {
    if (!app.window_scripts.erase(page_id) || !app.web_context) return;
    webkit_web_context_send_message_to_all_extensions(
        app.web_context.get(),
        webkit_user_message_new(channel::kRemoveWindow, g_variant_new("(t)", page_id)));
}

gboolean handle_page_message(WebKitWebView* view, AppCore& app, WebKitUserMessage* message) {
    if (std::string_view(webkit_user_message_get_name(message)) != channel::kCall) return FALSE;
    GVariant* params = webkit_user_message_get_parameters(message);
    if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE(channel::kCallType))) {
        return FALSE;
    }
    const char *path = nullptr, *type = nullptr, *key = nullptr, *origin = nullptr;
    GVariant* bytes = nullptr;
    g_variant_get(params, "(&s&s&s&s@ay)", &path, &type, &key, &origin, &bytes);
    MessageBody body(bytes);

    // The calling window is the web view the engine delivered the message to; the origin is the
    // one the extension read from the calling frame.
    auto window = app.find_by_webview(view);
    CallRequest request;
    request.method = "POST";
    request.path = path;
    request.headers = {{"Origin", origin}, {"Content-Type", type}, {kKeyHeader.data(), key}};
    if (window) request.window_label = window->label;
    request.body = &body;
    Route route = route_call(request, {app.invoke_key, app.ctx.check_access, app.groups});
    run_route(app, route, window, std::make_unique<MessageSink>(message));
    g_variant_unref(bytes);
    return TRUE;
}

}  // namespace vn::shell::detail
