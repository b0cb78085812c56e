#pragma once
// Answering a page call: the body's value or error text, and one catch-all so an unexpected throw
// becomes an error answer instead of a crash.
#include <exception>
#include <expected>
#include <string>
#include <utility>

#include "src/main/args.hpp"
#include "platform/shell/shell.hpp"

namespace vn::app {

inline ArgReader reader_for(const shell::Invoke& call) {
    return ArgReader(call.command, call.args, call.raw.has_value());
}

inline void reject(shell::Resolver& resolver, std::string text) {
    resolver.reject(shell::Json(std::move(text)));
}

// `body` gives std::expected<shell::Json, std::string>.
template <class Body>
void answer_with(shell::Resolver& resolver, Body&& body) {
    try {
        auto result = std::forward<Body>(body)();
        if (result) {
            resolver.resolve(*std::move(result));
        } else {
            reject(resolver, std::move(result).error());
        }
    } catch (const std::exception& e) {
        reject(resolver, e.what());
    } catch (...) {
        reject(resolver, "unexpected failure");
    }
}

// For bodies that answer null on success.
inline std::expected<shell::Json, std::string> null_or(std::expected<void, std::string> r) {
    if (!r) return std::unexpected(std::move(r).error());
    return shell::Json(nullptr);
}

}  // namespace vn::app
