#pragma once
// The platform's sign-in requests over HTTPS. Blocking; one client per sign-in operation,
// used on that operation's thread. Nothing here logs, and no token, ticket or refresh token
// leaves this code except in the request that carries it.
#include <chrono>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace vn::signin {

inline constexpr std::string_view kUserAgent = "VelunorDesktop-Signin/0.1.0";

// Why a request failed, in this order.
enum class NetError {
    refused,      // 401 or 403
    unavailable,  // no reply, a transport failure, a time-out before the head, another status
    bad_reply,    // 2xx whose body was not read in time, was not JSON or lacked a field
};

struct ClientSession {
    std::string user_id;        // "user"."id"
    std::string token;          // "token" (an access token)
    std::string refresh_token;  // "refreshToken"
};

// The result of a refresh: the reply's "token" and "refreshToken".
struct RefreshedTokens {
    std::string token;
    std::string refresh_token;
};

class HttpClient {
  public:
    struct Impl;
    explicit HttpClient(std::unique_ptr<Impl> impl);
    HttpClient(HttpClient&&) noexcept;
    HttpClient& operator=(HttpClient&&) noexcept;
    ~HttpClient();

    // True when the client was built with the HTTP library's defaults and a 30 s time-out
    // because the sign-in settings could not be applied.
    [[nodiscard]] bool is_fallback() const;
    // The time-out to the reply's head, and again for its body.
    [[nodiscard]] std::chrono::milliseconds total_timeout() const;

    [[nodiscard]] Impl* impl() { return impl_.get(); }

  private:
    std::unique_ptr<Impl> impl_;
};

// The sign-in client: user agent, 4 s to connect, 8 s to the reply's head and a fresh 8 s for
// its body, the system's proxy variables, the system's trust store. Falls back to the
// library's defaults with a 30 s time-out when these cannot be set; when not even that can be
// built, every request fails as unavailable without sending anything.
[[nodiscard]] HttpClient build_http_client();

// POST /api/sso/ticket with the access token as a bearer token; the "ticket" (16 bytes at
// least) as sent.
[[nodiscard]] std::expected<std::string, NetError> request_ticket(HttpClient& client,
                                                                  std::string_view access_token);

// POST /api/sso/client-session {"ticket": ...}.
[[nodiscard]] std::expected<ClientSession, NetError> request_client_session(
    HttpClient& client, std::string_view ticket);

// POST /api/auth/refresh {"refreshToken": ...}.
[[nodiscard]] std::expected<RefreshedTokens, NetError> request_refresh(
    HttpClient& client, std::string_view refresh_token);

// POST /api/auth/logout {"everywhere":true,"refreshToken": ...}; the outcome is ignored.
void request_logout(HttpClient& client, std::string_view refresh_token);

}  // namespace vn::signin
