// What the program relies on beyond the shared conformance data: host texts, origins, and the
// forms of an address a user may type.
#include "platform/url/url.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vn::url {
namespace {

struct HostCase {
    const char* input;
    const char* host;  // nullptr: the address must not parse
};

// Hosts are compared as text, so every spelling of one host must come out as one text, and
// look-alike tricks must come out as the host the web engine would contact.
TEST(UrlHost, SpellingsOfAHostComeOutAsOneText) {
    const HostCase cases[] = {
        {"https://app.velunor.io/app/tembril", "app.velunor.io"},
        {"https://APP.Velunor.IO/", "app.velunor.io"},
        {"https://app%2Evelunor.io/", "app.velunor.io"},
        {"https://\xEF\xBD\x81pp.velunor.io/", "app.velunor.io"},  // full-width "a"
        {"https://app\xE3\x80\x82velunor.io/", "app.velunor.io"},  // ideographic full stop
        {"https://app.velunor.io./", "app.velunor.io."},           // a different host text
        {"https://app.velunor.io@evil.example/", "evil.example"},
        {"https://app.velunor.io:pw@evil.example/", "evil.example"},
        {"https://evil.example\\@app.velunor.io/", "evil.example"},
        {"https://evil.example#@app.velunor.io/", "evil.example"},
        {"https://evil.example?@app.velunor.io/", "evil.example"},
        {"https:app.velunor.io/", "app.velunor.io"},
        {"https:\\\\app.velunor.io\\x", "app.velunor.io"},
        {"https://0x7f.1/", "127.0.0.1"},
        {"https://[0:0::1]/", "[::1]"},
        {"https://b\xC3\xBC"
         "cher.example/",
         "xn--bcher-kva.example"},
        {"https://app.velunor.io\xE2\x80\x8B/", "app.velunor.io"},  // zero-width space is ignored
        {"https://app velunor.io/", nullptr},
        {"https://app.velunor.io%00/", nullptr},
        {"https://app.velunor%2Fio/", nullptr},
        {"https://\xFF.velunor.io/", nullptr},  // not UTF-8
        {"https://1.2.3.256/", nullptr},
        {"https:///", nullptr},
    };
    for (const auto& c : cases) {
        const auto u = parse(c.input);
        if (c.host == nullptr) {
            EXPECT_FALSE(u.has_value()) << c.input << " parsed with host " << u->hostname();
            continue;
        }
        ASSERT_TRUE(u.has_value()) << c.input;
        EXPECT_EQ(u->hostname(), c.host) << c.input;
    }
}

// The engine converts an international host into at most 2048 characters and refuses a longer
// one; a host it refuses must not pass here.
TEST(UrlHost, InternationalHostLongerThanTheEngineTakesIsRefused) {
    auto host_of = [](int labels) {
        std::string h;
        for (int i = 0; i < labels; ++i) {
            if (i != 0) h += '.';
            for (int k = 0; k < 10; ++k) h += "\xC3\xA9";  // e-acute
        }
        return h;
    };
    const auto fits = parse("https://" + host_of(120) + "/");
    ASSERT_TRUE(fits.has_value());
    EXPECT_EQ(fits->hostname().size(), 2039u);
    EXPECT_FALSE(parse("https://" + host_of(130) + "/").has_value());
    // ASCII hosts are not converted and have no such limit.
    EXPECT_TRUE(parse("https://" + std::string(5000, 'a') + "/").has_value());
}

TEST(UrlParse, TypedFormsOfTheStartAddressAreAccepted) {
    const char* const inputs[] = {
        "https://app.velunor.io/app/tembril?standalone=1&sv=1.0.0.14",
        "HTTPS://APP.VELUNOR.IO/app/tembril?standalone=1&sv=1.0.0.14",
        "  https://app.velunor.io/app/tembril?standalone=1&sv=1.0.0.14\t\n",
        "https://app.velunor.io:443/app/tembril?standalone=1&sv=1.0.0.14",
        "https://app.velunor.io/app/./x/../tembril?standalone=1&sv=1.0.0.14",
    };
    for (const char* input : inputs) {
        const auto u = parse(input);
        ASSERT_TRUE(u.has_value()) << input;
        EXPECT_EQ(u->href(), "https://app.velunor.io/app/tembril?standalone=1&sv=1.0.0.14")
            << input;
        EXPECT_EQ(u->scheme, "https");
        EXPECT_EQ(u->pathname, "/app/tembril");
        EXPECT_EQ(u->search, "?standalone=1&sv=1.0.0.14");
        EXPECT_EQ(u->query, "standalone=1&sv=1.0.0.14");
        EXPECT_TRUE(u->is_special());
    }
}

TEST(UrlParse, RelativeAddressNeedsABase) {
    EXPECT_FALSE(parse("/app/tembril").has_value());
    EXPECT_FALSE(parse("").has_value());
    const auto base = parse("https://app.velunor.io/app/x?q#f");
    ASSERT_TRUE(base.has_value());
    const auto u = parse("../tembril?standalone=1", &*base);
    ASSERT_TRUE(u.has_value());
    EXPECT_EQ(u->href(), "https://app.velunor.io/tembril?standalone=1");
    // A fragment-only reference keeps the base's query.
    EXPECT_EQ(parse("#g", &*base)->href(), "https://app.velunor.io/app/x?q#g");
}

struct OriginCase {
    const char* input;
    const char* origin;
    const char* host;  // the URL API's host getter
    const char* port;
};

TEST(UrlOrigin, DefaultPortIsDroppedAndOthersKept) {
    const OriginCase cases[] = {
        {"https://app.velunor.io/x", "https://app.velunor.io", "app.velunor.io", ""},
        {"https://app.velunor.io:443/x", "https://app.velunor.io", "app.velunor.io", ""},
        {"https://app.velunor.io:0443/x", "https://app.velunor.io", "app.velunor.io", ""},
        {"https://app.velunor.io:8443/x", "https://app.velunor.io:8443", "app.velunor.io:8443",
         "8443"},
        {"https://app.velunor.io:80/x", "https://app.velunor.io:80", "app.velunor.io:80", "80"},
        {"http://app.velunor.io:80/x", "http://app.velunor.io", "app.velunor.io", ""},
        {"http://user:pw@127.0.0.1:8080/", "http://127.0.0.1:8080", "127.0.0.1:8080", "8080"},
        {"app://localhost/index.html", "null", "localhost", ""},
        {"file:///tmp/x", "null", "", ""},
        {"blob:https://app.velunor.io:8443/uuid", "https://app.velunor.io:8443", "", ""},
    };
    for (const auto& c : cases) {
        const auto u = parse(c.input);
        ASSERT_TRUE(u.has_value()) << c.input;
        EXPECT_EQ(u->origin(), c.origin) << c.input;
        EXPECT_EQ(u->host_and_port(), c.host) << c.input;
        EXPECT_EQ(u->port_text(), c.port) << c.input;
    }
    EXPECT_FALSE(parse("https://app.velunor.io:65536/").has_value());
    EXPECT_FALSE(parse("https://app.velunor.io:8443x/").has_value());
    EXPECT_EQ(default_port("https"), 443);
    EXPECT_EQ(default_port("ftp"), 21);
    EXPECT_EQ(default_port("app"), std::nullopt);
}

TEST(UrlParse, NullAndEmptyComponentsStayApart) {
    const auto none = parse("https://a.example/p");
    const auto empty = parse("https://a.example/p?#");
    ASSERT_TRUE(none && empty);
    EXPECT_EQ(none->query, std::nullopt);
    EXPECT_EQ(empty->query, "");
    EXPECT_EQ(empty->fragment, "");
    EXPECT_EQ(empty->search, "");
    EXPECT_EQ(empty->hash, "");
    EXPECT_EQ(empty->href(), "https://a.example/p?#");
    const auto opaque = parse("mailto:someone@example.com");
    ASSERT_TRUE(opaque);
    EXPECT_TRUE(opaque->opaque_path);
    EXPECT_EQ(opaque->host, std::nullopt);
    EXPECT_EQ(opaque->hostname(), "");
}

// Bytes that are not UTF-8 are read as U+FFFD, as the engine decodes them, never passed through.
TEST(UrlParse, InvalidUtf8BecomesReplacementCharacter) {
    const auto u = parse("https://a.example/\xFF\xC3?\xE2\x82#\xF0\x9F\x98");
    ASSERT_TRUE(u);
    EXPECT_EQ(u->pathname, "/%EF%BF%BD%EF%BF%BD");
    EXPECT_EQ(u->query, "%EF%BF%BD");
    EXPECT_EQ(u->fragment, "%EF%BF%BD");
}

TEST(UrlDomainToAscii, StrictAddsDnsLengthAndStd3Rules) {
    const std::string label64(64, 'a');
    EXPECT_EQ(domain_to_ascii(label64 + ".example"), label64 + ".example");
    EXPECT_EQ(domain_to_ascii(label64 + ".example", true), std::nullopt);
    EXPECT_EQ(domain_to_ascii("a_b.example"), "a_b.example");
    EXPECT_EQ(domain_to_ascii("a_b.example", true), std::nullopt);
    EXPECT_EQ(domain_to_ascii("B\xC3\xBC"
                              "cher.Example",
                              true),
              "xn--bcher-kva.example");
    EXPECT_EQ(domain_to_ascii("a b"), std::nullopt);
    EXPECT_EQ(domain_to_ascii("\xE2\x80\x8B"), std::nullopt);  // maps to nothing
}

}  // namespace
}  // namespace vn::url
