// How the shell answers the engine's policy questions about a web view's navigations: addresses
// of schemes the engine does not load go to the desktop's handler, and a main resource answered
// with an HTTP error fails its navigation.
#pragma once

#include <string_view>

#include "platform/shell/internal.hpp"

namespace vn::shell::detail {

// Whether the engine loads addresses of this URI's scheme itself (the web's own schemes and the
// shell's); every other scheme belongs to a desktop application. A text without a valid scheme
// counts as the engine's.
bool engine_loads(std::string_view uri);

// The web view's "decide-policy" handler. nav: the window's navigation state, whose outcome
// handler learns of HTTP errors; null for a web view nobody follows (a popup).
gboolean decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                       WebKitPolicyDecisionType type, NativeWebViewCore* nav);

}  // namespace vn::shell::detail
