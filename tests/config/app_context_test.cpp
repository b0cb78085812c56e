/*
 * Checks the application context and the parts it is built from: the embedded asset table, the
 * default window icon, the version parser and the identity constants. The context tests call
 * build_app_context on the embedded assets and compare its fields with each other, with the
 * constants and with files on disk. The asset tests drive an AssetProvider directly, from stored
 * compressed bytes to the decompressed page. Several tests read files below VN_SOURCE_DIR, so they
 * need the source tree when they run. Each test builds its own objects, so their order does not
 * matter.
 */
#include "config/app_context.hpp"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "tests/support/files.hpp"

namespace vn::config {
namespace {

// Copies byte by byte with no terminator involved, so the result can be compared exactly with what
// read_file returns.
std::string text_of(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

using test::read_file;

TEST(AppContext, IdentityAgreesWithItselfAndItsIconsExist) {
    auto ctx = build_app_context(embedded_assets());
    // Asserted rather than expected, because everything below dereferences ctx; on failure the
    // builder's own error text is printed.
    ASSERT_TRUE(ctx) << ctx.error();
    // The package's version is the configuration's, parsed; the names are the same product.
    EXPECT_EQ(ctx->package.version.to_string(), ctx->config.version);
    EXPECT_EQ(ctx->package.name, ctx->config.product_name);
    EXPECT_EQ(ctx->config.identifier, kIdentifier);

    // What the capability admits came into the context: a panel page in the main window is
    // admitted, the same page elsewhere or another site is not.
    const AccessControl& access = ctx->access;
    EXPECT_TRUE(
        access.check_command_access("velunor_gate_open", "main", "main", "https://app.velunor.io"));
    EXPECT_TRUE(
        access.check_command_access("velunor_gate_open", "main", "main", "app://localhost"));
    EXPECT_FALSE(
        access.check_command_access("velunor_gate_open", "main", "main", "https://evil.example"));
    // One extra letter in the command, with the other arguments as in the first admitted call, so
    // matching commands by prefix would fail here.
    EXPECT_FALSE(access.check_command_access("velunor_gate_opened", "main", "main",
                                             "https://app.velunor.io"));

    // The embedded page is there under its key.
    auto page = ctx->assets.get("/index.html");
    ASSERT_TRUE(page);
    EXPECT_EQ(text_of(*page), read_file(std::string(VN_SOURCE_DIR) + "/dist-stub/index.html"));

    // Every bundle icon is in the panel's icon folder.
    ASSERT_FALSE(ctx->config.bundle_icons.empty());
    // The assertion above matters: with an empty list this loop would pass without checking
    // anything.
    for (const auto& icon : ctx->config.bundle_icons) {
        EXPECT_FALSE(read_file(std::string(VN_SOURCE_DIR) + "/panels/tembril/" + icon).empty())
            << icon;
    }
}

TEST(AssetTable, GetsTheEmbeddedPageDecompressedAndNothingElse) {
    AssetProvider assets(embedded_assets());
    // The next test calls get without setup, so lookups are expected to work either way.
    assets.setup();
    auto page = assets.get("/index.html");
    ASSERT_TRUE(page);
    std::string html = text_of(*page);
    // Both ends are pinned, including the final newline, so a byte order mark in front or a
    // trimmed end would show up.
    EXPECT_TRUE(html.starts_with("<!doctype html>\n"));
    EXPECT_TRUE(html.ends_with("\n<html><body></body></html>\n"));
    EXPECT_EQ(html.find("<script"), std::string::npos);
    // The embedded bytes are exactly the source file's.
    EXPECT_EQ(html, read_file(std::string(VN_SOURCE_DIR) + "/dist-stub/index.html"));
    // A fresh buffer on every call.
    auto again = assets.get("/index.html");
    ASSERT_TRUE(again);
    // Comparing addresses is meaningful because page still holds the first buffer, so the second
    // cannot reuse its memory.
    EXPECT_NE(again->data(), page->data());
    EXPECT_EQ(*again, *page);

    // Near misses of the one stored key: no leading slash, a shortened name, other letter case, a
    // trailing space. Lookup is exact, and "/" is not mapped to the index page.
    for (auto key : {"index.html", "/index.htm", "/INDEX.HTML", "/index.html ", "", "/"}) {
        EXPECT_FALSE(assets.get(key)) << key;
    }
}

TEST(AssetTable, IteratesStoredCompressedBytesAndHasNoPageHashes) {
    AssetProvider assets(embedded_assets());
    auto entries = assets.iterate();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].first, "/index.html");
    auto page = assets.get("/index.html");
    ASSERT_TRUE(page);
    // Stored compressed: smaller than the page, and not the page's text.
    EXPECT_LT(entries[0].second.size(), page->size());
    EXPECT_NE(std::string(entries[0].second.begin(), entries[0].second.end()).find("doctype"), 0u);
    // Either side may be empty, but page was asserted to hold a value, so equality also requires
    // the decompression to succeed.
    EXPECT_EQ(brotli_decompress(entries[0].second), page);

