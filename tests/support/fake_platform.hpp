#pragma once
// Test fixture: the fake platform (fake_platform.py) on loopback over HTTPS, with a CA and a
// server certificate made fresh in a private temporary directory. One instance per test:
//
//   vn::test::FakePlatform fake;                       // starts it, waits until it listens
//   fake.set_routes({{"/api/auth/refresh", {{{"status", 401}}}}});
//   ... point the code under test at fake.port(), trusting fake.ca_file() ...
//   auto reqs = fake.requests();                       // what the server received
//
// The destructor stops the server (SIGTERM, then SIGKILL after 5 s) and removes the
// directory (unless it was given). Failures to start throw std::runtime_error with the server's
// own output.
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child.hpp"
#include "tests/support/files.hpp"

namespace vn::test {

// Runs tests/support/make-test-ca.sh OUTDIR HOST...; throws on failure.
void make_test_ca(const std::filesystem::path& out_dir, const std::vector<std::string>& hosts);

struct FakePlatformOptions {
    // Names and addresses the server certificate is valid for.
    std::vector<std::string> cert_hosts{"app.velunor.io", "www.velunor.io", "localhost",
                                        "127.0.0.1", "::1"};
    std::string listen_host = "127.0.0.1";
    std::uint16_t port = 0;  // 0: a free one
    // Unscripted GETs are served from these (--static); the first that holds a file serves it.
    std::vector<std::filesystem::path> static_dirs;
    nlohmann::json routes = nlohmann::json::object();  // initial routes (--routes)
    // The folder of the server's files (CA, output, request log), kept after it stops, instead
    // of a fresh temporary one. A CA already there (make_test_ca) is used as it is.
    std::optional<std::filesystem::path> dir;
};

class FakePlatform {
  public:
    explicit FakePlatform(FakePlatformOptions options = {});
    ~FakePlatform();
    FakePlatform(const FakePlatform&) = delete;
    FakePlatform& operator=(const FakePlatform&) = delete;

    [[nodiscard]] std::uint16_t port() const { return port_; }
    // "https://127.0.0.1:PORT" (the listen host, bracketed when IPv6).
    [[nodiscard]] std::string base_url() const;
    [[nodiscard]] std::filesystem::path ca_file() const { return dir_ / "ca.pem"; }
    [[nodiscard]] std::filesystem::path log_file() const { return dir_ / "requests.jsonl"; }
    [[nodiscard]] const std::filesystem::path& dir() const { return dir_; }

    // {"<path>": [response, ...]} merged into the current routes (see fake_platform.py).
    void set_routes(const nlohmann::json& routes);
    // Shorthand: one path, one response (repeated).
    void route(const std::string& path, const nlohmann::json& response);
    void reset();
    // The recorded requests: [{"method", "path", "headers": [[name, value]...], "body"}].
    [[nodiscard]] nlohmann::json requests() const;

    void stop();

  private:
    nlohmann::json control(const std::string& method, const std::string& path,
                           const std::string& body) const;

    std::optional<TempDir> tmp_;
    std::filesystem::path dir_;
    std::string listen_host_;
    std::uint16_t port_ = 0;
    std::optional<Child> server_;
};

// The value of the first header called name (any letter case) in a recorded request.
[[nodiscard]] std::optional<std::string> header_of(const nlohmann::json& request,
                                                   std::string_view name);

}  // namespace vn::test
