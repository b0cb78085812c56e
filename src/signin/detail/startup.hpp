#pragma once
// The start-up hand-off of a shared session to the panel.
#include <string>
#include <string_view>

#include "src/signin/detail/signin_deps.hpp"

namespace vn::signin_app {

// Why a start falls back to the panel's own sign-in.
enum class OwnSigninReason { no_record, refused, offline, busy, no_vault };

[[nodiscard]] std::string_view own_signin_reason_word(OwnSigninReason reason);

// startup_signin with the given HTTP clients and credential entry.
[[nodiscard]] std::string startup_signin_with(const std::string& start_address,
                                              const SigninDeps& deps);

}  // namespace vn::signin_app