    EXPECT_TRUE(assets.page_hashes("/index.html").empty());
    EXPECT_TRUE(assets.page_hashes("/other").empty());
}

TEST(AssetTable, CorruptOrTruncatedDataDecompressesToNothing) {
    auto stored = AssetProvider(embedded_assets()).iterate().at(0).second;
    // A private copy, so that the cases below can cut it short or extend it.
    std::vector<std::uint8_t> bytes(stored.begin(), stored.end());
    // Without its last two bytes the stream never finishes; the partial output must be dropped,
    // not returned.
    EXPECT_FALSE(brotli_decompress(std::span(bytes).first(bytes.size() - 2)));
    std::vector<std::uint8_t> trailing = bytes;
    // The stream is complete here but one byte is left over. That counts as damage too, so input
    // must be used up exactly.
    trailing.push_back(0);
    EXPECT_FALSE(brotli_decompress(trailing));
    std::vector<std::uint8_t> garbage(64, 0xff);
    EXPECT_FALSE(brotli_decompress(garbage));
}

TEST(WindowIcon, IsSixteenSquareRgbaFromTheIcoFile) {
    WindowIcon icon = default_window_icon();
    EXPECT_EQ(icon.width, 16u);
    EXPECT_EQ(icon.height, 16u);
    // 16 * 16 pixels of 4 bytes make 1024. The indexing below relies on this size, hence the
    // assertion.
    ASSERT_EQ(icon.rgba.size(), 1024u);
    // Corner outside the rounded tile: fully transparent.
    EXPECT_EQ(icon.rgba[0], 0);
    EXPECT_EQ(icon.rgba[1], 0);
    EXPECT_EQ(icon.rgba[2], 0);
    EXPECT_EQ(icon.rgba[3], 0);
    // The centre is opaque, and top-down: the white bar of the "T" sits in the upper half.
    auto alpha = [&](int x, int y) { return icon.rgba[(y * 16 + x) * 4 + 3]; };
    EXPECT_EQ(alpha(8, 8), 255);
    auto red = [&](int x, int y) { return icon.rgba[(y * 16 + x) * 4]; };
    // Rows 5 and 10 mirror each other, since 15 - 5 = 10. An upside-down image would swap the two
    // samples and fail both checks.
    EXPECT_GT(red(5, 5), 200);   // the bar
    EXPECT_LT(red(5, 10), 100);  // tile background below it

    auto ctx = build_app_context(embedded_assets());
    ASSERT_TRUE(ctx);
    EXPECT_EQ(ctx->default_window_icon.rgba.data(), icon.rgba.data());  // referred to in place
}

TEST(SemanticVersion, ParsesByTheSemverRules) {
    struct Ok {
        std::string_view text;
        SemanticVersion v;
    };
    // Only the first hyphen after the numbers starts the pre-release, so "alpha.1-x.0" stays
    // whole, and a hyphen after "+" belongs to the build part. Leading zeros are allowed in build
    // text, as in "007". The last row is 2^64 - 1, the largest number a field can hold.
    const Ok ok[] = {
        {"1.0.0", {1, 0, 0, "", ""}},
        {"0.0.0", {0, 0, 0, "", ""}},
        {"10.20.30", {10, 20, 30, "", ""}},
        {"1.0.0-alpha", {1, 0, 0, "alpha", ""}},
        {"1.0.0-alpha.1-x.0", {1, 0, 0, "alpha.1-x.0", ""}},
        {"1.0.0+build.007", {1, 0, 0, "", "build.007"}},
        {"1.0.0-rc.1+exp-sha.5114f85", {1, 0, 0, "rc.1", "exp-sha.5114f85"}},
        {"18446744073709551615.0.0", {18446744073709551615ull, 0, 0, "", ""}},
    };
    for (const Ok& c : ok) {
        auto v = parse_semver(c.text);
        ASSERT_TRUE(v) << c.text;
        EXPECT_EQ(*v, c.v) << c.text;
        // Printing must give back the input text, so no part may be lost or normalised while
        // parsing.
        EXPECT_EQ(v->to_string(), c.text);
    }
    struct Bad {
        std::string_view text;
        VersionError e;
    };
    // The kind of error counts, not just the refusal. "1.0.0-01" is a leading zero because an
    // all-digit pre-release part follows the rule for numbers, and the last row is one above the
    // largest accepted value.
    const Bad bad[] = {
        {"", VersionError::malformed},
        {"1.0", VersionError::malformed},
        {"1.0.0.0", VersionError::malformed},
        {"v1.0.0", VersionError::malformed},
        {" 1.0.0", VersionError::malformed},
        {"1.0.0 ", VersionError::malformed},
        {"1..0", VersionError::malformed},
        {"1.0.-1", VersionError::malformed},
        {"+1.0.0", VersionError::malformed},
        {"01.0.0", VersionError::leading_zero},
        {"1.00.0", VersionError::leading_zero},
        {"1.0.0-01", VersionError::leading_zero},
        {"1.0.0-", VersionError::malformed},
        {"1.0.0+", VersionError::malformed},
        {"1.0.0-a..b", VersionError::malformed},
        {"1.0.0-a_b", VersionError::malformed},
        {"1.0.0+a+b", VersionError::malformed},
        {"18446744073709551616.0.0", VersionError::overflow},
    };
    for (const Bad& c : bad) {
        auto v = parse_semver(c.text);
        ASSERT_FALSE(v) << c.text;
        EXPECT_EQ(v.error(), c.e) << c.text;
    }
}

TEST(DesktopEntry, CarriesTheSameIdentity) {
    std::istringstream in(
        read_file(std::string(VN_SOURCE_DIR) + "/config/io.velunor.desktop.tembril.desktop"));
    std::map<std::string, std::string> entry;
    std::string line;
    // The group header has to be the very first line; a comment or blank line before it fails the
    // test.
    std::getline(in, line);
    ASSERT_EQ(line, "[Desktop Entry]");
    while (std::getline(in, line)) {
        auto eq = line.find('=');
        // Splits at the first "=", so a value may contain more of them. Nothing is trimmed, lines
        // without "=" are skipped, and a repeated key keeps its last value.
        if (eq != std::string::npos) entry[line.substr(0, eq)] = line.substr(eq + 1);
    }
    // operator[] yields an empty string for an absent key, so a missing entry shows up as a
    // mismatch.
    EXPECT_EQ(entry["Type"], "Application");
    EXPECT_EQ(entry["Name"], kProductName);
    EXPECT_EQ(entry["Comment"], kDescription);
    EXPECT_EQ(entry["Icon"], kIdentifier);
    EXPECT_EQ(entry["X-Velunor-Identifier"], kIdentifier);
    EXPECT_EQ(entry["X-Velunor-Version"], kVersionText);
    EXPECT_EQ(entry["X-Velunor-Publisher"], kAuthors);
}

}  // namespace
}  // namespace vn::config
