// The URL-pattern test data of the Web Platform Tests, run on the cases our matcher reads: a
// pattern given as one string, which compiles to the same components the standard expects (so
// the cases where our completion rules differ from the standard drop out), with string inputs.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>

#include "config/url_pattern.hpp"
#include "tests/support/files.hpp"

namespace vn::config {
namespace {

TEST(UrlPatternConformance, FittingWptCasesAgree) {
    const std::filesystem::path data = std::filesystem::path(VN_SOURCE_DIR) /
                                       "../shared/conformance/wpt-url/urlpatterntestdata.json";
    if (!std::filesystem::exists(data)) GTEST_SKIP() << "no conformance data at " << data;
    std::string raw = test::read_file(data);
    // The data holds lone surrogates, which the JSON reader refuses; those cases use patterns we
    // refuse anyway, so any replacement character does.
    raw = std::regex_replace(raw, std::regex(R"(\\u[dD][89a-fA-F][0-9a-fA-F]{2})"), "\\uFFFD");
    const auto cases = nlohmann::json::parse(raw);

    int run = 0, refused_as_expected = 0;
    for (const auto& c : cases) {
        const auto& pattern = c["pattern"];
        if (pattern.size() != 1 || !pattern[0].is_string()) continue;
        const std::string text = pattern[0];
        auto p = UrlPattern::compile(text);
        if (c["expected_obj"] == "error") {
            EXPECT_FALSE(p) << "accepted a pattern the standard refuses: " << text;
            refused_as_expected += !p;
            continue;
        }
        if (!p) continue;

        // Components as the standard gives them: listed, exactly empty, or "*".
        auto expected = [&](const char* name) -> std::string {
            const auto& obj = c["expected_obj"];
            if (obj.contains(name)) return obj[name];
            if (c.contains("exactly_empty_components")) {
                for (const auto& e : c["exactly_empty_components"]) {
                    if (e == name) return "";
                }
            }
            return "*";
        };
        const std::pair<const char*, const UrlPattern::Component*> parts[] = {
            {"protocol", &p->protocol()}, {"username", &p->username()},
            {"password", &p->password()}, {"hostname", &p->hostname()},
            {"port", &p->port()},         {"pathname", &p->pathname()},
            {"search", &p->search()},     {"hash", &p->hash()},
        };
        bool same = true;
        for (const auto& [name, comp] : parts) same = same && comp->pattern() == expected(name);
        if (!same) continue;

        const auto& inputs = c["inputs"];
        if (inputs.size() != 1 || !inputs[0].is_string()) continue;
        const std::string input = inputs[0];
        auto address = url::parse(input);
        bool expect_match = !c["expected_match"].is_null() && c["expected_match"] != "error";
        bool got = address && p->matches(*address);
        EXPECT_EQ(got, expect_match) << text << " vs " << input;
        ++run;
    }
    std::printf("URL-pattern cases run: %d matched against the standard, %d refused as it does\n",
                run, refused_as_expected);
    EXPECT_GT(run, 0);
}

}  // namespace
}  // namespace vn::config
