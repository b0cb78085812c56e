#pragma once
// A private sign-in directory, the real Secret Service (inside the keyring session of the test
// run) and the fake platform, with clients that reach it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "shared-signin/src/net/testing/http_testing.hpp"
#include "src/signin/detail/signin_deps.hpp"
#include "src/signin/detail/watch.hpp"
#include "tests/support/env_guard.hpp"
#include "tests/support/fake_platform.hpp"

namespace vn::test {

inline const std::string kUser = "user_1-A";
inline const std::string kOldRefresh = "old-refresh-token-0123456789";
inline const std::string kNewRefresh = "new-refresh/token+0123456789=";
inline const std::string kAccess = "access.token.abcdef0123456789";
inline const std::string kTicket = "ticket-0123456789abcdef";

class SigninFlow : public ::testing::Test {
  protected:
    void SetUp() override {
        env_.set("VELUNOR_SIGNIN_DIR", (tmp_.path() / "signin").string());
        env_.set("VELUNOR_SHARED_SIGNIN", std::nullopt);
        // An entry of this process's own: the tests run in parallel in one keyring session.
        deps_.service = "vn.test.signin-app." + std::to_string(::getpid());
        deps_.account = "shared";
        deps_.clients = [this] {
            signin::testing::TestClientOptions o;
            o.ca_file = fake_.ca_file();
            o.connect_port = fake_.port();
            return signin::testing::build_http_client_for_testing(o);
        };
        ASSERT_TRUE(signin::delete_shared_record(service(), account()));
        signin_app::LAST_SIGNED_OUT_AT.store(0);
    }
    void TearDown() override { (void)signin::delete_shared_record(service(), account()); }

    std::string service() const { return deps_.service; }
    std::string account() const { return deps_.account; }
    std::filesystem::path dir() const { return tmp_.path() / "signin"; }

    void store_text(const std::string& text) {
        ASSERT_TRUE(signin::store_shared_record(service(), account(), text));
    }
    void store_record(const std::string& refresh) {
        auto r = signin::shared_record_new(kUser, refresh);
        ASSERT_TRUE(r);
        store_text(signin::shared_record_to_json(*r));
    }
    // The stored refresh token; nullopt when no valid record is stored.
    std::optional<std::string> stored_refresh() {
        auto loaded = signin::load_shared_record(service(), account());
        EXPECT_TRUE(loaded.has_value());
        if (!loaded || !*loaded) return std::nullopt;
        return (*loaded)->refresh_token;
    }
    void write_marker(const std::string& text) {
        std::filesystem::create_directories(dir());
        std::filesystem::permissions(dir(), std::filesystem::perms::owner_all);
        write_file(dir() / "signed-out-at", text);
    }
    // A fresh lock file of another holder.
    void hold_lock() {
        std::filesystem::create_directories(dir());
        std::filesystem::permissions(dir(), std::filesystem::perms::owner_all);
        write_file(dir() / "device.lock", "1\n");
    }
    static nlohmann::json ok(nlohmann::json body) { return {{"status", 200}, {"json", body}}; }
    static nlohmann::json status(int s) { return {{"status", s}, {"body", "{}"}}; }

    TempDir tmp_;
    EnvGuard env_;
    FakePlatform fake_;
    signin_app::SigninDeps deps_;
};

// The requests the fake platform received, by path.
inline std::vector<nlohmann::json> requests_to(const nlohmann::json& all, const std::string& path) {
    std::vector<nlohmann::json> out;
    for (const auto& r : all) {
        if (r.at("path").get<std::string>() == path) out.push_back(r);
    }
    return out;
}

}  // namespace vn::test
