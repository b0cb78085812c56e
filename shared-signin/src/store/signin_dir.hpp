#pragma once
// Where the sign-in files live, and the switch that turns the shared sign-in off. Both read
// the environment anew at every call.
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace vn::signin {

// VELUNOR_SIGNIN_DIR when set and not empty (verbatim); otherwise XDG_RUNTIME_DIR (or the
// temporary folder) joined with "velunor-signin-" and the 8 hex digits of
// signin_dir_hash(HOME). Never fails; creates nothing.
[[nodiscard]] std::filesystem::path signin_dir();

// FNV-1a 64 of the bytes, low 32 bits.
[[nodiscard]] std::uint32_t signin_dir_hash(std::string_view bytes);

// False only when VELUNOR_SHARED_SIGNIN, trimmed of Unicode white space, is exactly "0".
[[nodiscard]] bool shared_signin_enabled();

}  // namespace vn::signin
