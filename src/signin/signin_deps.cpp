/*
 * Supplies the client factory and credential entry names, made once on first use, and builds
 * contexts from them.
 */
#include "src/signin/detail/signin_deps.hpp"

namespace vn::signin_app {

const SigninDeps& default_signin_deps() {
    static const SigninDeps deps = [] {
        auto [service, account] = signin::credential_entry_names();
        return SigninDeps{[] { return signin::build_http_client(); }, std::move(service),
                          std::move(account)};
    }();
    return deps;
}

signin::SigninContext build_signin_context(std::filesystem::path dir, const SigninDeps& deps) {
    signin::SigninContext ctx = signin::make_signin_context(std::move(dir), deps.clients());
    // Set after construction, so the record is looked up under the names in deps.
    ctx.service = deps.service;
    ctx.account = deps.account;
    return ctx;
}

}  // namespace vn::signin_app
