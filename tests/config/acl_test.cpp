/*
 * Tests how capabilities and manifests resolve into tables of granted and denied commands, and how
 * a call is then judged by key, window label and page origin. Tests of the finished table share
 * one access control built from the embedded assets; those that change a capability or manifest
 * work on their own copies. The order of the four grants per key is checked by one test and relied
 * on by the call table, which names grants by index.
 */
#include "config/acl.hpp"

#include <gtest/gtest.h>

#include <set>

#include "config/app_context.hpp"
#include "config/settings.hpp"

namespace vn::config {
namespace {

// Built on first use and kept for the whole run, so grant pointers taken from it stay valid. A
// build error is thrown with its text; the static is then still uninitialised, and the next call
// tries again.
const AccessControl& access() {
    static const AppContext ctx = [] {
        auto c = build_app_context(embedded_assets());
        if (!c) throw std::runtime_error(c.error());
        return std::move(*c);
    }();
    return ctx.access;
}

// The vector is taken by value and rewritten in place: group "event" with "emit" gives
// "plugin:event|emit", the form in which built-in commands appear as keys.
std::vector<std::string> keys_of(std::string_view group, std::vector<std::string> commands) {
    for (auto& c : commands) c = "plugin:" + std::string(group) + "|" + c;
    return commands;
}

TEST(GrantedTable, HoldsExactlyTheResolvedKeysAndNoDeniedOnes) {
    // A set, so that the names come out sorted and a repeated one counts once. These first names
    // are commands without a group prefix.
    std::set<std::string> expected = {"tirsel_devtools",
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
                                      "velunor_window_ctl"};
    const std::vector<std::vector<std::string>> groups = {
        keys_of("app", {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
                        "supports_multiple_windows", "version", "shell_version"}),
        keys_of("event", {"emit", "emit_to", "listen", "unlisten"}),
        keys_of("image", {"from_bytes", "from_path", "new", "rgba", "size"}),
        keys_of("menu", {"append",
                         "create_default",
                         "get",
                         "insert",
                         "is_checked",
                         "is_enabled",
                         "items",
                         "new",
                         "popup",
                         "prepend",
                         "remove",
                         "remove_at",
                         "set_accelerator",
                         "set_as_app_menu",
                         "set_as_help_menu_for_nsapp",
                         "set_as_window_menu",
                         "set_as_windows_menu_for_nsapp",
                         "set_checked",
                         "set_enabled",
                         "set_icon",
                         "set_text",
                         "text"}),
        keys_of("path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize",
                         "resolve", "resolve_directory"}),
        keys_of("resources", {"close"}),
        keys_of("tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
                         "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click",
                         "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}),
        keys_of("webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position",
                            "webview_size"}),
        keys_of("window", {"activity_name",
                           "available_monitors",
                           "current_monitor",
                           "cursor_position",
                           "get_all_windows",
                           "inner_position",
                           "inner_size",
                           "internal_toggle_maximize",
                           "is_always_on_top",
                           "is_closable",
                           "is_decorated",
                           "is_enabled",
                           "is_focused",
                           "is_fullscreen",
                           "is_maximizable",
                           "is_maximized",
                           "is_minimizable",
                           "is_minimized",
                           "is_resizable",
                           "is_visible",
                           "monitor_from_point",
                           "outer_position",
                           "outer_size",
                           "primary_monitor",
                           "scale_factor",
                           "scene_identifier",
                           "theme",
                           "title"}),
    };
    for (const auto& g : groups) expected.insert(g.begin(), g.end());
    // 20 unprefixed commands plus 92 built-in ones (8 app, 4 event, 5 image, 22 menu, 8 path, 1
    // resources, 12 tray, 4 webview, 28 window). A name typed twice above would vanish in the set
    // and show up here as a smaller count, before the real table is compared.
    ASSERT_EQ(expected.size(), 112u);

