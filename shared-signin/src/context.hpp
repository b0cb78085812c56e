#pragma once
// What every sign-in operation is given. Built afresh per operation and dropped with it.
#include <chrono>
#include <filesystem>
#include <string>
#include <utility>

#include "shared-signin/src/net/http.hpp"

namespace vn::signin {

// Every context the program builds waits this long for the device lock.
inline constexpr std::chrono::milliseconds kLockTimeout{3000};

struct SigninContext {
    std::string service;
    std::string account;
    std::filesystem::path dir;
    std::chrono::milliseconds lock_timeout = kLockTimeout;
    HttpClient client;
};

// The credential entry's (service, account): ("io.velunor.desktop.signin", "shared").
[[nodiscard]] std::pair<std::string, std::string> credential_entry_names();

// A context on the given directory and client, with the entry names and the 3 s time-out.
[[nodiscard]] SigninContext make_signin_context(std::filesystem::path dir, HttpClient client);

// The program's contexts: the given sign-in directory (a worker is handed one), then the
// entry names, then a new client from build_http_client().
[[nodiscard]] SigninContext build_signin_context(std::filesystem::path dir);
// The same on signin_dir(), read first.
[[nodiscard]] SigninContext build_signin_context();

}  // namespace vn::signin
