// A window's navigations: each top-level outcome told to the window's handler (a failed load with
// its web error status, an HTTP error answer as a failure), and the engine's policy questions
// answered: addresses of schemes the engine does not load are offered to the desktop's handler
// (hand_off.hpp), and a main resource answered with an HTTP error fails its navigation.
#pragma once

#include <string_view>

#include "platform/shell/detail/cores.hpp"

namespace vn::shell::detail {

// Whether the engine loads addresses of this URI's scheme itself (the web's own schemes and the
// shell's); every other scheme belongs to a desktop application. A text without a valid scheme
// counts as the engine's.
bool engine_loads(std::string_view uri);

// The address of a navigation or new-window request that the engine does not load, or null.
const char* external_address(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);

// The web view's "decide-policy" handler. nav: the window's navigation state, whose outcome
// handler learns of HTTP errors; null for a web view nobody follows (a popup). asker: the web
// view over whose window a question about an external address goes (the deciding one, or the
// opener of a popup that goes); null drops such an address.
gboolean decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                       NativeWebViewCore* nav, AppCore* app, WebKitWebView* asker);

// Connects the window's web view signals that follow its top-level loads (their outcomes, the
// committed address) and its policy questions.
void connect_navigation(WindowCore& core);

}  // namespace vn::shell::detail
