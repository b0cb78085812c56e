#include "src/main/update/base64.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/src/main/update/base64_text.hpp"

namespace vn::update {
namespace {
using test::b64;

TEST(DecodeBase64, Table) {
    struct Row {
        std::string in;
        std::optional<std::string> out;  // nothing: "bad base64"
    } rows[] = {
        {"YWJj", "abc"},
        {"YW Jj\n", "abc"},
        {"YWJj=!!", "abc"},
        {"YQ", "a"},
        {"Y", ""},
        {"", ""},
        {"YW-j", std::nullopt},
        {"YW_j", std::nullopt},
        {" \tY\r\nW\n J j ", "abc"},  // white space anywhere, also inside a quad
        {"YQ==YWJj", "a"},            // the first "=" ends
        {"=", ""},
        {"YWJj\xc3\xa9", std::nullopt},  // non-ASCII
        {"\xff", std::nullopt},
        {"YWJj\v", std::nullopt},  // only tab, LF, CR and space are skipped
        {"YWJjZA", "abcd"},
        {"/+/+", "\xff\xef\xfe"},
    };
    for (const auto& row : rows) {
        auto got = decode_base64(row.in);
        if (row.out) {
            ASSERT_TRUE(got) << row.in;
            EXPECT_EQ(*got, *row.out) << row.in;
        } else {
            ASSERT_FALSE(got) << row.in;
            EXPECT_EQ(got.error(), "bad base64");
        }
    }
}

TEST(DecodeBase64, AgreesWithAnEncoderOnEveryByteValue) {
    std::string bytes;
    for (int round = 0; round < 3; ++round)
        for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i * 7 + round);
    for (std::size_t len : {0u, 1u, 2u, 3u, 4u, 5u, 767u, 768u}) {
        auto got = decode_base64(b64(bytes.substr(0, len)));
        ASSERT_TRUE(got);
        EXPECT_EQ(*got, bytes.substr(0, len)) << len;
    }
}

// Long texts take a faster path: white space, "=" and refused bytes must count the same at
// every position of it.
TEST(DecodeBase64, OddBytesAtEveryPositionOfALongText) {
    std::string bytes;
    for (int i = 0; i < 96; ++i) bytes += static_cast<char>(i * 37 + 11);
    const std::string text = b64(bytes);  // 128 symbols
    for (std::size_t at = 0; at <= text.size(); ++at) {
        auto with = [&](std::string_view c) {
            return text.substr(0, at) + std::string(c) + text.substr(at);
        };
        for (std::string_view space : {" ", "\n", "\t", "\r"}) {
            auto got = decode_base64(with(space));
            ASSERT_TRUE(got) << at;
            EXPECT_EQ(*got, bytes) << at;
        }
        auto cut = decode_base64(with("="));
        ASSERT_TRUE(cut) << at;
        EXPECT_EQ(*cut, bytes.substr(0, at * 6 / 8)) << at;
        const std::string_view refused[] = {"-", "_", ".", "\x80", "\xff", {"\0", 1}};
        for (std::string_view bad : refused)
            EXPECT_FALSE(decode_base64(with(bad))) << at << " " << bad;
    }
}

}  // namespace
}  // namespace vn::update
