// Every command that the access tables admit reaches a handler: one of the program's command table
// or one of the shell's built-in groups. The keys admitted without a handler are named here, and
// the list is held to the truth both ways.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "config/app_context.hpp"
#include "platform/shell/shell.hpp"
#include "src/main/dispatch.hpp"

namespace vn::app {
namespace {

// Admitted, and answered "Command <name> not found", or "plugin tray not found" for the tray group
// (this shell has no tray).
const std::set<std::string, std::less<>> kGrantedWithoutHandler = {
    "tirsel_devtools",
    "tirsel_private_window",
    "tirsel_set_options",
    "plugin:tray|get_by_id",
    "plugin:tray|new",
    "plugin:tray|remove_by_id",
    "plugin:tray|set_icon",
    "plugin:tray|set_icon_as_template",
    "plugin:tray|set_icon_with_as_template",
    "plugin:tray|set_menu",
    "plugin:tray|set_show_menu_on_left_click",
    "plugin:tray|set_temp_dir_path",
    "plugin:tray|set_title",
    "plugin:tray|set_tooltip",
    "plugin:tray|set_visible",
};

TEST(CommandTable, EveryGrantedKeyHasAHandlerUnlessNamedAsWithout) {
    auto ctx = config::build_app_context(config::embedded_assets());
    ASSERT_TRUE(ctx) << ctx.error();
    const auto& granted = ctx->access.granted;

    std::set<std::string, std::less<>> handlers;
    for (std::string_view name : command_names()) {
        EXPECT_TRUE(handlers.emplace(name).second) << name << " twice in the command table";
    }
    for (const std::string& key : shell::builtin_command_keys()) {
        EXPECT_TRUE(handlers.insert(key).second) << key << " twice among the handlers";
    }

    for (const auto& [key, grants] : granted) {
        const bool handled = handlers.contains(key);
        const bool named = kGrantedWithoutHandler.contains(key);
        EXPECT_TRUE(handled || named) << key << " is granted but has no handler";
        EXPECT_FALSE(handled && named) << key << " has a handler now; take it off the list";
    }
    for (const std::string& key : kGrantedWithoutHandler) {
        EXPECT_TRUE(granted.contains(key)) << key << " is no longer granted; take it off the list";
    }
    for (const std::string& key : handlers) {
        EXPECT_TRUE(granted.contains(key)) << key << " has a handler but no grant";
    }
}

}  // namespace
}  // namespace vn::app
