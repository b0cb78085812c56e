// WebKit load failures in the web-error-status numbers the program's offline hook knows.
#pragma once

#include <glib.h>

namespace vn::shell::detail {

// Status for a failed load's GError (its domain is that of the layer that failed: WebKit, GIO,
// the resolver, TLS or libsoup).
int web_error_status(const GError* error);
// Status for a main resource answered with this HTTP status code, or -1 when the code is no
// error (below 400 or above 599).
int http_error_status(unsigned code);
// Status for a certificate rejected during a load, from its GTlsCertificateFlags.
int tls_error_status(unsigned flags);

}  // namespace vn::shell::detail
