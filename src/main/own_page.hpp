#pragma once
// The own-page test: is this call from the application's own main page? The gates, readiness
// and, handed down by the dispatch, four of the sign-in commands ask it.
#include "platform/shell/shell.hpp"

namespace vn::app {

inline constexpr std::string_view kMainLabel = "main";

// True when the window's label is "main" and its web view now shows an https page on the host
// of the built-in panel address (any port). Any failure on the way gives false. Callable from any
// thread: from a worker the shell carries the address question to the event-loop thread.
[[nodiscard]] bool is_own_main_page(const shell::Window& window);

}  // namespace vn::app
