#pragma once
// The local page that replaces a failed navigation of the main window and retries the start
// address every 10 s.
#include <string>
#include <string_view>

namespace vn::shell {
class NativeWebView;
}

namespace vn::page {

struct OfflinePageInput {
    std::string title;    // window_title() at the time the hook is installed
    std::string address;  // the start address, never the hand-off address
};

// The web error status of a navigation that a newer one replaced; it shows no page.
inline constexpr int kStatusOperationCanceled = 14;

// Text as HTML character data: & < > " become entities, everything else stays.
[[nodiscard]] std::string html_text(std::string_view text);

// The offline page for one failure with the given web error status.
[[nodiscard]] std::string offline_page_html(const OfflinePageInput& input, int web_error_status);

// Turns the engine's own error page off and shows the offline page on every failed, not
// cancelled, top-level navigation. Run once, on the event-loop thread.
void install_offline_hook(vn::shell::NativeWebView& view, OfflinePageInput input);

}  // namespace vn::page
