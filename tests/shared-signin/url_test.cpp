/*
 * Checks how the address that hands a sign-in over to the web page is built. normalize_next_path
 * reduces an address to its path, query and fragment; session_url then places that path and the
 * ticket in the query, where both must appear percent-encoded. The last test runs the two in that
 * order, as the path has to be normalized before it is encoded.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "shared-signin/src/url/handoff.hpp"

namespace vn::signin {
namespace {

// Encoding works byte by byte with upper-case hex digits, so a two-byte UTF-8 character gives two
// escapes.
TEST(PercentEncode, UnreservedKeptEverythingElseEncoded) {
    const std::string unreserved =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";
    EXPECT_EQ(percent_encode(unreserved), unreserved);
    EXPECT_EQ(percent_encode(""), "");
    EXPECT_EQ(percent_encode(" /=&?#%+"), "%20%2F%3D%26%3F%23%25%2B");
    EXPECT_EQ(percent_encode("\xC3\xA9"), "%C3%A9");
    EXPECT_EQ(percent_encode(std::string("\0\xFF", 2)), "%00%FF");
}

TEST(NormalizeNextPath, Table) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"https://app.velunor.io/app/tembril?standalone=1&sv=1.0.0.14",
         "/app/tembril?standalone=1&sv=1.0.0.14"},
        {"https://app.velunor.io", "/"},
        {"https://app.velunor.io?x=1", "/?x=1"},
        {"https://app.velunor.io#frag", "/#frag"},
        {"https://app.velunor.io:8443/a#b?c", "/a#b?c"},
        {"app/x", "/x"},
        {"word", "/"},
        {"///name", "/name"},
        {"///", "/"},
        {"  https://h/p  ", "/p"},
        {"\xE3\x80\x80https://h/p\xC2\xA0", "/p"},
        {"https://h/https://x/y", "/https://x/y"},
        {"a://b://c/d", "/c/d"},
        {"https://b://c/d", "/c/d"},
        {"https://h//evil.example/x", "/evil.example/x"},
        {"", "/"},
        {"   ", "/"},
        {"/already", "/already"},
        {"?q", "/?q"},
        {"https://h/%2F%2Fx", "/%2F%2Fx"},
    };
    for (const auto& c : cases) EXPECT_EQ(normalize_next_path(c.in), c.out) << c.in;
}

TEST(SessionUrl, HandOffAddress) {
    const std::string path =
        normalize_next_path("https://app.velunor.io/app/tembril?standalone=1&sv=1.0.0.14");
    const std::string url = session_url("tick+et/=&?x", path);
    EXPECT_EQ(url,
              "https://app.velunor.io/api/sso/session?ticket=tick%2Bet%2F%3D%26%3Fx"
              "&next=%2Fapp%2Ftembril%3Fstandalone%3D1%26sv%3D1.0.0.14");
    // The ticket and the path both contain a raw '?', and the path an '&'. One of each in the
    // result shows that neither value can add a parameter of its own.
    EXPECT_EQ(std::count(url.begin(), url.end(), '?'), 1);
    EXPECT_EQ(std::count(url.begin(), url.end(), '&'), 1);
    EXPECT_EQ(std::count(url.begin(), url.end(), '#'), 0);
}

}  // namespace
}  // namespace vn::signin
