/*
 * Runs parse_panel_host_address over one table of addresses and checks the exact error of the
 * refused ones and the serialised form of the accepted ones. An address must first parse without
 * any base address; only then are its scheme and host judged, which is why there are two different
 * errors.
 */
#include "config/panel_address.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace vn::config {
namespace {

TEST(PanelHostAddress, ParsesOnItsOwnAndComparesHostsOnly) {
    using E = PanelAddressError;
    struct Case {
        const char* text;
        // Empty means the address is accepted, and href must then be set. Refused rows leave href
        // null, and it is not read for them.
        std::optional<E> error;
        const char* href = nullptr;  // the serialisation a new instance receives
    };
    // A relative path or missing host is bad_address; a well-formed address with another scheme or
    // host is foreign_host, even http on the right host. Port and credentials do not affect
    // acceptance and are kept in the result. The host is lowered and an empty path becomes "/".
    const Case cases[] = {
        {"https://app.velunor.io/app/tembril", std::nullopt, "https://app.velunor.io/app/tembril"},
        {"https://APP.Velunor.IO", std::nullopt, "https://app.velunor.io/"},
        {"https://app.velunor.io:8443/x?y#z", std::nullopt, "https://app.velunor.io:8443/x?y#z"},
        {"https://u:p@app.velunor.io/", std::nullopt, "https://u:p@app.velunor.io/"},
        {"/app/tembril", E::bad_address},
        {"app.velunor.io/app", E::bad_address},
        {"https://", E::bad_address},
        {"", E::bad_address},
        {"http://app.velunor.io/app/tembril", E::foreign_host},
        {"https://www.velunor.io/", E::foreign_host},
        {"https://velunor.io/", E::foreign_host},
        {"https://app.velunor.io.evil.test/", E::foreign_host},
        {"wss://app.velunor.io/", E::foreign_host},
        {"file:///app/tembril", E::foreign_host},
    };
    for (const auto& c : cases) {
        auto got = parse_panel_host_address(c.text);
        if (c.error) {
            ASSERT_FALSE(got.has_value()) << c.text;
            EXPECT_EQ(got.error(), *c.error) << c.text;
        } else {
            ASSERT_TRUE(got.has_value()) << c.text;
            EXPECT_EQ(got->href(), c.href) << c.text;
        }
    }
}

}  // namespace
}  // namespace vn::config
