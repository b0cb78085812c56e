#include "shared-signin/src/net/detail/http.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>

#include "shared-signin/src/detail/names.hpp"

namespace vn::signin {

using Clock = std::chrono::steady_clock;

struct HttpClient::Impl {
    detail::ClientConfig config;
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    curl_slist* connect_to = nullptr;

    Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    ~Impl() {
        if (easy != nullptr) curl_easy_cleanup(easy);
        if (multi != nullptr) curl_multi_cleanup(multi);
        curl_slist_free_all(connect_to);
    }
};

HttpClient::HttpClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;
HttpClient::~HttpClient() = default;

bool HttpClient::is_fallback() const { return impl_ && impl_->config.fallback; }

std::chrono::milliseconds HttpClient::total_timeout() const {
    return impl_ ? impl_->config.total_timeout : std::chrono::milliseconds{0};
}

namespace detail {

class Transfer {
  public:
    explicit Transfer(HttpClient::Impl& c) : client(c) {}
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;
    ~Transfer() {
        detach();
        curl_slist_free_all(headers);
    }
    void detach() {
        if (attached) curl_multi_remove_handle(client.multi, client.easy);
        attached = false;
    }

    HttpClient::Impl& client;
    curl_slist* headers = nullptr;
    std::string body;
    long current = 0;  // status of the head being received
    long status = 0;   // status of the final head
    bool head_done = false;
    bool finished = false;
    bool attached = false;
    CURLcode result = CURLE_OK;
};

namespace {

size_t on_header(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::string_view line(data, size * n);
    if (line.starts_with("HTTP/")) {
        const auto sp = line.find(' ');
        long code = 0;
        for (std::size_t i = sp == std::string_view::npos ? line.size() : sp + 1;
             i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
            code = code * 10 + (line[i] - '0');
        }
        t->current = code;
    } else if (line == "\r\n" || line == "\n") {
        // Interim (1xx) heads and redirects the client follows are not the reply.
        if (t->current >= 200 && (t->current < 300 || t->current >= 400)) {
            t->status = t->current;
            t->head_done = true;
        }
    }
    return size * n;
}

size_t on_body(char* data, size_t size, size_t n, void* user) {
    static_cast<Transfer*>(user)->body.append(data, size * n);
    return size * n;
}

enum class Driven { head, finished, deadline, failed };

Driven drive(Transfer& t, Clock::time_point deadline, bool stop_at_head) {
    CURLM* multi = t.client.multi;
    while (true) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) return Driven::failed;
        int queued = 0;
        while (CURLMsg* m = curl_multi_info_read(multi, &queued)) {
            if (m->msg == CURLMSG_DONE && m->easy_handle == t.client.easy) {
                t.finished = true;
                t.result = m->data.result;
            }
        }
        if (t.finished) {
            t.detach();
            return Driven::finished;
        }
        if (stop_at_head && t.head_done) return Driven::head;
        const auto now = Clock::now();
        if (now >= deadline) return Driven::deadline;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        curl_multi_poll(multi, nullptr, 0, static_cast<int>(std::clamp<long long>(left, 1, 100)),
                        nullptr);
    }
}

// Settings of the sign-in client; false when one cannot be applied.
bool apply_settings(CURL* h, const ClientConfig& c) {
    return curl_easy_setopt(h, CURLOPT_USERAGENT, std::string(kUserAgent).c_str()) == CURLE_OK &&
           curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                            static_cast<long>(c.connect_timeout.count())) == CURLE_OK;
}

// What every client keeps, the fallback too: redirects only to https, at most 10 of them
// (the library drops the authorization header on a redirect to another host or port).
void apply_safety(CURL* h) {
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    const bool https_only = curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK &&
                            curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK;
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, https_only ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
}

}  // namespace

bool is_valid_header_value(std::string_view value) {
    return std::none_of(value.begin(), value.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return (c < 0x20 && c != '\t') || c == 0x7F;
    });
}

HttpClient make_http_client(ClientConfig config) {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    auto impl = std::make_unique<HttpClient::Impl>();
    impl->easy = curl_easy_init();
    impl->multi = curl_multi_init();
    if (impl->easy == nullptr || impl->multi == nullptr) {
        // Unusable: every request fails as unavailable without sending anything.
        if (impl->easy != nullptr) curl_easy_cleanup(impl->easy);
        if (impl->multi != nullptr) curl_multi_cleanup(impl->multi);
        impl->easy = nullptr;
        impl->multi = nullptr;
        impl->config = std::move(config);
        return HttpClient(std::move(impl));
    }
    CURL* h = impl->easy;
    if (config.fallback || !apply_settings(h, config)) {
        curl_easy_reset(h);
        config.fallback = true;
        config.total_timeout = std::chrono::seconds(30);
    }
    apply_safety(h);
    if (config.ca_file) curl_easy_setopt(h, CURLOPT_CAINFO, config.ca_file->c_str());
    for (const auto& c : config.connect_to) {
        impl->connect_to = curl_slist_append(impl->connect_to, c.c_str());
    }
    if (impl->connect_to != nullptr) curl_easy_setopt(h, CURLOPT_CONNECT_TO, impl->connect_to);
    if (!config.use_system_proxy) curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
    impl->config = std::move(config);
    return HttpClient(std::move(impl));
}

Reply::Reply(std::unique_ptr<Transfer> t) : transfer(std::move(t)) {}
Reply::Reply(Reply&&) noexcept = default;
Reply::~Reply() = default;
long Reply::status() const { return transfer->status; }

