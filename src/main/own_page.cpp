/*
 * Tests the panel address, the window's current address and lastly its label in turn, so a missing
 * or unparsable address ends in false.
 */
#include "src/main/own_page.hpp"

#include "config/panel_address.hpp"

namespace vn::app {

bool is_own_main_page(const shell::Window& window) {
    auto panel = config::panel_address();
    if (!panel) return false;
    auto current = window.current_url();
    if (!current) return false;
    auto address = url::parse(*current);
    if (!address || !config::is_on_panel_host(*address, *panel)) return false;
    return window.label() == kMainLabel;
}

}  // namespace vn::app
