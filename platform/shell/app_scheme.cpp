// The app scheme: the program's embedded front end on app://localhost/<path>.
#include <optional>
#include <string>
#include <string_view>

#include "platform/shell/detail/cores.hpp"
#include "platform/text/text.hpp"

namespace vn::shell::detail {
namespace {

// Goes by the text after the last dot of the whole path, in lower case: "img/Logo.PNG" gives
// image/png. A path without a dot, or with an ending not listed, gets the general binary type.
// Browsers refuse module scripts and streamed WebAssembly served under a wrong type.
const char* mime_for(std::string_view path) {
    auto dot = path.rfind('.');
    const std::string ext = text::lower_ascii(dot == std::string_view::npos ? std::string_view()
                                                                            : path.substr(dot + 1));
    if (ext == "html" || ext == "htm") return "text/html";
    if (ext == "js" || ext == "mjs") return "text/javascript";
    if (ext == "css") return "text/css";
    if (ext == "json") return "application/json";
    if (ext == "svg") return "image/svg+xml";
    if (ext == "png") return "image/png";
    if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
    if (ext == "gif") return "image/gif";
    if (ext == "webp") return "image/webp";
    if (ext == "ico") return "image/x-icon";
    if (ext == "woff2") return "font/woff2";
    if (ext == "woff") return "font/woff";
    if (ext == "wasm") return "application/wasm";
    if (ext == "txt") return "text/plain";
    return "application/octet-stream";
}

}  // namespace

void handle_app(WebKitURISchemeRequest* req, AppCore& app) {
    const char* raw_path = webkit_uri_scheme_request_get_path(req);
    GCharPtr decoded(g_uri_unescape_string(raw_path ? raw_path : "/", nullptr));
    std::string path = decoded.str();
    while (!path.empty() && path.front() == '/') path.erase(0, 1);
    // The root address therefore serves index.html, and the type below is worked out from that
    // name too.
    if (path.empty()) path = "index.html";
    std::optional<std::string> content;
    if (app.ctx.asset) content = app.ctx.asset(path);
    // Only a missing value means not found, which is also the outcome when no asset function is
    // set; an asset that exists but is empty is served with length 0.
    if (!content) {
        GErrorPtr err;
        *err.out() = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", path.c_str());
        webkit_uri_scheme_request_finish_error(req, err.get());
        return;
    }
    // g_bytes_new copies the data, so the stream can be read after `content` is gone. The stream
    // holds its own reference, which is why ours is dropped right away.
    auto* bytes = g_bytes_new(content->data(), content->size());
    auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);
    webkit_uri_scheme_request_finish(req, stream.get(), static_cast<gint64>(content->size()),
                                     mime_for(path));
}

}  // namespace vn::shell::detail