    std::vector<std::string> actual;
    for (const auto& [key, grants] : access().granted) actual.push_back(key);
    // Compared as sequences, so the table must also iterate in sorted key order; an extra, missing
    // or misplaced key fails.
    EXPECT_EQ(actual, std::vector<std::string>(expected.begin(), expected.end()));
    // Nothing is denied and no scopes are attached, so refusals from this table come from the key,
    // the window or the origin.
    EXPECT_TRUE(access().denied.empty());
    EXPECT_TRUE(access().has_app_manifest);
    EXPECT_TRUE(access().command_scopes.empty());
    EXPECT_TRUE(access().global_scopes.empty());
}

TEST(GrantedTable, EveryKeyHasFourGrantsInCapabilityOrder) {
    const std::vector<std::string> windows = {"main", "velunor-korrin-*", "private-*"};
    const std::string remotes[] = {"https://app.velunor.io", "https://www.velunor.io",
                                   "https://*.velunor.io"};
    for (const auto& [key, grants] : access().granted) {
        SCOPED_TRACE(key);
        // Fatal, because the lines below index up to grants[3].
        ASSERT_EQ(grants.size(), 4u);
        EXPECT_TRUE(grants[0].origin.is_local());
        for (int i = 0; i < 3; ++i) {
            // Grant 0 is the local one, so remote i sits at i + 1: the "www" entry, remotes[1], is
            // expected in grants[2]. A local grant stops the test before its pattern is
            // dereferenced.
            ASSERT_FALSE(grants[i + 1].origin.is_local());
            EXPECT_EQ(grants[i + 1].origin.pattern->text(), remotes[i]);
        }
        for (const auto& g : grants) {
            std::vector<std::string> texts;
            for (const auto& glob : g.window_globs) texts.push_back(glob.text());
            EXPECT_EQ(texts, windows);
            // With no web-view glob the window label alone decides, which a later test depends on.
            EXPECT_TRUE(g.webview_globs.empty());
            EXPECT_FALSE(g.scope);
        }
    }
    // Grants are each key's own, not shared.
    EXPECT_NE(&access().granted.at("tts_stop")[1], &access().granted.at("tts_speak")[1]);
}

TEST(Resolution, FollowsTheCapabilityAndReportsWhatDoesNotResolve) {
    ManifestMap manifests = build_manifests();
    Capability cap = panel_access();
    EXPECT_EQ(cap.identifier, "panel-access");

    // Granting a denying permission fills the denied table instead.
    cap.permissions = {"deny-tts-stop", "core:resources:default"};
    // Each entry lands in one table: "deny-tts-stop" yields the denied key "tts_stop", and the
    // default set of core:resources yields the single granted key "plugin:resources|close".
    auto t = resolve_capability(cap, manifests);
    ASSERT_TRUE(t) << t.error();
    EXPECT_EQ(t->granted.size(), 1u);
    EXPECT_TRUE(t->granted.contains("plugin:resources|close"));
    ASSERT_EQ(t->denied.size(), 1u);
    EXPECT_TRUE(t->denied.contains("tts_stop"));

    // Each name stands alone in the list, so it must cause the error by itself; an unknown
    // permission is not skipped. The error must also carry text.
    for (auto bad : {"allow-no-such-command", "core:dialog:default", "core:window:allow-fly"}) {
        cap.permissions = {bad};
        auto r = resolve_capability(cap, manifests);
        ASSERT_FALSE(r) << bad;
        EXPECT_FALSE(r.error().empty());
    }

    // A fresh capability for each case leaves one field wrong at a time; a leftover bad permission
    // would make the later checks pass for the wrong reason.
    cap = panel_access();
    // The bracket is never closed; a bad glob is an error at resolution, not a window that
    // silently never matches.
    cap.windows = {"[main"};
    EXPECT_FALSE(resolve_capability(cap, manifests));
    cap = panel_access();
    cap.remote_origins = {"https://:name.velunor.io"};
    EXPECT_FALSE(resolve_capability(cap, manifests));

    // A set that reaches itself is an error, not a hang.
    manifests["core:event"].default_set->permissions.push_back("core:default");
    // The manifests stay altered from here on, so cases that need intact ones belong above.
    cap = panel_access();
    EXPECT_FALSE(resolve_capability(cap, manifests));
}

// One row of the call table. Indices follow the order checked above: 0 is the local grant, 1 the
// app host, 2 the www host, 3 the wildcard host.
struct Call {
    const char* name;
    std::string_view key;
    std::string_view window;
    std::string_view origin;
    std::vector<int> grants;  // indices of the applicable grants; empty: refused
    // Rows that admit leave this out. A refusing row must set it, since an error never equals an
    // empty optional.
    std::optional<AccessRefusal> refusal = std::nullopt;
};

TEST(CheckCommandAccess, AdmitsAndRefusesByKeyWindowAndOrigin) {
    // The rows keep views, so this string has to outlive the loop over them.
    const std::string panel(PANEL_ADDRESS);
    // An origin can match several grants: the app host fits its own pattern and the wildcard,
    // hence {1, 3}, while a host two levels down fits the wildcard alone, {3}. The bare domain
    // fits none. Scheme and port count; path, query and fragment do not. Host case is ignored, but
    // case matters in window labels and keys. A window star may match nothing, so "private-" is
    // admitted and "private" is not. Text that is no absolute address gives bad_origin, whereas
    // the file address parses and merely finds no grant.
    const Call calls[] = {
        {"panel origin in main", "velunor_window_ctl", "main", "https://app.velunor.io", {1, 3}},
        {"panel address in main", "velunor_window_ctl", "main", panel, {1, 3}},
        {"site origin", "tts_speak", "main", "https://www.velunor.io", {2, 3}},
        {"two levels below the domain", "tts_speak", "main", "https://a.b.velunor.io", {3}},
        {"explicit default port", "tts_speak", "main", "https://app.velunor.io:443", {1, 3}},
        {"upper-case host", "tts_speak", "main", "https://APP.Velunor.IO", {1, 3}},
        {"any path query fragment",
         "tts_speak",
         "main",
         "https://x.velunor.io/a/b/../c?q=1&r#frag",
         {3}},
        {"bare domain", "tts_speak", "main", "https://velunor.io", {}, AccessRefusal::no_grant},
        {"http", "tts_speak", "main", "http://app.velunor.io", {}, AccessRefusal::no_grant},
        {"port 8443",
         "tts_speak",
         "main",
         "https://app.velunor.io:8443",
         {},
         AccessRefusal::no_grant},
        {"look-alike host",
         "tts_speak",
         "main",
         "https://app.velunor.io.evil.example",
         {},
         AccessRefusal::no_grant},
        {"domain inside another label",
         "tts_speak",
         "main",
         "https://evilvelunor.io",
         {},
         AccessRefusal::no_grant},
        {"trailing dot",
         "tts_speak",
         "main",
         "https://app.velunor.io.",
         {},
         AccessRefusal::no_grant},
        {"wss", "tts_speak", "main", "wss://app.velunor.io", {}, AccessRefusal::no_grant},
        {"local page in main", "velunor_window_ctl", "main", "app://localhost", {0}},
        {"local page address", "velunor_window_ctl", "main", "app://localhost/index.html", {0}},
        {"ipc scheme", "tts_stop", "main", "ipc://localhost", {0}},
        {"local page in velunor-game",
         "velunor_window_ctl",
         "velunor-game",
         "app://localhost",
         {},
         AccessRefusal::no_grant},
        {"panel in velunor-game",
         "velunor_window_ctl",
         "velunor-game",
         "https://app.velunor.io",
         {},
         AccessRefusal::no_grant},
        {"built-in in velunor-game",
         "plugin:window|title",
         "velunor-game",
         "https://app.velunor.io",
         {},
         AccessRefusal::no_grant},
        {"built-in in main", "plugin:window|title", "main", "https://app.velunor.io", {1, 3}},
        {"private-", "tts_stop", "private-", "https://app.velunor.io", {1, 3}},
        {"private-x", "tts_stop", "private-x", "app://localhost", {0}},
        {"velunor-korrin-", "tts_stop", "velunor-korrin-", "https://app.velunor.io", {1, 3}},
        {"velunor-korrin-7", "tts_stop", "velunor-korrin-7", "https://app.velunor.io", {1, 3}},
        {"Main", "tts_stop", "Main", "https://app.velunor.io", {}, AccessRefusal::no_grant},
        {"private", "tts_stop", "private", "https://app.velunor.io", {}, AccessRefusal::no_grant},
        {"Private-x",
         "tts_stop",
         "Private-x",
         "https://app.velunor.io",
         {},
         AccessRefusal::no_grant},
        {"velunor-korrin",
         "tts_stop",
         "velunor-korrin",
         "https://app.velunor.io",
         {},
         AccessRefusal::no_grant},
        {"main with suffix",
         "tts_stop",
         "mainx",
         "https://app.velunor.io",
         {},
         AccessRefusal::no_grant},
        {"empty label", "tts_stop", "", "https://app.velunor.io", {}, AccessRefusal::no_grant},
        {"key in capitals",
         "TTS_STOP",
         "main",
         "https://app.velunor.io",
         {},
         AccessRefusal::unknown_key},
        {"key with trailing blank",
         "tts_stop ",
         "main",
         "https://app.velunor.io",
         {},
         AccessRefusal::unknown_key},
        {"built-in not granted",
         "plugin:window|close",
         "main",
         "https://app.velunor.io",
         {},
         AccessRefusal::unknown_key},
        {"misspelt own command",
         "velunor_windowctl",
         "main",
         "app://localhost",
         {},
         AccessRefusal::unknown_key},
        {"granted without a body", "tirsel_set_options", "main", "https://app.velunor.io", {1, 3}},
        {"tray is granted", "plugin:tray|new", "main", "https://app.velunor.io", {1, 3}},
        {"null origin", "tts_stop", "main", "null", {}, AccessRefusal::bad_origin},
        {"empty origin", "tts_stop", "main", "", {}, AccessRefusal::bad_origin},
        {"relative origin", "tts_stop", "main", "/index.html", {}, AccessRefusal::bad_origin},
        {"other local-looking scheme",
         "tts_stop",
         "main",
         "file:///index.html",
         {},
         AccessRefusal::no_grant},
    };
    for (const Call& c : calls) {
        SCOPED_TRACE(c.name);
        auto r = access().check_command_access(c.key, c.window, c.window, c.origin);
        if (c.grants.empty()) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error(), c.refusal);
            // An empty list marks a refusal. Going on would dereference the end iterator for an
            // unknown key in the lookup below.
            continue;
        }
        ASSERT_TRUE(r) << static_cast<int>(r.error());
        const auto& grants = access().granted.find(c.key)->second;
        std::vector<int> got;
        // The result points into the table's own vector, so the distance from its start is the
        // grant's index: a pointer to data() + 3 gives 3. Pointers to copies would make the
        // subtraction undefined.
        for (const AccessGrant* g : *r) got.push_back(static_cast<int>(g - grants.data()));
        EXPECT_EQ(got, c.grants);
    }
}

