// The library keeps its own copies of the names it shares; they must equal the program's.
#include "shared-signin/src/detail/names.hpp"

#include "config/settings.hpp"

static_assert(vn::signin::kSigninServiceName == vn::config::SIGNIN_SERVICE_NAME);
static_assert(vn::signin::kPlatformBaseAddress == vn::config::PLATFORM_BASE_ADDRESS);
