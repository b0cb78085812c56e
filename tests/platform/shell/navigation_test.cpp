// Which addresses the engine loads itself and which go to a desktop application.
#include "platform/shell/detail/navigation.hpp"

#include <gtest/gtest.h>

namespace {

TEST(EngineLoads, WebAndShellSchemesStayOthersGoToTheDesktop) {
    const std::pair<const char*, bool> cases[] = {
        {"https://app.velunor.io/x", true},
        {"HTTP://app.velunor.io/", true},
        {"about:blank", true},
        {"data:text/html,x", true},
        {"blob:https://app.velunor.io/1", true},
        {"file:///etc/passwd", true},
        {"javascript:void 0", true},
        {"app://localhost/index.html", true},
        {"ipc://localhost/cmd", true},
        {"mailto:someone@example.com", false},
        {"tel:+15550100", false},
        {"MailTo:x", false},
        {"x-vn.custom+1:probe", false},
        // Not a scheme at all: nothing to hand to the desktop.
        {"", true},
        {"no scheme here", true},
        {"1abc:x", true},
        {":x", true},
    };
    for (auto [uri, loads] : cases) EXPECT_EQ(vn::shell::detail::engine_loads(uri), loads) << uri;
}

}  // namespace
