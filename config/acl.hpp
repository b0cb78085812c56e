#pragma once
// The capability that admits page commands, its resolution into the granted and denied command
// tables, and the access decision the window shell makes for every call.
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/glob.hpp"
#include "config/manifests.hpp"
#include "config/url_pattern.hpp"
#include "platform/url/url.hpp"

namespace vn::config {

// Where a grant admits pages from: pages the shell serves itself, or a remote URL pattern.
struct ExecutionOrigin {
    static ExecutionOrigin local() { return {}; }
    static ExecutionOrigin remote(UrlPattern p) { return ExecutionOrigin{std::move(p)}; }

    [[nodiscard]] bool is_local() const { return !pattern.has_value(); }

    std::optional<UrlPattern> pattern;  // absent for local
};

struct AccessGrant {
    ExecutionOrigin origin;
    std::vector<Glob> window_globs;
    std::vector<Glob> webview_globs;
    std::optional<std::uint64_t> scope;  // entry of the command-scope table; none in this program
};

using GrantedCommandTable = std::map<std::string, std::vector<AccessGrant>, std::less<>>;
using DeniedCommandTable = std::map<std::string, std::vector<AccessGrant>, std::less<>>;

// The capability in its source form.
struct Capability {
    std::string identifier;
    bool local = false;
    std::vector<std::string_view> remote_origins;  // URL pattern texts
    std::vector<std::string_view> windows;         // label globs
    std::vector<std::string_view> webviews;
    std::vector<std::string> permissions;  // references; bare ones are the program's own
};

// The program's one capability, "panel-access".
[[nodiscard]] const Capability& panel_access();

struct ResolvedTables {
    GrantedCommandTable granted;
    DeniedCommandTable denied;
};

// Resolves the capability's permissions through the manifests into the command tables. Fails with
// a short text naming what did not resolve or compile.
[[nodiscard]] std::expected<ResolvedTables, std::string> resolve_capability(
    const Capability& capability, const ManifestMap& manifests);

// True when the page is on one of the shell's own URI schemes (kShellSchemes).
[[nodiscard]] bool is_local_page(const url::Url& page);
[[nodiscard]] bool is_local_page(std::string_view page_address);

// The calling page as the shell knows it.
struct CallOrigin {
    bool local = false;
    const url::Url* address = nullptr;  // the page's origin or address; used when remote
};

enum class AccessRefusal {
    denied,       // listed in the denied table
    unknown_key,  // not in the granted table
    no_grant,     // no grant admits this window and page
    bad_origin,   // the page's origin text is not an address ("null", empty, garbage)
};

using AdmittedGrants = std::vector<const AccessGrant*>;

struct ScopeEntry {
    std::vector<std::string> allow;  // JSON texts
    std::vector<std::string> deny;
};

// The access-control part of the application context.
struct AccessControl {
    ManifestMap manifests;
    GrantedCommandTable granted;
    DeniedCommandTable denied;
    std::map<std::uint64_t, ScopeEntry> command_scopes;
    std::vector<ScopeEntry> global_scopes;
    // The program declares a manifest of its own, so calls from local pages are checked too.
    bool has_app_manifest = false;

    // The grants under which the call is admitted, in stored order, or why it is refused.
    // `origin` is the calling page's origin as text (the Origin header of the call, such as
    // "https://app.velunor.io" or "app://localhost"), or the page's address.
    [[nodiscard]] std::expected<AdmittedGrants, AccessRefusal> check_command_access(
        std::string_view key, std::string_view window_label, std::string_view webview_label,
        std::string_view origin) const;

    [[nodiscard]] std::expected<AdmittedGrants, AccessRefusal> check_command_access(
        std::string_view key, std::string_view window_label, std::string_view webview_label,
        const CallOrigin& origin) const;
};

}  // namespace vn::config
