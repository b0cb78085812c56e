#pragma once
// The two command-line sign-in flags: which one a command line asks for, and the lines they print.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "src/signin/detail/signin_deps.hpp"

namespace vn::signin_app {

inline constexpr std::string_view kStateFlag = "--velunor-signin-state";
inline constexpr std::string_view kSignoutFlag = "--velunor-signout";

enum class SigninFlag { none, state, signout };

// A word counts only when it is exactly a flag, anywhere (the program's name included); the state
// flag wins over the sign-out flag.
[[nodiscard]] SigninFlag scan_signin_flags(std::span<const std::string> words);

[[nodiscard]] std::string state_line(bool signed_in);
[[nodiscard]] std::string signout_done_line(bool had_record);
[[nodiscard]] std::string signout_failed_line(std::string_view code);

// run_signin_flags with the given HTTP clients and credential entry.
[[nodiscard]] std::optional<int> run_signin_flags_with(std::span<const std::string> args,
                                                       const SigninDeps& deps);

}  // namespace vn::signin_app
