// The road of one page call over the ipc scheme, decided without GTK: what the request says
// (method, path, headers, body) and what the shell knows (its invoke key, the caller's window, the
// access check, the built-in groups) give a preflight, a refusal, a built-in group call or a
// program command.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/shell/detail/group.hpp"
#include "platform/shell/shell.hpp"

namespace vn::shell::detail {

// The request header that carries the per-run invoke key.
inline constexpr std::string_view kKeyHeader = "x-shell-invoke-key";

// A call's body, read only once the call is admitted, in the one form its content type asks for.
class CallBody {
  public:
    virtual ~CallBody() = default;
    virtual std::string_view text() = 0;  // valid until the call has run
    virtual std::vector<std::uint8_t> bytes() = 0;
};

struct CallRequest {
    std::string_view method;
    std::string_view path;  // as requested: percent-encoded, with its leading "/"
    std::vector<std::pair<std::string, std::string>> headers;  // as sent, in order
    // The label of the calling web view's window; none for any other web view (a popup).
    std::optional<std::string> window_label;
    CallBody* body = nullptr;
};

struct RouteContext {
    std::string_view invoke_key;
    const decltype(Context::check_access)& check_access;
    const std::map<std::string, Group, std::less<>>& groups;
};

namespace route {
struct Preflight {};  // answered 204 with the CORS headers
struct Dropped {};    // a wrong or missing invoke key: 403, nothing runs
struct Refused {      // answered 400 with this JSON text
    std::string text;
};
struct GroupCall {
    const GroupCommand* run;
};
struct ProgramCall {};  // for the program's invoke handler
}  // namespace route

struct Route {
    std::string origin;   // the Origin header ("null" without one); the answer's allowed origin
    std::string command;  // the decoded path without its "/"
    Json args;            // the JSON arguments of an admitted call ...
    std::optional<std::vector<std::uint8_t>> raw;  // ... or its raw bytes
    std::string_view body;  // the JSON text the arguments came from ("{}" for an empty body)
    std::variant<route::Preflight, route::Dropped, route::Refused, route::GroupCall,
                 route::ProgramCall>
        kind;
};

[[nodiscard]] Route route_call(const CallRequest& request, const RouteContext& ctx);

}  // namespace vn::shell::detail
