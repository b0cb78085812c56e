#pragma once
// Sign-out everywhere.
#include <expected>

#include "shared-signin/src/context.hpp"
#include "shared-signin/src/signin_error.hpp"

namespace vn::signin {

// Under the device lock: revokes the stored refresh token at the platform (outcome ignored),
// deletes the entry, advances "signed-out-at". True when a valid record was stored. Fails
// only as busy (lock not had; nothing touched) or no_vault (the store failed).
[[nodiscard]] std::expected<bool, SigninError> forget_everywhere(SigninContext& ctx);

}  // namespace vn::signin
