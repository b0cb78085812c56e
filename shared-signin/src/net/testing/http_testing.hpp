#pragma once
// Test-only way to build the sign-in client: it trusts a test CA and connects the platform's
// host to a local server, while the address, Host header and TLS name stay the platform's.
// Only tests link the target that provides it (vn_shared_signin_testing); the program never does.
#include <cstdint>
#include <filesystem>
#include <string>

#include "shared-signin/src/net/http.hpp"

namespace vn::signin::testing {

struct TestClientOptions {
    std::filesystem::path ca_file;  // trusted instead of the system's store
    std::string connect_host = "127.0.0.1";
    std::uint16_t connect_port = 0;  // where the platform's host:443 really goes
    bool use_system_proxy = false;   // proxy variables are ignored unless asked for
    bool fallback = false;           // build the fallback client instead
};

[[nodiscard]] HttpClient build_http_client_for_testing(const TestClientOptions& options);

}  // namespace vn::signin::testing
