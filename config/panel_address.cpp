#include "config/panel_address.hpp"

#include "config/settings.hpp"

namespace vn::config {

std::expected<url::Url, PanelAddressError> panel_address() {
    auto panel = url::parse(PANEL_ADDRESS);
    if (!panel) return std::unexpected(PanelAddressError::no_panel_address);
    return *std::move(panel);
}

bool is_on_panel_host(const url::Url& address, const url::Url& panel) {
    return address.scheme == "https" && address.host.has_value() && address.host == panel.host;
}

std::expected<url::Url, PanelAddressError> parse_panel_host_address(std::string_view text) {
    auto panel = panel_address();
    if (!panel) return std::unexpected(panel.error());
    auto address = url::parse(text);
    if (!address) return std::unexpected(PanelAddressError::bad_address);
    if (!is_on_panel_host(*address, *panel)) {
        return std::unexpected(PanelAddressError::foreign_host);
    }
    return *std::move(address);
}

}  // namespace vn::config
