// WebKit load failures in the web-error-status numbers the program's offline hook knows.
#pragma once

#include <glib.h>

namespace vn::shell::detail {

// Status for a failed load's GError (its domain is that of the layer that failed: WebKit, GIO,
// the resolver, TLS or libsoup).
int web_error_status(const GError* error);
// Status for a certificate rejected during a load, from its GTlsCertificateFlags.
int tls_error_status(unsigned flags);

}  // namespace vn::shell::detail
