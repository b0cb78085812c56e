/*
 * Turns three forms of load failure into one set of status numbers. A GError is sorted by its
 * domain first and its code second, since a code means something only within its domain; GIO
 * errors go on to a table of their own. HTTP status codes and certificate flags are plain numbers
 * and have separate functions. Nothing here keeps state, so the functions can be called in any
 * order.
 */
#include "platform/shell/detail/error_status.hpp"

#include <gio/gio.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

namespace vn::shell::detail {
namespace {

// These values leave as plain ints, so the numbers themselves must stay fixed. 0 is a failure
// without a closer match, not success.
enum Status : int {
    kUnknown = 0,
    kCertCommonNameIncorrect = 1,
    kCertExpired = 2,
    kClientCertContainsErrors = 3,
    kCertRevoked = 4,
    kCertInvalid = 5,
    kServerUnreachable = 6,
    kTimeout = 7,
    kInvalidServerResponse = 8,
    kConnectionAborted = 9,
    kConnectionReset = 10,
    kDisconnected = 11,
    kCannotConnect = 12,
    kHostNameNotResolved = 13,
    kOperationCanceled = 14,
    kRedirectFailed = 15,
    kUnexpectedError = 16,
    kAuthRequired = 17,
    kProxyAuthRequired = 18,
};

int io_status(int code) {
    switch (code) {
        case G_IO_ERROR_CANCELLED:
            return kOperationCanceled;
        case G_IO_ERROR_CONNECTION_REFUSED:
            return kCannotConnect;
        case G_IO_ERROR_TIMED_OUT:
            return kTimeout;
        case G_IO_ERROR_HOST_NOT_FOUND:
            return kHostNameNotResolved;
        case G_IO_ERROR_HOST_UNREACHABLE:
        case G_IO_ERROR_NETWORK_UNREACHABLE:
            return kServerUnreachable;
        case G_IO_ERROR_BROKEN_PIPE:
            // GLib gives both names the same value, so a second case label would not compile.
            return kConnectionReset;  // also CONNECTION_CLOSED
        case G_IO_ERROR_NOT_CONNECTED:
            return kDisconnected;
        case G_IO_ERROR_PROXY_AUTH_FAILED:
        case G_IO_ERROR_PROXY_NEED_AUTH:
            return kProxyAuthRequired;
        case G_IO_ERROR_PROXY_FAILED:
        case G_IO_ERROR_PROXY_NOT_ALLOWED:
            return kCannotConnect;
        default:
            return kUnexpectedError;
    }
}

}  // namespace

// Error domains are quarks registered at run time, not constants, hence the chain of ifs instead
// of a switch. A null error gives 0.
int web_error_status(const GError* error) {
    if (!error) return kUnknown;
    const GQuark d = error->domain;
    const int code = error->code;
    if (d == WEBKIT_NETWORK_ERROR) {
        switch (code) {
            case WEBKIT_NETWORK_ERROR_CANCELLED:
                return kOperationCanceled;
            case WEBKIT_NETWORK_ERROR_TRANSPORT:
            case WEBKIT_NETWORK_ERROR_FAILED:
                return kCannotConnect;
            default:
                return kUnexpectedError;
        }
    }
    if (d == WEBKIT_POLICY_ERROR) {
        // WebKit reports this when a policy decision stopped the load, so it counts as a
        // cancellation.
        return code == WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE
                   ? kOperationCanceled
                   : kUnexpectedError;
    }
    if (d == WEBKIT_PLUGIN_ERROR) return kUnexpectedError;
    if (d == G_IO_ERROR) return io_status(code);
    if (d == G_RESOLVER_ERROR) {
        // A name that was not found and a temporary lookup failure both end up as 13.
        return code == G_RESOLVER_ERROR_INTERNAL ? kUnexpectedError : kHostNameNotResolved;
    }
    if (d == G_TLS_ERROR) {
        switch (code) {
            case G_TLS_ERROR_CERTIFICATE_REQUIRED:
                return kClientCertContainsErrors;
            case G_TLS_ERROR_BAD_CERTIFICATE:
                return kCertInvalid;
            case G_TLS_ERROR_EOF:
                return kConnectionAborted;
            default:
                return kCertInvalid;
        }
    }
    if (d == SOUP_SESSION_ERROR) {
        switch (code) {
            case SOUP_SESSION_ERROR_PARSING:
            case SOUP_SESSION_ERROR_ENCODING:
                return kInvalidServerResponse;
            case SOUP_SESSION_ERROR_TOO_MANY_REDIRECTS:
            case SOUP_SESSION_ERROR_REDIRECT_BAD_URI:
                return kRedirectFailed;
            default:
                return kUnexpectedError;
        }
    }
    // A domain not listed above gives 0, whereas an unlisted WebKit network code gives 16.
    return kUnknown;
}

// 401 gives 17, 407 gives 18, 404 and 503 give 0, and 302 gives -1. Callers must compare with -1,
// because 0 is an error here.
int http_error_status(unsigned code) {
    if (code < 400 || code > 599) return -1;
    if (code == SOUP_STATUS_UNAUTHORIZED) return kAuthRequired;
    if (code == SOUP_STATUS_PROXY_AUTHENTICATION_REQUIRED) return kProxyAuthRequired;
    return kUnknown;
}

// Several flags can be set at once and the first match wins: expired together with a bad identity
// gives 2, not 1. Whatever is left, such as an unknown issuer or no flag at all, gives 5.
int tls_error_status(unsigned flags) {
    if (flags & G_TLS_CERTIFICATE_REVOKED) return kCertRevoked;
    if (flags & G_TLS_CERTIFICATE_EXPIRED) return kCertExpired;
    if (flags & G_TLS_CERTIFICATE_BAD_IDENTITY) return kCertCommonNameIncorrect;
    return kCertInvalid;
}

}  // namespace vn::shell::detail
