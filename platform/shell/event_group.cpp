// The "event" group: a page's listeners, and events it sends to every page or to one window.
#include "platform/shell/detail/cores.hpp"
#include "platform/shell/detail/group.hpp"
#include "platform/shell/detail/json_reader.hpp"

namespace vn::shell::detail {
namespace {

// Accepts a non-empty run of ASCII letters, digits, '-', '/', ':' and '_': "menu:open/1" passes,
// "a b" does not. g_ascii_isalnum ignores the locale, so a byte of a non-ASCII letter is refused
// everywhere alike.
bool valid_event_name(const std::string& n) {
    if (n.empty()) return false;
    for (char ch : n) {
        if (!(g_ascii_isalnum(ch) || ch == '-' || ch == '/' || ch == ':' || ch == '_'))
            return false;
    }
    return true;
}

// A missing or non-text "event" keeps text_member's own message; only a text that was read goes on
// to the name check.
std::expected<std::string, std::string> event_arg(const Invoke& c) {
    auto e = text_member(c.args, "event");
    if (e && !valid_event_name(*e)) return std::unexpected(std::string("invalid event name"));
    return e;
}

// The page's payload as it wrote it, so listeners see its key order; a missing one is null.
std::string payload_text(const Invoke& c, std::string_view body) {
    // member() reports an explicit null as absent, so both cases give the text null.
    const Json* payload = member(c.args, "payload");
    if (!payload) return "null";
    // The slice of the body is preferred; if none can be cut out, the parsed value is written out
    // again, in the order Json keeps its keys.
    auto text = member_text(body, "payload");
    return text ? std::string(*text) : json_text(*payload);
}

}  // namespace

Group event_group() {
    Group g;
    g["listen"] = answer([](Invoke& c) -> Answer {
        auto e = event_arg(c);
        if (!e) return std::unexpected(e.error());
        auto id = integer_member(c.args, "handler");
        if (!id) return std::unexpected(id.error());
        // The listener belongs to the window of the calling web view, so the page cannot name
        // another one here.
        auto w = c.app.core()->find_window(c.webview_label);
        if (!w || !w->gtk_alive()) return std::unexpected(std::string(kWindowGone));
        // The page's own handler number doubles as the event id: it is stored, returned, and
        // expected back by "unlisten" as "eventId".
        w->listeners[*e].insert(*id);
        return Json(*id);
    });
    g["unlisten"] = answer([](Invoke& c) -> Answer {
        auto e = event_arg(c);
        if (!e) return std::unexpected(e.error());
        auto id = integer_member(c.args, "eventId");
        if (!id) return std::unexpected(id.error());
        // An unknown window, event or id is no error: the answer is null either way, so a repeated
        // "unlisten" gets the same reply.
        if (auto w = c.app.core()->find_window(c.webview_label)) {
            auto it = w->listeners.find(*e);
            if (it != w->listeners.end()) {
                it->second.erase(*id);
                // An event without listeners loses its entry, so the map does not grow with names
                // no longer in use.
                if (it->second.empty()) w->listeners.erase(it);
            }
        }
        return Json(nullptr);
    });
    g["emit"] = answer([](Invoke& c, std::string_view body) -> Answer {
        auto e = event_arg(c);
        if (!e) return std::unexpected(e.error());
        (void)c.app.emit_json(*e, payload_text(c, body));
        return Json(nullptr);
    });
    g["emit_to"] = answer([](Invoke& c, std::string_view body) -> Answer {
        auto e = event_arg(c);
        if (!e) return std::unexpected(e.error());
        const Json* t = member(c.args, "target");
        std::string label;
        // The strings "main" and {"label": "main"} name the same window; other members of the
        // object are ignored.
        if (t && t->is_string()) {
            label = t->get<std::string>();
        } else if (t && t->is_object() && t->contains("label") && (*t)["label"].is_string()) {
            label = (*t)["label"].get<std::string>();
        } else {
            return std::unexpected(invalid_member("target"));
        }
        auto& app = *c.app.core();
        // A label that matches no window sends nothing and still answers null.
        if (auto w = app.find_window(label)) app.emit_text_to(*w, *e, payload_text(c, body));
        return Json(nullptr);
    });
    return g;
}

}  // namespace vn::shell::detail
