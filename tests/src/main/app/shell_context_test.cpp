// What the shell is handed of the context: its access decision, the embedded front end under the
// shell's own names, the identity of the "app" group and the window icon.
#include <gtest/gtest.h>

#include <memory>

#include "src/main/program.hpp"
#include "tests/support/files.hpp"

namespace vn::app {
namespace {

using test::read_file;

TEST(ShellContext, DecidesServesAndNamesAsTheContextSays) {
    auto built = config::build_app_context(config::embedded_assets());
    ASSERT_TRUE(built) << built.error();
    auto ctx = std::make_shared<const config::AppContext>(*std::move(built));
    const shell::Context shell = shell_context(ctx);

    struct Call {
        const char* key;
        const char* window;
        const char* origin;
        bool admitted;
    };
    const Call calls[] = {
        {"velunor_window_ctl", "main", "https://app.velunor.io", true},
        {"velunor_window_ctl", "main", "app://localhost", true},
        {"plugin:window|title", "velunor-korrin-2", "https://www.velunor.io", true},
        {"plugin:window|title", "velunor-game", "https://app.velunor.io", false},
        {"velunor_window_ctl", "main", "https://app.velunor.io.evil.example", false},
        {"velunor_window_ctl", "main", "null", false},
        {"plugin:tray|nope", "main", "https://app.velunor.io", false},
    };
    for (const Call& c : calls) {
        EXPECT_EQ(shell.check_access(c.key, c.window, c.window, c.origin), c.admitted)
            << c.key << " " << c.window << " " << c.origin;
    }

    // The shell names assets without the table's leading "/".
    EXPECT_EQ(shell.asset("index.html"),
              read_file(std::string(VN_SOURCE_DIR) + "/dist-stub/index.html"));
    EXPECT_EQ(shell.asset("/index.html"), std::nullopt);
    EXPECT_EQ(shell.asset(""), std::nullopt);

    EXPECT_EQ(shell.name, "Velunor-tembril");
    EXPECT_EQ(shell.version, "1.0.0");
    EXPECT_EQ(shell.identifier, "io.velunor.desktop.tembril");
    EXPECT_EQ(shell.icon_width, 16);
    EXPECT_EQ(shell.icon_height, 16);
    EXPECT_EQ(shell.icon_rgba.size(), 16u * 16u * 4u);
}

}  // namespace
}  // namespace vn::app