std::expected<Reply, NetError> post_json(HttpClient& client, std::string_view path,
                                         const std::vector<Header>& headers,
                                         const nlohmann::json& body) {
    HttpClient::Impl* impl = client.impl();
    if (impl == nullptr || impl->easy == nullptr) return std::unexpected(NetError::unavailable);
    std::string payload;
    try {
        payload = body.dump();
    } catch (const nlohmann::json::exception&) {
        return std::unexpected(NetError::unavailable);  // a value that is not UTF-8
    }
    auto t = std::make_unique<Transfer>(*impl);
    const auto add = [&t](std::string line) {
        curl_slist* next = curl_slist_append(t->headers, line.c_str());
        if (next != nullptr) t->headers = next;
        return next != nullptr;
    };
    for (const auto& h : headers) {
        if (!is_valid_header_value(h.value)) return std::unexpected(NetError::unavailable);
        if (!add(h.name + ": " + h.value)) return std::unexpected(NetError::unavailable);
    }
    // "Expect:" keeps a long body from waiting on a 100-continue round trip.
    if (!add("content-type: application/json") || !add("Expect:")) {
        return std::unexpected(NetError::unavailable);
    }

    CURL* h = impl->easy;
    const std::string url = std::string(kPlatformBaseAddress) + std::string(path);
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(payload.size()));
    curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, payload.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, t->headers);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, t.get());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, t.get());
    if (curl_multi_add_handle(impl->multi, h) != CURLM_OK) {
        return std::unexpected(NetError::unavailable);
    }
    t->attached = true;

    const auto deadline = Clock::now() + impl->config.total_timeout;
    switch (drive(*t, deadline, true)) {
        case Driven::head:
            return Reply(std::move(t));
        case Driven::finished:
            if (t->result == CURLE_OK) {
                long code = 0;
                curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
                t->status = code;
                t->head_done = true;
            }
            // A head followed by a failed body is still a reply; the body read reports it.
            if (t->head_done) return Reply(std::move(t));
            return std::unexpected(NetError::unavailable);
        case Driven::deadline:
        case Driven::failed:
            break;
    }
    return std::unexpected(NetError::unavailable);
}

std::expected<nlohmann::json, NetError> read_json_reply(Reply reply) {
    Transfer& t = *reply.transfer;
    if (t.status == 401 || t.status == 403) return std::unexpected(NetError::refused);
    if (t.status < 200 || t.status > 299) return std::unexpected(NetError::unavailable);
    if (!t.finished) {
        const auto deadline = Clock::now() + t.client.config.total_timeout;
        if (drive(t, deadline, false) != Driven::finished) {
            return std::unexpected(NetError::bad_reply);
        }
    }
    if (t.result != CURLE_OK) return std::unexpected(NetError::bad_reply);
    // The JSON reader takes a NUL byte for the end of the input; whatever follows it would
    // pass unseen.
    if (t.body.find('\0') != std::string::npos) return std::unexpected(NetError::bad_reply);
    try {
        return nlohmann::json::parse(t.body);
    } catch (const nlohmann::json::exception&) {
        return std::unexpected(NetError::bad_reply);
    }
}

}  // namespace detail

HttpClient build_http_client() { return detail::make_http_client(detail::ClientConfig{}); }

namespace {

using nlohmann::json;

std::expected<json, NetError> call(HttpClient& client, std::string_view path,
                                   const std::vector<detail::Header>& headers, const json& body) {
    auto reply = detail::post_json(client, path, headers, body);
    if (!reply) return std::unexpected(reply.error());
    return detail::read_json_reply(std::move(*reply));
}

const std::string* string_at(const json& v, const char* key) {
    if (!v.is_object()) return nullptr;
    const auto it = v.find(key);
    if (it == v.end() || !it->is_string()) return nullptr;
    return &it->get_ref<const std::string&>();
}

}  // namespace

std::expected<std::string, NetError> request_ticket(HttpClient& client,
                                                    std::string_view access_token) {
    const std::string bearer = "Bearer " + std::string(access_token);
    auto v = call(client, "/api/sso/ticket", {{"authorization", bearer}},
                  json{{"panel", "tirsel-desktop"}});
    if (!v) return std::unexpected(v.error());
    const std::string* ticket = string_at(*v, "ticket");
    if (ticket == nullptr || ticket->size() < 16) return std::unexpected(NetError::bad_reply);
    return *ticket;
}

std::expected<ClientSession, NetError> request_client_session(HttpClient& client,
                                                              std::string_view ticket) {
    auto v = call(client, "/api/sso/client-session", {}, json{{"ticket", ticket}});
    if (!v) return std::unexpected(v.error());
    const std::string* token = string_at(*v, "token");
    const std::string* refresh = string_at(*v, "refreshToken");
    const std::string* id =
        v->is_object() && v->contains("user") ? string_at((*v)["user"], "id") : nullptr;
    if (id == nullptr || id->empty() || token == nullptr || refresh == nullptr) {
        return std::unexpected(NetError::bad_reply);
    }
    return ClientSession{*id, *token, *refresh};
}

std::expected<RefreshedTokens, NetError> request_refresh(HttpClient& client,
                                                         std::string_view refresh_token) {
    auto v = call(client, "/api/auth/refresh", {}, json{{"refreshToken", refresh_token}});
    if (!v) return std::unexpected(v.error());
    const std::string* token = string_at(*v, "token");
    const std::string* refresh = string_at(*v, "refreshToken");
    if (token == nullptr || refresh == nullptr) return std::unexpected(NetError::bad_reply);
    return RefreshedTokens{*token, *refresh};
}

void request_logout(HttpClient& client, std::string_view refresh_token) {
    // The reply is dropped unread; sign-out goes on whatever happened.
    (void)detail::post_json(client, "/api/auth/logout", {},
                            json{{"everywhere", true}, {"refreshToken", refresh_token}});
}

}  // namespace vn::signin
