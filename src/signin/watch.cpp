#include "src/signin/watch.hpp"

#include <thread>

#include "src/signin/signin_deps.hpp"
#include "src/signin/log.hpp"
#include "platform/url/url.hpp"

namespace vn::signin_app {

bool check_signed_out_elsewhere(WatchedView& view, const std::string& wall_address) {
    const std::int64_t marker = signin::read_signed_out_at(signin::signin_dir());
    const std::int64_t stamp = LAST_SIGNED_OUT_AT.load();
    if (marker > stamp) {
        LAST_SIGNED_OUT_AT.exchange(marker);
        signin_log(
            "signed out elsewhere: clearing this app's cookies and showing the sign-in wall");
        (void)view.clear_browsing_data();
        if (auto wall = vn::url::parse(wall_address)) return view.navigate(wall->href());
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
