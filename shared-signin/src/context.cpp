#include "shared-signin/src/context.hpp"

#include "shared-signin/src/detail/names.hpp"
#include "shared-signin/src/store/signin_dir.hpp"

namespace vn::signin {

std::pair<std::string, std::string> credential_entry_names() {
    return {std::string(kSigninServiceName), std::string(kSharedAccount)};
}

SigninContext make_signin_context(std::filesystem::path dir, HttpClient client) {
    auto [service, account] = credential_entry_names();
    return SigninContext{std::move(service), std::move(account), std::move(dir), kLockTimeout,
                         std::move(client)};
}

SigninContext build_signin_context(std::filesystem::path dir) {
    auto [service, account] = credential_entry_names();
    HttpClient client = build_http_client();
    return SigninContext{std::move(service), std::move(account), std::move(dir), kLockTimeout,
                         std::move(client)};
}

SigninContext build_signin_context() { return build_signin_context(signin_dir()); }

}  // namespace vn::signin
