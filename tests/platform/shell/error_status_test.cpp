// WebKit, GIO, resolver, TLS and libsoup failures in the offline hook's status numbers.
#include "platform/shell/detail/error_status.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

namespace {

using vn::shell::detail::http_error_status;
using vn::shell::detail::tls_error_status;
using vn::shell::detail::web_error_status;

// Each row is made into a real GError and mapped. Domain and code count together, since code
// numbers are only unique within a domain; an error from an unknown domain gives 0, the same as no
// error at all.
TEST(WebErrorStatus, MapsEachLayersErrors) {
    struct Case {
        // Domains are quarks registered at run time, so the table cannot be a compile-time
        // constant.
        GQuark domain;
        int code;
        int status;
    };
    const Case cases[] = {
        {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, 14},
        {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_TRANSPORT, 12},
        {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE, 14},
        {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI, 16},
        {WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_FAILED, 16},
        {G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, 13},
        {G_RESOLVER_ERROR, G_RESOLVER_ERROR_TEMPORARY_FAILURE, 13},
        {G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, 12},
        {G_IO_ERROR, G_IO_ERROR_TIMED_OUT, 7},
        {G_IO_ERROR, G_IO_ERROR_HOST_UNREACHABLE, 6},
        {G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE, 6},
        {G_IO_ERROR, G_IO_ERROR_CANCELLED, 14},
        {G_IO_ERROR, G_IO_ERROR_BROKEN_PIPE, 10},
        {G_IO_ERROR, G_IO_ERROR_PROXY_NEED_AUTH, 18},
        {G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, 5},
        {G_TLS_ERROR, G_TLS_ERROR_CERTIFICATE_REQUIRED, 3},
        {SOUP_SESSION_ERROR, SOUP_SESSION_ERROR_PARSING, 8},
        {SOUP_SESSION_ERROR, SOUP_SESSION_ERROR_TOO_MANY_REDIRECTS, 15},
        {g_quark_from_static_string("some-other-layer"), 1, 0},
    };
    for (const auto& c : cases) {
        GError* e = g_error_new_literal(c.domain, c.code, "x");
        // EXPECT rather than ASSERT keeps the loop going to g_error_free, which the caller owes
        // for the error made above.
        EXPECT_EQ(web_error_status(e), c.status) << g_quark_to_string(c.domain) << " " << c.code;
        g_error_free(e);
    }
    EXPECT_EQ(web_error_status(nullptr), 0);
}

// The argument is a set of bit flags, so several can be raised at once; expired (2) wins over
// unknown authority (5) in the last check.
TEST(WebErrorStatus, CertificateFlags) {
    EXPECT_EQ(tls_error_status(G_TLS_CERTIFICATE_EXPIRED), 2);
    EXPECT_EQ(tls_error_status(G_TLS_CERTIFICATE_BAD_IDENTITY), 1);
    EXPECT_EQ(tls_error_status(G_TLS_CERTIFICATE_REVOKED), 4);
    EXPECT_EQ(tls_error_status(G_TLS_CERTIFICATE_UNKNOWN_CA), 5);
    EXPECT_EQ(tls_error_status(G_TLS_CERTIFICATE_INSECURE), 5);
    // More than one fault: the most specific one is told.
    EXPECT_EQ(tls_error_status(G_TLS_CERTIFICATE_UNKNOWN_CA | G_TLS_CERTIFICATE_EXPIRED), 2);
}

TEST(WebErrorStatus, HttpErrorAnswers) {
    // Only 400 to 599 fail a navigation; the missing-credential answers have their own numbers.
    const std::pair<unsigned, int> cases[] = {
        {200, -1}, {204, -1}, {304, -1}, {399, -1}, {400, 0}, {401, 17}, {403, 0},
        {404, 0},  {407, 18}, {500, 0},  {503, 0},  {599, 0}, {600, -1}, {0, -1},
    };
    // -1 means the answer is no failure, so both edges are tried on each side: 399 and 600 give
    // -1, 400 and 599 give 0. The codes 401 and 407 give 17 and 18; the latter is also the number
    // for G_IO_ERROR_PROXY_NEED_AUTH above.
    for (auto [code, status] : cases) EXPECT_EQ(http_error_status(code), status) << code;
}

}  // namespace
