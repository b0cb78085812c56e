// The "menu" group: granted to pages, and answered that this shell has no menus.
#include "platform/shell/detail/group.hpp"

namespace vn::shell::detail {

// Fills a command table with the same handler under each name of a fixed list. The handler rejects
// the call, so a page that uses one of these commands gets an error answer and nothing else
// happens. A name needs to be in the list to get that answer from this group.
Group menu_group() {
    Group g;
    for (const char* name : {"new",
                             "append",
                             "prepend",
                             "insert",
                             "remove",
                             "remove_at",
                             "items",
                             "get",
                             "popup",
                             "create_default",
                             "set_as_app_menu",
                             "set_as_window_menu",
                             "text",
                             "set_text",
                             "is_enabled",
                             "set_enabled",
                             "set_accelerator",
                             "set_as_windows_menu_for_nsapp",
                             "set_as_help_menu_for_nsapp",
                             "is_checked",
                             "set_checked",
                             "set_icon"}) {
        // The handler captures nothing and ignores both the call's arguments and its second
        // parameter, so the answer is the same however the command is called.
        g[name] = [](Invoke& c, std::string_view) {
            c.resolver.reject(Json("menus are not supported by this shell"));
        };
    }
    return g;
}

}  // namespace vn::shell::detail
