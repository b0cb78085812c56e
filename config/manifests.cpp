#include "config/manifests.hpp"

#include <array>

namespace vn::config {
namespace {

std::string hyphenated(std::string_view command) {
    std::string out(command);
    for (char& c : out) {
        if (c == '_') c = '-';
    }
    return out;
}

struct GroupEntry {
    std::string_view key;
    // The default set's members, in its order (allowing permissions, by command name).
    std::vector<std::string_view> defaults;
    // The group's other commands.
    std::vector<std::string_view> others;
};

const std::vector<GroupEntry>& builtin_groups() {
    static const std::vector<GroupEntry> groups = {
        {"core:app",
         {"version", "name", "shell_version", "identifier", "bundle_type", "register_listener",
          "remove_listener", "supports_multiple_windows"},
         {"app_show", "app_hide", "set_app_theme", "default_window_icon", "set_dock_visibility",
          "data_store_ids", "remove_data_store"}},
        {"core:event", {"listen", "unlisten", "emit", "emit_to"}, {}},
        {"core:image", {"new", "from_bytes", "from_path", "rgba", "size"}, {}},
        {"core:menu",
         {"new",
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
          "set_icon"},
         {}},
        {"core:path",
         {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename",
          "is_absolute"},
         {}},
        {"core:resources", {"close"}, {}},
        {"core:tray",
         {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title",
          "set_visible", "set_temp_dir_path", "set_icon_as_template", "set_icon_with_as_template",
          "set_show_menu_on_left_click"},
         {}},
        {"core:webview",
         {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"},
         {"create_webview", "create_webview_window", "webview_close", "reparent",
          "set_webview_size", "set_webview_position", "set_webview_focus", "set_webview_zoom",
          "set_webview_background_color", "set_webview_auto_resize", "webview_show", "webview_hide",
          "clear_all_browsing_data", "print"}},
        {"core:window",
         {"get_all_windows",    "scale_factor",
          "inner_position",     "outer_position",
          "inner_size",         "outer_size",
          "is_fullscreen",      "is_minimized",
          "is_maximized",       "is_focused",
          "is_decorated",       "is_resizable",
          "is_maximizable",     "is_minimizable",
          "is_closable",        "is_visible",
          "is_enabled",         "title",
          "current_monitor",    "primary_monitor",
          "monitor_from_point", "available_monitors",
          "cursor_position",    "theme",
          "is_always_on_top",   "activity_name",
          "scene_identifier",   "internal_toggle_maximize"},
         {"create",
          "close",
          "destroy",
          "show",
          "hide",
          "center",
          "maximize",
          "unmaximize",
          "minimize",
          "unminimize",
          "toggle_maximize",
          "start_dragging",
          "start_resize_dragging",
          "request_user_attention",
          "set_title",
          "set_size",
          "set_min_size",
          "set_max_size",
          "set_size_constraints",
          "set_position",
          "set_fullscreen",
          "set_simple_fullscreen",
          "set_focus",
          "set_focusable",
          "set_resizable",
          "set_maximizable",
          "set_minimizable",
          "set_closable",
          "set_decorations",
          "set_shadow",
          "set_effects",
          "set_always_on_top",
          "set_always_on_bottom",
          "set_visible_on_all_workspaces",
          "set_content_protected",
          "set_skip_taskbar",
          "set_cursor_grab",
          "set_cursor_visible",
          "set_cursor_icon",
          "set_cursor_position",
          "set_ignore_cursor_events",
          "set_icon",
          "set_progress_bar",
          "set_badge_count",
          "set_badge_label",
          "set_overlay_icon",
          "set_title_bar_style",
          "set_theme",
          "set_background_color",
          "set_enabled"}},
    };
    return groups;
}

void add_command(PermissionManifest& m, std::string_view command) {
    std::string allow = allow_permission_id(command);
    std::string deny = deny_permission_id(command);
    m.permissions.emplace(allow, Permission{allow, {std::string(command)}, {}});
    m.permissions.emplace(deny, Permission{deny, {}, {std::string(command)}});
}

PermissionSet default_set(std::vector<std::string> members) {
    return PermissionSet{"default", "", std::move(members)};
}

}  // namespace

std::string allow_permission_id(std::string_view command) { return "allow-" + hyphenated(command); }

std::string deny_permission_id(std::string_view command) { return "deny-" + hyphenated(command); }

const std::vector<std::string_view>& app_command_names() {
    static const std::vector<std::string_view> names = {
        "tirsel_devtools",
        "tirsel_private_window",
        "tirsel_set_options",
        "tts_available",
        "tts_speak",
        "tts_stop",
        "velunor_app_ready",
        "velunor_gate_open",
        "velunor_gate_show",
        "velunor_open_app_window",
        "velunor_open_window",
        "velunor_signin_forget",
        "velunor_signin_forget_here",
        "velunor_signin_mint",
        "velunor_signin_share",
        "velunor_signin_state",
        "velunor_update_begin",
        "velunor_update_chunk",
        "velunor_update_install",
        "velunor_window_ctl",
    };
    return names;
}

ManifestMap build_manifests() {
    ManifestMap map;

    PermissionManifest app;
    for (std::string_view c : app_command_names()) add_command(app, c);
    map.emplace(std::string(kAppManifestKey), std::move(app));

    std::vector<std::string> core_members;
    for (const GroupEntry& g : builtin_groups()) {
        PermissionManifest m;
        std::vector<std::string> members;
        for (std::string_view c : g.defaults) {
            add_command(m, c);
            members.push_back(allow_permission_id(c));
        }
        for (std::string_view c : g.others) add_command(m, c);
        m.default_set = default_set(std::move(members));
        map.emplace(std::string(g.key), std::move(m));
    }

    // The core group's default set names the other groups' default sets, in this order.
    static constexpr std::array<std::string_view, 9> core_order = {
        "core:path",  "core:event",     "core:window", "core:webview", "core:app",
        "core:image", "core:resources", "core:menu",   "core:tray"};
    for (std::string_view g : core_order) core_members.push_back(std::string(g) + ":default");
    PermissionManifest core;
    core.default_set = default_set(std::move(core_members));
    map.emplace("core", std::move(core));
    return map;
}

const PermissionManifest* find_manifest(const ManifestMap& map, std::string_view key) {
    auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
}

const Permission* find_permission(const PermissionManifest& m, std::string_view id) {
    auto it = m.permissions.find(id);
    return it == m.permissions.end() ? nullptr : &it->second;
}

const PermissionSet* find_set(const PermissionManifest& m, std::string_view id) {
    if (id == "default") return m.default_set ? &*m.default_set : nullptr;
    auto it = m.sets.find(id);
    return it == m.sets.end() ? nullptr : &it->second;
}

Reference split_reference(std::string_view reference, std::string_view in_manifest) {
    std::size_t colon = reference.rfind(':');
    if (colon == std::string_view::npos) return {in_manifest, reference};
    return {reference.substr(0, colon), reference.substr(colon + 1)};
}

}  // namespace vn::config
