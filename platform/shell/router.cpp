/*
 * Decides what becomes of one page call and returns it as a Route, without running any command.
 * route_call settles a preflight first, then checks the invoke key, the window label, access and
 * the body, and only then looks up a group command. The first check that fails sets the kind and
 * ends the walk, so later fields of the Route stay unset.
 */
#include "platform/shell/detail/router.hpp"

#include <glib.h>

#include <map>

#include "platform/shell/detail/gobj.hpp"
#include "platform/shell/detail/json_reader.hpp"
#include "platform/text/text.hpp"

namespace vn::shell::detail {
namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

bool same_text(std::string_view a, std::string_view b) {
    // Compares the whole length so the time does not tell how much of a key was right.
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// The path without its "/", percent-decoded; "" when it does not decode (a %00, say).
std::string command_of(std::string_view path) {
    // The copy gives the decoder a terminated string, which a string_view does not promise.
    std::string p(path.starts_with('/') ? path.substr(1) : path);
    GCharPtr decoded(g_uri_unescape_string(p.c_str(), nullptr));
    return decoded.str();
}

std::string not_allowed(std::string_view command) {
    return "Command " + std::string(command) + " not allowed by ACL";
}

}  // namespace

Route route_call(const CallRequest& request, const RouteContext& ctx) {
    std::map<std::string, std::string, std::less<>> headers;  // the first of a name counts
    for (const auto& [name, value] : request.headers)
        headers.emplace(text::lower_ascii(name), value);
    // Names must be asked for in lower case, since the map's keys were lowered. Null means the
    // header was not sent.
    const auto header = [&](std::string_view name) -> const std::string* {
        auto it = headers.find(name);
        return it == headers.end() ? nullptr : &it->second;
    };

    Route r;
    r.origin = header("origin") ? *header("origin") : std::string("null");
    if (request.method == "OPTIONS") {
        r.kind = route::Preflight{};
        return r;
    }
    r.command = command_of(request.path);
    const std::string* key = header(kKeyHeader);
    if (!key || !same_text(*key, ctx.invoke_key)) {
        r.kind = route::Dropped{};
        return r;
    }
    // A popup, say: without a label there is nothing to admit it by.
    if (!request.window_label) {
        r.kind = route::Refused{not_allowed(r.command)};
        return r;
    }
    const std::string& label = *request.window_label;
    bool admitted = false;
    try {
        // Without a check_access function nothing is admitted, and a check that throws counts as a
        // refusal.
        admitted = ctx.check_access && ctx.check_access(r.command, label, label, r.origin);
    } catch (...) {
        admitted = false;
    }
    if (!admitted) {
        r.kind = route::Refused{not_allowed(r.command)};
        return r;
    }

    const std::string* type = header("content-type");
    if (type && type->starts_with("application/json")) {
        r.body = request.body ? request.body->text() : std::string_view();
        // An empty body counts as a call without arguments, so the command still gets an object.
        if (r.body.empty()) {
            r.body = "{}";
            r.args = Json::object();
        } else if (auto args = read_json(r.body)) {
            r.args = std::move(*args);
        } else {
            r.kind = route::Refused{"invalid JSON arguments for command " + r.command};
            return r;
        }
    } else {
        r.raw = request.body ? request.body->bytes() : std::vector<std::uint8_t>();
    }

    if (!r.command.starts_with(kPluginPrefix)) {
        r.kind = route::ProgramCall{};
        return r;
    }
    const std::string_view rest = std::string_view(r.command).substr(kPluginPrefix.size());
    const auto bar = rest.find('|');
    // With "plugin:resources|close" the group is "resources" and the name "close". Without a bar,
    // substr(0, npos) takes the whole rest as the group and the name is empty.
    const std::string_view group = rest.substr(0, bar);
    const std::string_view name =
        bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
    auto g = ctx.groups.find(group);
    if (g == ctx.groups.end()) {
        r.kind = route::Refused{"plugin " + std::string(group) + " not found"};
        return r;
    }
    auto c = g->second.find(name);
    if (c == g->second.end()) {
        r.kind = route::Refused{"Command " + std::string(name) + " not found"};
        return r;
    }
    // The pointer leads into ctx.groups, so the Route must be used while that entry still exists.
    r.kind = route::GroupCall{&c->second};
    return r;
}

}  // namespace vn::shell::detail
