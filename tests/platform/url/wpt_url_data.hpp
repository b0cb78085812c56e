#pragma once
// Reads the URL test data of the Web Platform Tests from the shared conformance folder.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "tests/support/files.hpp"

namespace vn::test {

inline std::filesystem::path wpt_url_dir() {
    return std::filesystem::path(VN_SOURCE_DIR) / ".." / "shared" / "conformance" / "wpt-url";
}

// The data holds lone UTF-16 surrogates ("\uD800"), which a browser turns into U+FFFD when the
// string reaches the URL parser; the JSON reader would refuse them, so they are replaced first.
inline std::string replace_lone_surrogates(const std::string& text) {
    auto hex4 = [&](std::size_t i) -> int {
        if (i + 4 > text.size()) return -1;
        int v = 0;
        for (std::size_t k = i; k < i + 4; ++k) {
            const char c = text[k];
            int d;
            if (c >= '0' && c <= '9') {
                d = c - '0';
            } else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') {
                d = (c | 0x20) - 'a' + 10;
            } else {
                return -1;
            }
            v = v * 16 + d;
        }
        return v;
    };
    std::string out;
    out.reserve(text.size());
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (!in_string) {
            in_string = c == '"';
            out += c;
            continue;
        }
        if (c == '"') {
            in_string = false;
            out += c;
            continue;
        }
        if (c != '\\' || i + 1 >= text.size()) {
            out += c;
            continue;
        }
        if (text[i + 1] != 'u') {
            out.append(text, i, 2);
            ++i;
            continue;
        }
        const int v = hex4(i + 2);
        if (v >= 0xD800 && v <= 0xDBFF && i + 12 <= text.size() && text[i + 6] == '\\' &&
            text[i + 7] == 'u') {
            const int low = hex4(i + 8);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                out.append(text, i, 12);
                i += 11;
                continue;
            }
        }
        if (v >= 0xD800 && v <= 0xDFFF) {
            out += "\\uFFFD";
        } else {
            out.append(text, i, 6);
        }
        i += 5;
    }
    return out;
}

// nullopt when the file is absent.
inline std::optional<nlohmann::json> load_wpt_json(const std::string& name) {
    const auto file = wpt_url_dir() / name;
    if (!std::filesystem::is_regular_file(file)) return std::nullopt;
    return nlohmann::json::parse(replace_lone_surrogates(read_file(file)));
}

}  // namespace vn::test
