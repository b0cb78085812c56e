// Runs the URL and host cases of the Web Platform Tests through the parser.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/url/url.hpp"
#include "tests/platform/url/wpt_url_data.hpp"

namespace vn::url {
namespace {

using nlohmann::json;

// Input and base together identify a case; the reason is only printed. The pointers refer to
// string literals and are not owned.
struct ExpectedFailure {
    const char* input;  // UTF-8
    const char* base;   // nullptr: no base
    const char* reason;
};

// Cases this parser is known to disagree with, each with its reason. The web engine on these
// machines (WebKitGTK over ICU 72) gives the same answer as we do for every one of them.

// This data still expects an ASCII "xn--" label to pass unchecked. The standard now decodes such
// a label and validates the result, as ICU's UTS #46 does, so these hosts are refused.
constexpr const char* kUncheckedALabel =
    "ASCII \"xn--\" label that does not decode to a valid label is refused (data predates the "
    "check)";

// Inputs are matched byte for byte, so spellings that differ only in the case of "xn--" need their
// own entries.
const std::vector<ExpectedFailure> kUrlTestDataExpected = {
    {"http://a.b.c.xn--pokxncvks", nullptr, kUncheckedALabel},
    {"http://10.0.0.xn--pokxncvks", nullptr, kUncheckedALabel},
    {"http://a.b.c.XN--pokxncvks", nullptr, kUncheckedALabel},
    {"http://a.b.c.Xn--pokxncvks", nullptr, kUncheckedALabel},
    {"http://10.0.0.XN--pokxncvks", nullptr, kUncheckedALabel},
    {"http://10.0.0.xN--pokxncvks", nullptr, kUncheckedALabel},
    {"file://xn--/p", nullptr, "empty \"xn--\" label is refused"},
    {"https://xn--/", nullptr, "empty \"xn--\" label is refused"},
};

// Unicode 15.1 changed these mappings; ICU 72 (Unicode 15.0) has the earlier ones.
constexpr const char* kUnicode151 = "IDNA mapping changed in Unicode 15.1; ICU 72 has Unicode 15.0";

const std::vector<ExpectedFailure> kToAsciiExpected = {
    {"xn--a", nullptr, kUncheckedALabel},
    {"xn--a.xn--zca", nullptr, kUncheckedALabel},
    {"xn--ls8h=", nullptr, kUncheckedALabel},
    {"xn--1ug.example", nullptr, "A-label decodes to a lone U+200D, which CheckJoiners refuses"},
    {"xn--a-yoc", nullptr, "A-label decodes to a label that CheckBidi refuses"},
    {"xn--zn7c.com", nullptr, "A-label decodes to U+FFFD, which is disallowed"},
    {"xn--0.com", nullptr, kUncheckedALabel},
    {"look\u180Eout.net", nullptr, kUnicode151},
    {"look\u206Bout.net", nullptr, kUnicode151},
    {"\u04C0.com", nullptr, kUnicode151},
    {"\U0002F868.com", nullptr, kUnicode151},
    {"\u2183.com", nullptr, kUnicode151},
    {"\u1E9E.com", nullptr, kUnicode151},
    {"\u1E9E.foo.com", nullptr, kUnicode151},
};

// Finds the listed reason for a case, or nullptr if it is not listed. A missing base and a null
// base count as the same thing, so the host cases, listed without a base, match too.
const char* expected_reason(const std::vector<ExpectedFailure>& list, const json& c) {
    const std::string input = c.at("input").get<std::string>();
    const bool has_base = c.contains("base") && !c.at("base").is_null();
    for (const auto& e : list) {
        // Once this line has passed, has_base also tells that e.base is not null, which the string
        // comparison below needs.
        if (input != e.input || has_base != (e.base != nullptr)) continue;
        if (!has_base || c.at("base").get<std::string>() == e.base) return e.reason;
    }
    return nullptr;
}

// Quotes a string as JSON, so control characters and quotes in odd inputs stay visible on one
// line. dump() throws if the string is not valid UTF-8.
std::string show(const std::string& s) { return json(s).dump(); }

// Returns the mismatches of one case, empty when it passes.
std::vector<std::string> run_url_case(const json& c) {
    std::vector<std::string> problems;
    const std::string input = c.at("input").get<std::string>();
    std::optional<Url> base;
    // Kept apart from "no base". If an unparsable base were treated as none, an absolute input
    // would parse by itself and hide the failure.
    bool base_failed = false;
    if (!c.at("base").is_null()) {
        auto b = parse(c.at("base").get<std::string>());
        if (b) {
            base = std::move(*b);
        } else {
            base_failed = true;
        }
    }
    auto result = base_failed ? std::expected<Url, ParseError>(std::unexpected(ParseError::failure))
                              : parse(input, base ? &*base : nullptr);

    // Without the "failure" key the case must parse. With it, only the failure is checked, as
    // there are no parts to compare.
    if (c.value("failure", false)) {
        if (result) problems.push_back("parsed as " + show(result->href()) + ", expected failure");
        // "Relative to a non-opaque-path base" means it must also fail against an opaque path.
        if (c.value("relativeTo", "") == "non-opaque-path-base") {
            // No slash follows the colon, so this URL has an opaque path. An input that fails only
            // for want of a usable base must fail here as well.
            const auto opaque = parse("sc:opaque");
            if (parse(input, &*opaque)) problems.push_back("parsed against an opaque-path base");
        }
        return problems;
    }
    if (!result) {
        problems.push_back("failed to parse, expected " + show(c.at("href").get<std::string>()));
        return problems;
    }
    const Url& u = *result;
    // Compares a part only if the case gives it, so an absent key is no mismatch. One case can
    // report several parts, because a mismatch does not end the checks.
    auto check = [&](const char* key, const std::string& got) {
        if (!c.contains(key)) return;
        const std::string want = c.at(key).get<std::string>();
        if (got != want)
            problems.push_back(std::string(key) + " " + show(got) + " != " + show(want));
    };
    check("href", u.href());
    // The scheme is stored without its colon and the data has it: "https" is compared as "https:".
    check("protocol", u.scheme + ":");
    check("username", u.username);
    check("password", u.password);
    // Includes the port, unlike the hostname below: "example.com:8080" against "example.com".
    check("host", u.host_and_port());
    check("hostname", u.hostname());
    check("port", u.port_text());
    check("pathname", u.pathname);
    check("search", u.search);
    check("hash", u.hash);
    check("origin", u.origin());
    // The serialisation must read back as itself.
    if (auto again = parse(u.href()); !again || again->href() != u.href()) {
        problems.push_back("href does not parse back to itself");
    }
    return problems;
}

std::vector<std::string> run_toascii_case(const json& c) {
    std::vector<std::string> problems;
    const std::string input = c.at("input").get<std::string>();
    const auto result = parse("https://" + input + "/x");
    if (c.at("output").is_null()) {
        if (result) problems.push_back("host " + show(result->hostname()) + ", expected failure");
        return problems;
    }
    const std::string want = c.at("output").get<std::string>();
    if (!result) {
        problems.push_back("failed, expected " + show(want));
        return problems;
    }
    if (result->hostname() != want)
        problems.push_back("host " + show(result->hostname()) + " != " + show(want));
    // Shows that the host ended where the input did. An input with a slash, such as "a/b", would
    // give the host "a" but the path "/b/x".
    if (result->pathname != "/x") problems.push_back("pathname " + show(result->pathname));
    if (result->href() != "https://" + want + "/x")
        problems.push_back("href " + show(result->href()));
    return problems;
}

// Runs one data file and sorts each case by two facts, whether it passed and whether it is listed.
// Listed failures are printed and tolerated, unlisted ones fail the test, and a listed case that
// passes fails it too, so the lists cannot go stale.
template <typename Run>
void run_file(const char* file, const std::vector<ExpectedFailure>& expected, Run run) {
    const auto data = test::load_wpt_json(file);
    // The skip returns from this function, which must therefore return void. Callers have nothing
    // after the call, so the test ends as skipped.
    if (!data)
        GTEST_SKIP() << "no " << file << " in " << test::wpt_url_dir()
                     << " (the shared folder is absent)";
    int total = 0;
    int passed = 0;
    std::vector<std::string> listed_failures;
    for (const auto& c : *data) {
        // Entries that are not objects, such as the strings used as remarks in the data, are
        // neither run nor counted.
        if (!c.is_object()) continue;
        ++total;
        const std::string input = c.at("input").get<std::string>();
        const std::string where =
            show(input) + (c.contains("base") && !c.at("base").is_null()
                               ? " against " + show(c.at("base").get<std::string>())
                               : "");
        const auto problems = run(c);
        // Looked up for passing cases too, since the check below needs to know whether they are
        // listed.
        const char* reason = expected_reason(expected, c);
        if (problems.empty()) {
            ++passed;
            EXPECT_EQ(reason, nullptr) << where << " is listed as an expected failure but passes";
            continue;
        }
        if (reason != nullptr) {
            listed_failures.push_back(where + ": " + reason);
            continue;
        }
        // Gathers the mismatches of the case into a single failure, one per line under its input
        // and base.
        std::string text;
        for (const auto& p : problems) text += "\n    " + p;
        ADD_FAILURE() << where << text;
    }
    std::printf("%s: %d / %d passed\n", file, passed, total);
    for (const auto& f : listed_failures) std::printf("  expected failure: %s\n", f.c_str());
    // Guards against a file that loads but holds no cases, which would otherwise pass without
    // testing anything.
    EXPECT_GT(total, 0);
}

TEST(UrlConformance, UrlTestData) {
    run_file("urltestdata.json", kUrlTestDataExpected, run_url_case);
}

TEST(UrlConformance, ToAscii) { run_file("toascii.json", kToAsciiExpected, run_toascii_case); }

}  // namespace
}  // namespace vn::url
