#pragma once
#include <string_view>

namespace vn::signin_app {

// One sign-in log line on standard error: "[velunor-signin] " + message + "\n", written in one
// piece so that lines of concurrent threads do not interleave. Never pass a token or ticket.
void signin_log(std::string_view message);

}  // namespace vn::signin_app
