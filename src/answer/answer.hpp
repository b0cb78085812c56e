#pragma once
// How every page command of the program, the sign-in commands included, answers its call: the
// body's value resolves it, the body's error text rejects it, and a throw rejects it with a fixed
// text. An exception's own text never reaches the page: it may quote what the call carried or
// describe the program's insides.
#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "platform/shell/shell.hpp"

namespace vn::answer {

// What a call is rejected with when its body throws, unless the command names another text.
inline constexpr std::string_view kUnexpectedFailure = "unexpected failure";

// A body's outcome: the value that resolves the call, or the text that rejects it.
using Answer = std::expected<shell::Json, std::string>;

// `Resolver` is shell::Resolver, or anything else with its resolve and reject.
template <class Resolver>
void reject(Resolver& resolver, std::string_view text) {
    resolver.reject(shell::Json(std::string(text)));
}

// Runs `body`; when it throws, `fail` is given `on_throw` in its place.
template <class Body, class Fail>
void guard(Body&& body, Fail&& fail, std::string_view on_throw = kUnexpectedFailure) {
    try {
        std::forward<Body>(body)();
    } catch (...) {
        std::forward<Fail>(fail)(on_throw);
    }
}

// Answers the call with what `body` gives (an Answer).
template <class Resolver, class Body>
void answer_with(Resolver& resolver, Body&& body, std::string_view on_throw = kUnexpectedFailure) {
    guard(
        [&] {
            Answer result = std::forward<Body>(body)();
            if (result) {
                resolver.resolve(*std::move(result));
            } else {
                reject(resolver, result.error());
            }
        },
        [&](std::string_view text) { reject(resolver, text); }, on_throw);
}

// For bodies that answer null on success.
inline Answer null_or(std::expected<void, std::string> r) {
    if (!r) return std::unexpected(std::move(r).error());
    return shell::Json(nullptr);
}

}  // namespace vn::answer
