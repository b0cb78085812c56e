// The built-in groups together: their registration, the access keys of their commands, and what
// their commands share.
#include "platform/shell/detail/cores.hpp"
#include "platform/shell/detail/group.hpp"

namespace vn::shell::detail {

// Gives a pointer into `args`, valid only while that value lives unchanged. An absent key, an
// explicit null and arguments that are no object all give nullptr, so callers need a single test.
const Json* member(const Json& args, std::string_view key) {
    if (!args.is_object()) return nullptr;
    auto it = args.find(key);
    return it == args.end() || it->is_null() ? nullptr : &*it;
}

std::string invalid_member(std::string_view key) {
    return "missing or invalid `" + std::string(key) + "`";
}

std::expected<std::string, std::string> text_member(const Json& args, std::string_view key) {
    const Json* v = member(args, key);
    if (!v || !v->is_string()) return std::unexpected(invalid_member(key));
    return v->get<std::string>();
}

// The number must be written as an integer: 7 is accepted, 7.0 and "7" are not.
std::expected<long long, std::string> integer_member(const Json& args, std::string_view key) {
    const Json* v = member(args, key);
    if (!v || !v->is_number_integer()) return std::unexpected(invalid_member(key));
    return v->get<long long>();
}

// Builds the groups afresh on each call; the order here is the one that group_order and the
// command keys follow.
std::vector<std::pair<std::string, Group>> builtin_groups() {
    return {
        {"path", path_group()},       {"event", event_group()}, {"window", window_group()},
        {"webview", webview_group()}, {"app", app_group()},     {"resources", resources_group()},
        {"image", image_group()},     {"menu", menu_group()},
    };
}

// The groups are moved out of a temporary list that lives until the loop ends. Names go to
// group_order as well, which records the order of registration apart from the lookup table.
void register_builtin_groups(AppCore& app) {
    for (auto& [name, group] : builtin_groups()) {
        app.group_order.push_back(name);
        app.groups.emplace(name, std::move(group));
    }
}

}  // namespace vn::shell::detail

namespace vn::shell {

std::vector<std::string> builtin_command_keys() {
    std::vector<std::string> keys;
    for (const auto& [name, group] : detail::builtin_groups()) {
        // The key for "listen" in the "event" group is "plugin:event|listen". Keys come from the
        // same tables that are registered, so a new command gets its key without a second list.
        for (const auto& [command, run] : group) keys.push_back("plugin:" + name + "|" + command);
    }
    return keys;
}

}  // namespace vn::shell
