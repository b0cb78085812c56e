// Addresses that belong to desktop applications (mailto:, tel:, ...): one goes to the desktop's
// handler only after the user has chosen Open in a dialog over the window that asked. One user
// input earns at most one question, and none is asked while another is on screen; every other
// request is dropped with a log line.
#pragma once

#include <string>
#include <string_view>

#include "platform/shell/detail/cores.hpp"

namespace vn::shell::detail {

// The scheme in lower case, or "" when the text does not start with one.
std::string uri_scheme(std::string_view uri);

// Counts the user's presses of keys and buttons in this web view. The application outlives
// every web view.
void follow_user_input(WebKitWebView* view, AppCore& app);

// Asks over the top-level window holding `asker` whether uri may go to the desktop, when the
// request is the user's (the engine's user gesture, with a key or button pressed in a web view
// since the last question) and no question is on screen; otherwise (and without an application)
// drops it.
void offer_to_desktop(AppCore* app, WebKitWebView* asker, const char* uri, bool user_gesture);

}  // namespace vn::shell::detail
