#include "shared-signin/src/net/testing/http_testing.hpp"

#include "shared-signin/src/detail/names.hpp"
#include "shared-signin/src/net/detail/http.hpp"

namespace vn::signin::testing {

HttpClient build_http_client_for_testing(const TestClientOptions& o) {
    detail::ClientConfig c;
    c.fallback = o.fallback;
    c.ca_file = o.ca_file.string();
    c.use_system_proxy = o.use_system_proxy;
    std::string host(kPlatformBaseAddress.substr(kPlatformBaseAddress.find("://") + 3));
    const bool v6 = o.connect_host.find(':') != std::string::npos;
    c.connect_to.push_back(host + ":443:" + (v6 ? "[" + o.connect_host + "]" : o.connect_host) +
                           ":" + std::to_string(o.connect_port));
    return detail::make_http_client(std::move(c));
}

}  // namespace vn::signin::testing
