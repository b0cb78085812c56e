// The floor the shell is measured against: a minimal WebKitGTK window with no shell in it.
//   vn_bare_webview <address> <asset folder>
// It serves <asset folder> on app://localhost/ and answers every POST to ipc://localhost/ with
// "null" at once (CORS open, preflights too); a POST to ipc://localhost/__result prints its body
// as "BENCH <body>" and ends the program.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string g_assets;

void answer(WebKitURISchemeRequest* req, int status, const std::string& body, const char* origin) {
    GInputStream* in = g_memory_input_stream_new_from_data(g_memdup2(body.data(), body.size()),
                                                           body.size(), g_free);
    WebKitURISchemeResponse* r = webkit_uri_scheme_response_new(in, body.size());
    webkit_uri_scheme_response_set_status(r, status, nullptr);
    webkit_uri_scheme_response_set_content_type(r, "application/json");
    SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(h, "Access-Control-Allow-Origin", origin ? origin : "*");
    soup_message_headers_append(h, "Access-Control-Allow-Methods", "POST");
    soup_message_headers_append(h, "Access-Control-Allow-Headers",
                                "Content-Type, X-Shell-Invoke-Key");
    soup_message_headers_append(h, "Access-Control-Max-Age", "600");
    webkit_uri_scheme_response_set_http_headers(r, h);
    webkit_uri_scheme_request_finish_with_response(req, r);
    g_object_unref(r);
    g_object_unref(in);
}

void on_ipc(WebKitURISchemeRequest* req, gpointer) {
    SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(req);
    const char* origin = h ? soup_message_headers_get_one(h, "Origin") : nullptr;
    const char* method = webkit_uri_scheme_request_get_http_method(req);
    if (method && std::strcmp(method, "OPTIONS") == 0) return answer(req, 204, "", origin);
    std::string body;
    if (GInputStream* in = webkit_uri_scheme_request_get_http_body(req)) {
        char buf[16384];
        gssize n;
        while ((n = g_input_stream_read(in, buf, sizeof buf, nullptr, nullptr)) > 0)
            body.append(buf, n);
        g_object_unref(in);
    }
    if (std::strcmp(webkit_uri_scheme_request_get_path(req), "/__result") == 0) {
        std::printf("BENCH %s\n", body.c_str());
        std::fflush(stdout);
        answer(req, 200, "null", origin);
        gtk_main_quit();
        return;
    }
    answer(req, 200, "null", origin);
}

void on_app(WebKitURISchemeRequest* req, gpointer) {
    std::string path = webkit_uri_scheme_request_get_path(req);
    std::ifstream in(g_assets + path, std::ios::binary);
    if (!in || path.find("..") != std::string::npos) {
        GError* e = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
        webkit_uri_scheme_request_finish_error(req, e);
        g_error_free(e);
        return;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    std::string s = ss.str();
    GInputStream* st =
        g_memory_input_stream_new_from_data(g_memdup2(s.data(), s.size()), s.size(), g_free);
    // Cross-origin isolated, so the page's clock has its fine resolution.
    WebKitURISchemeResponse* r = webkit_uri_scheme_response_new(st, s.size());
    webkit_uri_scheme_response_set_content_type(
        r, path.ends_with(".js") ? "text/javascript" : "text/html");
    SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(h, "Cross-Origin-Opener-Policy", "same-origin");
    soup_message_headers_append(h, "Cross-Origin-Embedder-Policy", "require-corp");
    webkit_uri_scheme_response_set_http_headers(r, h);
    webkit_uri_scheme_request_finish_with_response(req, r);
    g_object_unref(r);
    g_object_unref(st);
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    if (argc < 2) return 2;
    g_assets = argc > 2 ? argv[2] : ".";
    WebKitWebContext* ctx = webkit_web_context_get_default();
    WebKitSecurityManager* sec = webkit_web_context_get_security_manager(ctx);
    for (const char* s : {"ipc", "app"}) {
        webkit_security_manager_register_uri_scheme_as_secure(sec, s);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, s);
    }
    webkit_web_context_register_uri_scheme(ctx, "ipc", on_ipc, nullptr, nullptr);
    webkit_web_context_register_uri_scheme(ctx, "app", on_app, nullptr, nullptr);
    GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(win), 1280, 800);
    GtkWidget* wv = webkit_web_view_new_with_context(ctx);
    gtk_container_add(GTK_CONTAINER(win), wv);
    g_signal_connect(win, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(win);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(wv), argv[1]);
    gtk_main();
    return 0;
}
