/*
 * Notices a sign-out made elsewhere by comparing the stored marker with the last one this process
 * has seen. A newer marker clears the view's data and then opens the wall address; the loop
 * repeats the check until it returns false, which happens when the view no longer answers.
 */
#include "src/signin/detail/watch.hpp"

#include <thread>

#include "platform/url/url.hpp"
#include "src/signin/detail/log.hpp"
#include "src/signin/detail/signin_deps.hpp"

namespace vn::signin_app {

bool check_signed_out_elsewhere(WatchedView& view, const std::string& wall_address) {
    const std::int64_t marker = signin::read_signed_out_at(signin::signin_dir());
    const std::int64_t stamp = LAST_SIGNED_OUT_AT.load();
    // With a stamp of 100, a marker of 100 does nothing and 101 acts; storing 101 makes the next
    // check quiet.
    if (marker > stamp) {
        LAST_SIGNED_OUT_AT.exchange(marker);
        signin_log(
            "signed out elsewhere: clearing this app's cookies and showing the sign-in wall");
        auto wall = vn::url::parse(wall_address);
        if (!wall) {
            (void)view.clear_browsing_data(nullptr);
            return view.query_current_url();
        }
        // The wall page is asked for only once the clearing has ended, so that its first request
        // cannot carry a cookie of the signed-out session.
        WatchedView::Navigator navigate = view.navigator();
        // Captured by copy, since the callback may run after this function has returned.
        std::string href = wall->href();
        const bool asked = view.clear_browsing_data(
            [navigate, href](const std::expected<void, std::string>& cleared) {
                if (!cleared) {
                    signin_log("clearing the browsing data failed (" + cleared.error() +
                               "); showing the sign-in wall all the same");
                }
                (void)navigate(href);
            });
        // If the clearing could not be requested, the wall is opened directly.
        return asked || navigate(href);
    }
    return view.query_current_url();
}

void signout_watch_loop(WatchedView& view, const std::string& wall_address,
                        std::chrono::nanoseconds period) {
    for (;;) {
        std::this_thread::sleep_for(period);
        if (!check_signed_out_elsewhere(view, wall_address)) return;
    }
}

}  // namespace vn::signin_app
