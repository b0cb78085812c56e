/*
 * Checks the built-in permission manifests, a sorted map from a manifest key to its permissions
 * and an optional default set. The tests build the map with build_manifests and look into it with
 * the find functions, which give a null pointer when nothing matches. A written reference such as
 * "core:resources:default" first goes through split_reference, whose two halves then feed
 * find_manifest and find_set or find_permission. The first two tests cover the whole map by count
 * and naming rule; the others sample order, content and lookups.
 */
#include "config/manifests.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace vn::config {
namespace {

TEST(Manifests, MapHoldsElevenManifestsInByteOrderWithTheirCounts) {
    ManifestMap map = build_manifests();
    struct Row {
        std::string_view key;
        std::size_t permissions;
        // Empty means the manifest has no default set at all, which differs from having one with
        // no members.
        std::optional<std::size_t> default_members;
    };
    // Listed in byte order of the keys: "_" (0x5f) sorts before "c" (0x63), and "core" before
    // "core:app" because it is a prefix. The loop walks rows and map side by side, so a new
    // manifest needs its row at the sorted position.
    const Row rows[] = {
        {"__app-acl__", 40, std::nullopt},
        {"core", 0, 9},
        {"core:app", 30, 8},
        {"core:event", 8, 4},
        {"core:image", 10, 5},
        {"core:menu", 44, 22},
        {"core:path", 16, 8},
        {"core:resources", 2, 1},
        {"core:tray", 24, 12},
        {"core:webview", 36, 4},
        {"core:window", 156, 28},
    };
    // Must stop the test on a mismatch, since the loop indexes rows once for each map entry.
    ASSERT_EQ(map.size(), std::size(rows));
    std::size_t total = 0, i = 0;
    for (const auto& [key, manifest] : map) {
        SCOPED_TRACE(key);
        EXPECT_EQ(key, rows[i].key);
        EXPECT_EQ(manifest.permissions.size(), rows[i].permissions);
        // Asserted so that the dereference of default_members below is only reached when both
        // sides have a value.
        ASSERT_EQ(manifest.default_set.has_value(), rows[i].default_members.has_value());
        if (manifest.default_set) {
            EXPECT_EQ(manifest.default_set->identifier, "default");
            EXPECT_EQ(manifest.default_set->description, "");
            EXPECT_EQ(manifest.default_set->permissions.size(), *rows[i].default_members);
        }
        EXPECT_TRUE(manifest.sets.empty());
        total += manifest.permissions.size();
        ++i;
    }
    // The sum of the permissions column: 40 + 0 + 30 + 8 + 10 + 44 + 16 + 2 + 24 + 36 + 156.
    EXPECT_EQ(total, 366u);
}

TEST(Manifests, EveryPermissionNamesOneCommandByTheIdentifierRule) {
    // The loop itself keeps the returned temporary map alive until it ends, so the references into
    // it stay valid.
    for (const auto& [key, manifest] : build_manifests()) {
        std::size_t allows = 0;
        for (const auto& [id, p] : manifest.permissions) {
            SCOPED_TRACE(key + " " + id);
            EXPECT_EQ(id, p.identifier);
            bool allow = id.starts_with("allow-");
            ASSERT_TRUE(allow || id.starts_with("deny-"));
            // The prefix decides which list must hold the command; the opposite list has to be
            // empty, so one permission never both allows and denies.
            const auto& named = allow ? p.commands_allowed : p.commands_denied;
            const auto& other = allow ? p.commands_denied : p.commands_allowed;
            ASSERT_EQ(named.size(), 1u);
            EXPECT_TRUE(other.empty());
            // Works backwards from the command to the identifier: "velunor_window_ctl" must give
            // "allow-velunor-window-ctl", with underscores turned into hyphens.
            EXPECT_EQ(id, allow ? allow_permission_id(named[0]) : deny_permission_id(named[0]));
            // Looks for the counterpart, so that every command that can be allowed can also be
            // denied, and the reverse.
            EXPECT_NE(manifest.permissions.find(allow ? deny_permission_id(named[0])
                                                      : allow_permission_id(named[0])),
                      manifest.permissions.end());
            allows += allow;
        }
        // With each permission paired, exactly half are allowing ones. A manifest without
        // permissions passes as 0 = 0.
        EXPECT_EQ(allows * 2, manifest.permissions.size()) << key;
    }
}

TEST(Manifests, AppManifestOrderAndContent) {
    ManifestMap map = build_manifests();
    const PermissionManifest* app = find_manifest(map, "__app-acl__");
    ASSERT_NE(app, nullptr);
    EXPECT_FALSE(app->default_set);
    EXPECT_EQ(app->permissions.begin()->first, "allow-tirsel-devtools");
    EXPECT_EQ(app->permissions.rbegin()->first, "deny-velunor-window-ctl");

    // Hyphenated names sort "forget" before "forget-here"; every allow before every deny.
    std::vector<std::string> ids;
    // Copied into a vector because map iterators cannot be indexed, and the checks below are about
    // positions.
    for (const auto& [id, p] : app->permissions) ids.push_back(id);
    auto forget = std::find(ids.begin(), ids.end(), "allow-velunor-signin-forget");
    ASSERT_NE(forget, ids.end());
    EXPECT_EQ(*(forget + 1), "allow-velunor-signin-forget-here");
    // 40 permissions make 20 allowing ones at positions 0 to 19 and 20 denying ones from 20 on, so
    // the boundary lies between these two lines.
    EXPECT_EQ(ids[19], "allow-velunor-window-ctl");
    EXPECT_EQ(ids[20], "deny-tirsel-devtools");

    const Permission* allow = find_permission(*app, "allow-velunor-window-ctl");
    ASSERT_NE(allow, nullptr);
    EXPECT_EQ(allow->commands_allowed, std::vector<std::string>{"velunor_window_ctl"});
    EXPECT_TRUE(allow->commands_denied.empty());
    const Permission* deny = find_permission(*app, "deny-velunor-window-ctl");
    ASSERT_NE(deny, nullptr);
    EXPECT_EQ(deny->commands_denied, std::vector<std::string>{"velunor_window_ctl"});
    EXPECT_TRUE(deny->commands_allowed.empty());

    const Permission* here = find_permission(*app, "allow-velunor-signin-forget-here");
    ASSERT_NE(here, nullptr);
    EXPECT_EQ(here->commands_allowed, std::vector<std::string>{"velunor_signin_forget_here"});

    for (auto id :
         {"allow-tirsel-devtools", "allow-tirsel-private-window", "allow-tirsel-set-options"}) {
        EXPECT_NE(find_permission(*app, id), nullptr) << id;
    }
}

TEST(Manifests, DefaultSetsKeepTheirListedOrder) {
    ManifestMap map = build_manifests();
    const PermissionManifest* core = find_manifest(map, "core");
    ASSERT_NE(core, nullptr);
    EXPECT_TRUE(core->permissions.empty());
    // Vector equality includes order, and this order is not alphabetical: path comes first. The
    // members are references to the default sets of other manifests, not permission identifiers.
    EXPECT_EQ(core->default_set->permissions,
              (std::vector<std::string>{
                  "core:path:default", "core:event:default", "core:window:default",
                  "core:webview:default", "core:app:default", "core:image:default",
                  "core:resources:default", "core:menu:default", "core:tray:default"}));
    const auto& app = find_manifest(map, "core:app")->default_set->permissions;
    ASSERT_EQ(app.size(), 8u);
    EXPECT_EQ(app[0], "allow-version");
    EXPECT_EQ(app[1], "allow-name");
    EXPECT_EQ(app[3], "allow-identifier");
    EXPECT_EQ(app[7], "allow-supports-multiple-windows");
    const auto& event = find_manifest(map, "core:event")->default_set->permissions;
    EXPECT_EQ(event, (std::vector<std::string>{"allow-listen", "allow-unlisten", "allow-emit",
                                               "allow-emit-to"}));
    const auto& window = find_manifest(map, "core:window")->default_set->permissions;
    EXPECT_EQ(window.front(), "allow-get-all-windows");
    EXPECT_EQ(window.back(), "allow-internal-toggle-maximize");
    // Every default-set member is an allowing permission of its own manifest.
    for (const auto& [key, m] : map) {
        // "core" is left out because its members, such as "core:path:default", name other
        // manifests and would not be found among its own permissions.
        if (!m.default_set || key == "core") continue;
        for (const auto& member : m.default_set->permissions) {
            EXPECT_TRUE(member.starts_with("allow-")) << key << " " << member;
            EXPECT_NE(find_permission(m, member), nullptr) << key << " " << member;
        }
    }
}

TEST(Manifests, ReferencesSplitAtTheLastColon) {
    ManifestMap map = build_manifests();
    // Splitting at the first colon would give "core" and the wrong manifest. The second argument
    // plays no part here, since the reference names its manifest itself.
    Reference r = split_reference("core:resources:default", "__app-acl__");
    EXPECT_EQ(r.manifest, "core:resources");
    EXPECT_EQ(r.name, "default");
    const PermissionManifest* m = find_manifest(map, r.manifest);
    ASSERT_NE(m, nullptr);
    // The sets collection is empty in every built-in manifest, so the name "default" has to be
    // answered from default_set.
    const PermissionSet* set = find_set(*m, r.name);
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->permissions, std::vector<std::string>{"allow-close"});
    EXPECT_EQ(find_permission(*m, "allow-close")->commands_allowed,
              std::vector<std::string>{"close"});

    // Without a colon the whole text is the name, and the manifest is the one passed as the second
    // argument.
    Reference bare = split_reference("allow-version", "core:app");
    EXPECT_EQ(bare.manifest, "core:app");
    EXPECT_EQ(bare.name, "allow-version");

    EXPECT_EQ(find_manifest(map, "core:dialog"), nullptr);
    // Keys are compared exactly, so letter case matters.
    EXPECT_EQ(find_manifest(map, "Core"), nullptr);
    EXPECT_EQ(find_manifest(map, ""), nullptr);
    // The application manifest has no default set, so even the name "default" finds nothing there.
    EXPECT_EQ(find_set(*find_manifest(map, "__app-acl__"), "default"), nullptr);
}

}  // namespace
}  // namespace vn::config
