#pragma once
// The blocking workers of the sign-in page commands. Each builds its own context, does its work
// under the device lock where it writes, logs its outcome, and gives a boolean or a sign-in code.
#include <expected>
#include <filesystem>
#include <string>

#include "src/signin/detail/signin_deps.hpp"

namespace vn::signin_app {

using WorkerResult = std::expected<bool, std::string>;

[[nodiscard]] WorkerResult signin_mint_task(std::filesystem::path dir, std::string access,
                                            const SigninDeps& deps = default_signin_deps());
[[nodiscard]] WorkerResult signin_adopt_task(std::filesystem::path dir, std::string ticket,
                                             const SigninDeps& deps = default_signin_deps());
[[nodiscard]] WorkerResult signin_forget_task(std::filesystem::path dir,
                                              const SigninDeps& deps = default_signin_deps());

}  // namespace vn::signin_app
