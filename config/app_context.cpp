#include "config/app_context.hpp"

namespace vn::config {

std::expected<AppContext, std::string> build_app_context(const EmbeddedAssetTable& assets) {
    AppContext ctx;

    ctx.config.product_name = std::string(kProductName);
    ctx.config.version = std::string(kVersionText);
    ctx.config.identifier = std::string(kIdentifier);
    ctx.config.frontend_dist = "../dist-stub";
    ctx.config.bundle_icons = {"desktop-icons/32x32.png", "desktop-icons/128x128.png",
                               "desktop-icons/128x128@2x.png", "desktop-icons/icon.png",
                               "desktop-icons/icon.ico"};
    ctx.config.global_page_api = true;

    ctx.assets = AssetProvider(assets);

    auto version = parse_semver(kVersionText);
    if (!version)
        return std::unexpected("version \"" + std::string(kVersionText) + "\" does not parse");
    ctx.package = PackageIdentity{std::string(kProductName), std::move(*version), kAuthors,
                                  kDescription, kModuleName};

    ctx.access.manifests = build_manifests();
    auto tables = resolve_capability(panel_access(), ctx.access.manifests);
    if (!tables) return std::unexpected("capability: " + tables.error());
    ctx.access.granted = std::move(tables->granted);
    ctx.access.denied = std::move(tables->denied);
    ctx.access.has_app_manifest = true;

    ctx.default_window_icon = default_window_icon();
    return ctx;
}

}  // namespace vn::config