TEST(CheckCommandAccess, WebviewLabelDoesNotStandInForTheWindow) {
    // No grant names a web-view glob, so only the window's label decides.
    EXPECT_FALSE(access().check_command_access("tts_stop", "velunor-game", "main",
                                               "https://app.velunor.io"));
    // The labels of the call above, swapped: window "main" admits although the web view is
    // "velunor-game".
    EXPECT_TRUE(access().check_command_access("tts_stop", "main", "velunor-game",
                                              "https://app.velunor.io"));
}

TEST(CheckCommandAccess, DeniedTableWinsOverGrants) {
    AccessControl ac;
    ac.manifests = build_manifests();
    Capability cap = panel_access();
    // Both permissions name the same command, so "tts_stop" lands in both tables.
    cap.permissions = {"allow-tts-stop", "deny-tts-stop"};
    auto t = resolve_capability(cap, ac.manifests);
    ASSERT_TRUE(t);
    ac.granted = std::move(t->granted);
    ac.denied = std::move(t->denied);
    // Window and origin fit the grant; without the denied entry this call would be admitted.
    auto r = ac.check_command_access("tts_stop", "main", "main", "https://app.velunor.io");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), AccessRefusal::denied);
}

TEST(LocalPage, IsAPageOnOneOfTheShellsOwnSchemes) {
    EXPECT_TRUE(is_local_page("app://localhost/index.html"));
    EXPECT_TRUE(is_local_page("APP://localhost/"));
    EXPECT_TRUE(is_local_page("ipc://localhost"));
    EXPECT_FALSE(is_local_page("https://app.velunor.io/app/tembril"));
    // The scheme decides, not the host: localhost over http is an ordinary page.
    EXPECT_FALSE(is_local_page("http://localhost/index.html"));
    EXPECT_FALSE(is_local_page("https://app.localhost/"));
    // Shares its first letters with the app scheme, so a bare prefix test would wrongly accept it.
    EXPECT_FALSE(is_local_page("application://localhost/"));
    // Text that is no address simply counts as not local; there is no error to handle.
    EXPECT_FALSE(is_local_page("null"));
    EXPECT_FALSE(is_local_page(""));
}

}  // namespace
}  // namespace vn::config
