// What the built-in command groups ("plugin:<group>|<command>") are made of, and the argument
// readers they share. No GTK here: building a group touches none; only running its commands does.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/shell/shell.hpp"

namespace vn::shell::detail {

// Runs one admitted call. body: the call's JSON text as the page sent it ("{}" for an empty body,
// empty for raw bytes), valid during the run.
using GroupCommand = std::function<void(Invoke& call, std::string_view body)>;
using Group = std::map<std::string, GroupCommand, std::less<>>;

// A command that answers what `fn` gives, as every call answers (answer_with); `fn` takes the
// call, or the call and its body text.
template <class Fn>
GroupCommand answer(Fn fn) {
    return [fn = std::move(fn)](Invoke& c, std::string_view body) {
        answer_with(c.resolver, [&]() -> Answer {
            if constexpr (std::is_invocable_v<const Fn&, Invoke&, std::string_view>) {
                return fn(c, body);
            } else {
                return fn(c);
            }
        });
    };
}

// The member `key` of an arguments object; absent, null or no object gives nullptr.
const Json* member(const Json& args, std::string_view key);
// A string member; else "missing or invalid `key`".
std::expected<std::string, std::string> text_member(const Json& args, std::string_view key);
// An integer member; else "missing or invalid `key`".
std::expected<long long, std::string> integer_member(const Json& args, std::string_view key);
std::string invalid_member(std::string_view key);  // "missing or invalid `key`"

// The groups, one file each; the path group's commands are in path_group.hpp.
Group path_group();
Group event_group();
Group window_group();
Group webview_group();
Group app_group();
Group resources_group();
Group image_group();
Group menu_group();

// Every built-in group by name, in the order of registration.
std::vector<std::pair<std::string, Group>> builtin_groups();

}  // namespace vn::shell::detail
