/*
 * Table-driven checks of two matchers, Glob for labels and UrlPattern for addresses. Both work in
 * two stages: compile reads the pattern text and may refuse it, then matches answers yes or no for
 * one candidate. For URL patterns the tables follow those stages, first the components a short
 * form is completed to, then the forms refused, then matching. Candidate addresses are parsed
 * before matching, so patterns are compared with parsed parts and not with raw text.
 */
#include <gtest/gtest.h>

#include "config/glob.hpp"
#include "config/url_pattern.hpp"

namespace vn::config {
namespace {

TEST(Glob, MatchesTheWholeLabel) {
    struct Case {
        std::string_view glob, label;
        bool match;
    };
    // A star takes zero or more characters, and the match must cover the whole label. "a*b*c"
    // therefore accepts "a-b-b-c" but not "a-b-b-cd". For "*-*-x" on "a-b-c-x" the second star has
    // to grow from "b" to "b-c" before the rest fits. A "]" right after "[" and a "-" right before
    // "]" are ordinary members of a class, and both "!" and "^" negate it.
    const Case cases[] = {
        {"private-*", "private-", true},
        {"private-*", "private-abc", true},
        {"private-*", "private", false},
        {"private-*", "Private-abc", false},
        {"private-*", "xprivate-abc", false},
        {"main", "main", true},
        {"main", "Main", false},
        {"main", "main ", false},
        {"main", "mai", false},
        {"velunor-korrin-*", "velunor-korrin-", true},
        {"velunor-korrin-*", "velunor-korrin", false},
        {"*", "", true},
        {"", "", true},
        {"", "a", false},
        {"a*b*c", "abc", true},
        {"a*b*c", "a-b-b-c", true},
        {"a*b*c", "a-b-b-cd", false},
        {"*-*-x", "a-b-c-x", true},
        {"a**b", "ab", true},
        {"**", "", true},
        {"a**", "a*", true},
        {"a**", "ab", true},
        {"a**", "b", false},
        {"caf\xc3\xa9-*", "caf\xc3\xa9-1", true},
        {"?", "a", true},
        {"?", "", false},
        {"?", "ab", false},
        {"?", "\xc3\xa9", true},  // one character, two bytes
        {"w[0-9]", "w7", true},
        {"w[0-9]", "wx", false},
        {"w[!0-9]", "wx", true},
        {"w[^0-9]", "w7", false},
        {"[]x]", "]", true},
        {"[a-]", "-", true},
        {"*[ab]", "zzb", true},
    };
    for (const Case& c : cases) {
        auto g = Glob::compile(c.glob);
        ASSERT_TRUE(g) << c.glob;
        EXPECT_EQ(g->matches(c.label), c.match) << '"' << c.glob << "\" vs \"" << c.label << '"';
        // The original pattern text has to stay available unchanged after compiling.
        EXPECT_EQ(g->text(), c.glob);
    }
}

TEST(Glob, RefusesBrokenClasses) {
    EXPECT_EQ(Glob::compile("[abc").error(), GlobError::unclosed_class);
    EXPECT_EQ(Glob::compile("x[").error(), GlobError::unclosed_class);
    // The class is closed, but its range runs backwards, "z" being above "a"; this has its own
    // error, apart from a missing bracket.
    EXPECT_EQ(Glob::compile("[z-a]").error(), GlobError::bad_range);
}

url::Url parsed(std::string_view s) {
    auto u = url::parse(s);
    // Throws instead of returning something empty, so that a mistyped address in a table fails the
    // test and cannot pass as an expected non-match.
    if (!u) throw std::runtime_error("test address does not parse: " + std::string(s));
    return *u;
}

TEST(UrlPattern, CompletesTheCapabilityForms) {
    struct Case {
        std::string_view text, protocol, hostname, port, pathname, search, hash;
    };
    // An omitted port compiles to the empty string, meaning the scheme's default, so ":443" under
    // https also becomes empty. An omitted path, search or hash becomes "*", and a bare "/" or an
    // empty "?#" counts as omitted. Scheme and host are lowered.
    const Case cases[] = {
        {"https://app.velunor.io", "https", "app.velunor.io", "", "*", "*", "*"},
        {"https://*.velunor.io", "https", "*.velunor.io", "", "*", "*", "*"},
        {"https://app.velunor.io/", "https", "app.velunor.io", "", "*", "*", "*"},
        {"https://app.velunor.io/?#", "https", "app.velunor.io", "", "*", "*", "*"},
        {"HTTPS://App.Velunor.IO:443", "https", "app.velunor.io", "", "*", "*", "*"},
        {"https://app.velunor.io:8443/x?y#z", "https", "app.velunor.io", "8443", "/x", "y", "z"},
        {"https://app.velunor.io:*", "https", "app.velunor.io", "*", "*", "*", "*"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto p = UrlPattern::compile(c.text);
        ASSERT_TRUE(p);
        // The text keeps its original spelling, while the components below are normalised.
        EXPECT_EQ(p->text(), c.text);
        EXPECT_EQ(p->protocol().pattern(), c.protocol);
        // User name and password are wildcards in each of these forms, which is why an address
        // with credentials can still match a pattern without them.
        EXPECT_EQ(p->username().pattern(), "*");
        EXPECT_EQ(p->password().pattern(), "*");
        EXPECT_EQ(p->hostname().pattern(), c.hostname);
        EXPECT_EQ(p->port().pattern(), c.port);
        EXPECT_EQ(p->pathname().pattern(), c.pathname);
        EXPECT_EQ(p->search().pattern(), c.search);
        EXPECT_EQ(p->hash().pattern(), c.hash);
    }
}

TEST(UrlPattern, RefusesWhatItDoesNotRead) {
    // Named groups, alternatives, braces and modifiers are pattern syntax that is refused rather
    // than read as literal text. The rest lack a usable scheme, host or port, for example 99999,
    // which is above 65535, or carry an IPv6 host or credentials.
    for (auto text :
         {"https://:sub.velunor.io", "https://(a|b).velunor.io", "https://{a.}?velunor.io",
          "https://app.velunor.io/:name", "https://app.velunor.io/*?x", "https://app.velunor.io/a+",
          "https://[::1]", "https://app.velunor.io:99999", "https://app.velunor.io:8x",
          "app.velunor.io", "https:app.velunor.io", "https://", "://app.velunor.io",
          "https://a b.io", "https://u:p@h.io"}) {
        EXPECT_FALSE(UrlPattern::compile(text)) << text;
    }
}

TEST(UrlPattern, MatchesSchemeHostAndDefaultPortOnly) {
    struct Case {
        std::string_view pattern, address;
        bool match;
    };
    const Case cases[] = {
        {"https://app.velunor.io", "https://app.velunor.io", true},
        {"https://app.velunor.io", "https://app.velunor.io/app/tembril?standalone=1#x", true},
        {"https://app.velunor.io", "https://user:pw@app.velunor.io/", true},
        {"https://app.velunor.io", "https://app.velunor.io:443/", true},
        {"https://app.velunor.io", "https://app.velunor.io:444/", false},
        {"https://app.velunor.io", "http://app.velunor.io/", false},
        {"https://app.velunor.io", "https://www.velunor.io/", false},
        {"https://*.velunor.io", "https://www.velunor.io/", true},
        {"https://*.velunor.io", "https://a.b.c.velunor.io/", true},
        {"https://*.velunor.io", "https://velunor.io/", false},
        {"https://*.velunor.io", "https://xvelunor.io/", false},
        {"https://*.velunor.io", "https://www.velunor.io.example/", false},
        {"https://*.velunor.io", "https://www.velunor.io:8443/", false},
        {"https://app.velunor.io:8443", "https://app.velunor.io:8443/", true},
        {"https://app.velunor.io:8443", "https://app.velunor.io/", false},
        {"https://app.velunor.io:*", "https://app.velunor.io:1/", true},
        {"https://app.velunor.io/a/*", "https://app.velunor.io/a/b/c", true},
        {"https://app.velunor.io/a/*", "https://app.velunor.io/b/", false},
        {"https://app.velunor.io/a?x=*", "https://app.velunor.io/a?x=1", true},
        {"https://app.velunor.io/a?x=*", "https://app.velunor.io/a?y=1", false},
        {"https://h.io/*a*b", "https://h.io/xaab", true},
        {"https://h.io/*a*b", "https://h.io/xba", false},
    };
    for (const Case& c : cases) {
        auto p = UrlPattern::compile(c.pattern);
        ASSERT_TRUE(p) << c.pattern;
        EXPECT_EQ(p->matches(parsed(c.address)), c.match) << c.pattern << " vs " << c.address;
    }
}

}  // namespace
}  // namespace vn::config
