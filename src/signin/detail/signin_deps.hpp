#pragma once
// What a sign-in operation of the application takes from outside (HTTP clients, credential entry
// names), the context built from it, and the shared sign-in library's headers that the
// application's sign-in code uses.
#include <filesystem>
#include <functional>
#include <string>

#include "shared-signin/src/context.hpp"
#include "shared-signin/src/forget.hpp"
#include "shared-signin/src/net/http.hpp"
#include "shared-signin/src/store/clock.hpp"
#include "shared-signin/src/store/device_lock.hpp"
#include "shared-signin/src/store/marker.hpp"
#include "shared-signin/src/store/record_store.hpp"
#include "shared-signin/src/store/shared_record.hpp"
#include "shared-signin/src/store/signin_dir.hpp"
#include "shared-signin/src/url/handoff.hpp"

namespace vn::signin_app {

// What a sign-in operation takes from outside besides the directory: its HTTP client and the
// credential entry's names. The program always uses default_signin_deps(); tests hand in a client
// that reaches a local fake platform and an entry of their own.
struct SigninDeps {
    std::function<signin::HttpClient()> clients;
    std::string service;
    std::string account;
};

[[nodiscard]] const SigninDeps& default_signin_deps();

// A context for one operation: the directory as given, then the entry names and a new client.
[[nodiscard]] signin::SigninContext build_signin_context(std::filesystem::path dir,
                                                         const SigninDeps& deps);

}  // namespace vn::signin_app
