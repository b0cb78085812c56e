#include "src/signin/signin_deps.hpp"

#include "shared-signin/src/net/text.hpp"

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
    ctx.service = deps.service;
    ctx.account = deps.account;
    return ctx;
}

bool is_blank(std::string_view text) { return signin::text::trim_unicode_space(text).empty(); }

}  // namespace vn::signin_app
