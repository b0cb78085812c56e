#pragma once
// The built-in panel address (PANEL_ADDRESS) parsed, and the one host test of the program: https
// on its host. Hosts are compared as the URL parser writes them; ports, paths, queries and
// fragments are free.
#include <expected>
#include <string_view>

#include "platform/url/url.hpp"

namespace vn::config {

enum class PanelAddressError {
    no_panel_address,  // the built-in panel address does not parse
    bad_address,       // the text is not an absolute address
    foreign_host,      // not https, no host, or another host
};

// The built-in panel address, parsed.
[[nodiscard]] std::expected<url::Url, PanelAddressError> panel_address();

[[nodiscard]] bool is_on_panel_host(const url::Url& address, const url::Url& panel);

// Parses `text` on its own (never against the panel address) and applies the host test.
[[nodiscard]] std::expected<url::Url, PanelAddressError> parse_panel_host_address(
    std::string_view text);

}  // namespace vn::config
