// Windows that pages ask for (a link with target=_blank, window.open): plain top-level windows
// on the session of the page that asked, with the engine's opener relationship. A popup carries
// no label, so no command is ever admitted from it. It has the page API, and none of the windows'
// own initialization scripts (the web process extension knows it is no window of the shell).
#pragma once

#include "platform/shell/detail/cores.hpp"

namespace vn::shell::detail {

// The web view's "create" handler: a new web view related to the opener, put into its own
// window once the engine says it is ready to show.
GtkWidget* create_popup(WebKitWebView* opener, AppCore& app);

// Destroys every popup (at the end of the run).
void close_popups(AppCore& app);

}  // namespace vn::shell::detail
