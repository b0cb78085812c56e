/*
 * Connects the offline page to the web view: a completed navigation that failed is replaced by a
 * local page built for its error status.
 */
#include <utility>

#include "platform/shell/shell.hpp"
#include "src/main/page/offline_page.hpp"

namespace vn::page {
namespace {

void show_offline_page(const OfflinePageInput& input, shell::NativeWebView& sender,
                       const shell::NavigationResult& result) {
    // Also ends the chain when the offline page itself loads successfully.
    if (result.is_success) return;
    if (result.web_error_status == kStatusOperationCanceled) return;
    sender.navigate_to_string(offline_page_html(input, result.web_error_status));
}

}  // namespace

void install_offline_hook(shell::NativeWebView& view, OfflinePageInput input) {
    view.set_builtin_error_page_enabled(false);
    // The handler owns the input, since it runs long after this function has returned.
    view.on_navigation_completed([input = std::move(input)](shell::NativeWebView& sender,
                                                            const shell::NavigationResult& result) {
        show_offline_page(input, sender, result);
    });
}

}  // namespace vn::page
