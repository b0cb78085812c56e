#pragma once
// The HTTP client's inside, shared with the test-only builder (internal).
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "shared-signin/src/net/http.hpp"

namespace vn::signin::detail {

struct ClientConfig {
    bool fallback = false;
    std::chrono::milliseconds connect_timeout{4000};
    std::chrono::milliseconds total_timeout{8000};
    // Test-only: a CA file trusted instead of the system's store, "HOST:PORT:HOST2:PORT2"
    // connection redirects, and whether the proxy variables apply.
    std::optional<std::string> ca_file;
    std::vector<std::string> connect_to;
    bool use_system_proxy = true;
};

[[nodiscard]] HttpClient make_http_client(ClientConfig config);

class Transfer;

// A reply whose head has arrived; its body has not been read yet (or not all of it).
class Reply {
  public:
    explicit Reply(std::unique_ptr<Transfer> t);
    Reply(Reply&&) noexcept;
    ~Reply();
    [[nodiscard]] long status() const;
    std::unique_ptr<Transfer> transfer;
};

struct Header {
    std::string name;
    std::string value;
};

// Sends a JSON POST to the platform base address + path and waits for the reply's head.
[[nodiscard]] std::expected<Reply, NetError> post_json(HttpClient& client, std::string_view path,
                                                       const std::vector<Header>& headers,
                                                       const nlohmann::json& body);

// 401/403: refused. 2xx: the body read under a fresh deadline and parsed as JSON (bad_reply
// when that fails). Anything else: unavailable. Consumes the reply.
[[nodiscard]] std::expected<nlohmann::json, NetError> read_json_reply(Reply reply);

// A header value that HTTP allows (no control characters but tab).
[[nodiscard]] bool is_valid_header_value(std::string_view value);

}  // namespace vn::signin::detail
