// Windows that pages ask for (a link with target=_blank, window.open): plain top-level windows
// on the session of the page that asked, with the engine's opener relationship. A popup carries
// no label, so no command is ever admitted from it. The engine hands it the opener's user
// scripts: it has the page API, while the windows' own initialization scripts do nothing in it.
#pragma once

#include <string>
#include <string_view>

#include "platform/shell/detail/cores.hpp"

namespace vn::shell::detail {

// A window's initialization script made to run only in the shell's windows: in a popup, which
// the engine gives the opener's scripts, it does nothing.
std::string window_only_script(const std::string& script);

// The web view's "create" handler: a new web view related to the opener, put into its own
// window once the engine says it is ready to show.
GtkWidget* create_popup(WebKitWebView* opener, AppCore& app);

// Destroys every popup (at the end of the run).
void close_popups(AppCore& app);

}  // namespace vn::shell::detail
