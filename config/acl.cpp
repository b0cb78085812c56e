#include "config/acl.hpp"

#include <algorithm>
#include <set>

#include "config/settings.hpp"

namespace vn::config {
namespace {

constexpr std::string_view kBuiltinPrefix = "core:";

// The command key of a command in a manifest: the program's own commands by bare name, a
// built-in group's as "plugin:<group>|<command>".
std::string command_key(std::string_view manifest, std::string_view command) {
    if (manifest == kAppManifestKey) return std::string(command);
    std::string_view group = manifest;
    if (group.starts_with(kBuiltinPrefix)) group.remove_prefix(kBuiltinPrefix.size());
    std::string key = "plugin:";
    key.append(group).append("|").append(command);
    return key;
}

struct Resolver {
    const ManifestMap& manifests;
    std::set<std::string, std::less<>> allowed;
    std::set<std::string, std::less<>> denied;
    std::vector<std::string> stack;  // sets being expanded, to stop on a cycle

    std::expected<void, std::string> resolve(std::string_view reference,
                                             std::string_view in_manifest) {
        Reference ref = split_reference(reference, in_manifest);
        const PermissionManifest* m = find_manifest(manifests, ref.manifest);
        if (!m) return std::unexpected("no manifest \"" + std::string(ref.manifest) + "\"");
        if (const Permission* p = find_permission(*m, ref.name)) {
            for (const auto& c : p->commands_allowed) allowed.insert(command_key(ref.manifest, c));
            for (const auto& c : p->commands_denied) denied.insert(command_key(ref.manifest, c));
            return {};
        }
        const PermissionSet* set = find_set(*m, ref.name);
        if (!set) {
            return std::unexpected("no permission \"" + std::string(ref.name) + "\" in \"" +
                                   std::string(ref.manifest) + "\"");
        }
        std::string id = std::string(ref.manifest) + ":" + std::string(ref.name);
        if (std::find(stack.begin(), stack.end(), id) != stack.end()) {
            return std::unexpected("permission set \"" + id + "\" contains itself");
        }
        stack.push_back(id);
        for (const std::string& member : set->permissions) {
            if (auto ok = resolve(member, ref.manifest); !ok) return ok;
        }
        stack.pop_back();
        return {};
    }
};

std::expected<std::vector<AccessGrant>, std::string> make_grants(const Capability& cap) {
    std::vector<Glob> windows, webviews;
    for (auto text : cap.windows) {
        auto g = Glob::compile(text);
        if (!g) return std::unexpected("bad window glob \"" + std::string(text) + "\"");
        windows.push_back(std::move(*g));
    }
    for (auto text : cap.webviews) {
        auto g = Glob::compile(text);
        if (!g) return std::unexpected("bad web-view glob \"" + std::string(text) + "\"");
        webviews.push_back(std::move(*g));
    }
    std::vector<AccessGrant> grants;
    if (cap.local) grants.push_back({ExecutionOrigin::local(), windows, webviews, std::nullopt});
    for (auto text : cap.remote_origins) {
        auto p = UrlPattern::compile(text);
        if (!p) return std::unexpected("bad origin pattern \"" + std::string(text) + "\"");
        grants.push_back({ExecutionOrigin::remote(std::move(*p)), windows, webviews, std::nullopt});
    }
    return grants;
}

bool any_glob_matches(const std::vector<Glob>& globs, std::string_view label) {
    for (const Glob& g : globs) {
        if (g.matches(label)) return true;
    }
    return false;
}

bool grant_applies(const AccessGrant& g, std::string_view window, std::string_view webview,
                   const CallOrigin& origin) {
    if (g.origin.is_local()) {
        if (!origin.local) return false;
    } else {
        if (origin.local || !origin.address || !g.origin.pattern->matches(*origin.address)) {
            return false;
        }
    }
    return any_glob_matches(g.webview_globs, webview) || any_glob_matches(g.window_globs, window);
}

}  // namespace

const Capability& panel_access() {
    static const Capability cap = [] {
        Capability c;
        c.identifier = "panel-access";
        c.local = true;
        c.remote_origins = {platform_app_origin, platform_site_origin, platform_domain_pattern};
        c.windows = {"main", "velunor-korrin-*", "private-*"};
        c.permissions.push_back("core:default");
        for (std::string_view name : app_command_names()) {
            c.permissions.push_back(allow_permission_id(name));
        }
        return c;
    }();
    return cap;
}

std::expected<ResolvedTables, std::string> resolve_capability(const Capability& capability,
                                                              const ManifestMap& manifests) {
    Resolver r{manifests, {}, {}, {}};
    for (std::string_view reference : capability.permissions) {
        if (auto ok = r.resolve(reference, kAppManifestKey); !ok)
            return std::unexpected(ok.error());
    }
    ResolvedTables out;
    // Every key gets grants of its own, compiled afresh.
    for (const std::string& key : r.allowed) {
        auto grants = make_grants(capability);
        if (!grants) return std::unexpected(grants.error());
        out.granted.emplace(key, std::move(*grants));
    }
    for (const std::string& key : r.denied) {
        auto grants = make_grants(capability);
        if (!grants) return std::unexpected(grants.error());
        out.denied.emplace(key, std::move(*grants));
    }
    return out;
}

bool is_local_page(const url::Url& page) {
    return std::find(kShellSchemes.begin(), kShellSchemes.end(), page.scheme) !=
           kShellSchemes.end();
}

bool is_local_page(std::string_view page_address) {
    auto u = url::parse(page_address);
    return u && is_local_page(*u);
}

namespace {

// The decision once the key's entries are known: denied entries first, then the grants.
std::expected<AdmittedGrants, AccessRefusal> decide(const std::vector<AccessGrant>* denied,
                                                    const std::vector<AccessGrant>* granted,
                                                    std::string_view window,
                                                    std::string_view webview,
                                                    const CallOrigin& origin) {
    if (denied) {
        for (const AccessGrant& g : *denied) {
            if (grant_applies(g, window, webview, origin)) {
                return std::unexpected(AccessRefusal::denied);
            }
        }
    }
    if (!granted) return std::unexpected(AccessRefusal::unknown_key);
    AdmittedGrants admitted;
    admitted.reserve(granted->size());
    for (const AccessGrant& g : *granted) {
        if (grant_applies(g, window, webview, origin)) admitted.push_back(&g);
    }
    if (admitted.empty()) return std::unexpected(AccessRefusal::no_grant);
    return admitted;
}

template <typename Table>
const std::vector<AccessGrant>* entry(const Table& table, std::string_view key) {
    auto it = table.find(key);
    return it == table.end() ? nullptr : &it->second;
}

}  // namespace

std::expected<AdmittedGrants, AccessRefusal> AccessControl::check_command_access(
    std::string_view key, std::string_view window_label, std::string_view webview_label,
    const CallOrigin& origin) const {
    return decide(entry(denied, key), entry(granted, key), window_label, webview_label, origin);
}

std::expected<AdmittedGrants, AccessRefusal> AccessControl::check_command_access(
    std::string_view key, std::string_view window_label, std::string_view webview_label,
    std::string_view origin) const {
    const auto* denied_entry = entry(denied, key);
    const auto* granted_entry = entry(granted, key);
    // A key that is in neither table is refused before the origin is even read.
    if (!denied_entry && !granted_entry) return std::unexpected(AccessRefusal::unknown_key);
    auto page = url::parse(origin);
    if (!page) return std::unexpected(AccessRefusal::bad_origin);
    CallOrigin call{is_local_page(*page), &*page};
    return decide(denied_entry, granted_entry, window_label, webview_label, call);
}

}  // namespace vn::config
