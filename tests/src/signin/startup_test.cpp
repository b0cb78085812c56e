// The start-up hand-off against the fake platform and the real Secret Service.
#include "src/signin/detail/startup.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "config/settings.hpp"
#include "tests/src/signin/signin_fixture.hpp"

namespace vn::signin_app {
namespace {

using namespace vn::test;

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

const std::string kStart(vn::config::PANEL_ADDRESS);

class SigninStartup : public SigninFlow {
  protected:
    std::string run(const std::string& start = kStart) {
        CaptureStderr();
        std::string first = startup_signin_with(start, deps_);
        log_ = GetCapturedStderr();
        return first;
    }
    std::string log_;
};

TEST_F(SigninStartup, RefreshesStoresAndHandsOff) {
    store_record(kOldRefresh);
    write_marker("1700000000123\n");
    fake_.set_routes(
        {{"/api/auth/refresh", {ok({{"token", kAccess}, {"refreshToken", kNewRefresh}})}},
         {"/api/sso/ticket", {ok({{"ticket", kTicket}})}}});

    EXPECT_EQ(run(), "https://app.velunor.io/api/sso/session?ticket=" + kTicket +
                         "&next=%2Fapp%2Ftembril%3Fstandalone%3D1%26sv%3D1.0.0.14");
    EXPECT_EQ(log_, "[velunor-signin] start: shared session \u2192 ticket hand-off\n");
    EXPECT_EQ(stored_refresh(), kNewRefresh);
    EXPECT_EQ(LAST_SIGNED_OUT_AT.load(), 1700000000123);
    EXPECT_FALSE(std::filesystem::exists(dir() / "device.lock"));

    auto reqs = fake_.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0]["path"], "/api/auth/refresh");
    EXPECT_EQ(reqs[0]["body"], R"({"refreshToken":")" + kOldRefresh + R"("})");
    EXPECT_EQ(reqs[1]["path"], "/api/sso/ticket");
    // The ticket is asked with the new access token, not a refresh token.
    EXPECT_EQ(vn::test::header_of(reqs[1], "authorization"), "Bearer " + kAccess);
    for (const auto& secret : {kOldRefresh, kNewRefresh, kAccess, kTicket}) {
        EXPECT_EQ(log_.find(secret), std::string::npos);
    }
}

TEST_F(SigninStartup, NextIsThePathOfTheStartAddress) {
    store_record(kOldRefresh);
    fake_.set_routes(
        {{"/api/auth/refresh", {ok({{"token", kAccess}, {"refreshToken", kNewRefresh}})}},
         {"/api/sso/ticket", {ok({{"ticket", kTicket}})}}});
    EXPECT_EQ(run("https://app.velunor.io:8443/app/tembril/x?a=b c#f"),
              "https://app.velunor.io/api/sso/session?ticket=" + kTicket +
                  "&next=%2Fapp%2Ftembril%2Fx%3Fa%3Db%20c%23f");
}

// Each way back to the panel's own sign-in: its word, and what the store holds afterwards.
TEST_F(SigninStartup, FallbackTable) {
    enum class After { untouched, deleted, renewed };
    struct Case {
        const char* name;
        const char* stored;  // nullptr: a valid record with kOldRefresh; "": nothing stored
        nlohmann::json refresh;
        nlohmann::json ticket;
        const char* word;
        After after;
        std::size_t requests;
    };
    const auto refreshed = ok({{"token", kAccess}, {"refreshToken", kNewRefresh}});
    const std::vector<Case> cases = {
        {"no entry", "", refreshed, ok({{"ticket", kTicket}}), "no-record", After::untouched, 0},
        {"not a record", R"({"v":2,"user_id":"u","refresh_token":"0123456789abcdefg"})", refreshed,
         ok({{"ticket", kTicket}}), "no-record", After::untouched, 0},
        {"refresh 401", nullptr, status(401), ok({{"ticket", kTicket}}), "refused", After::deleted,
         1},
        {"refresh 403", nullptr, status(403), ok({{"ticket", kTicket}}), "refused", After::deleted,
         1},
        {"refresh 500", nullptr, status(500), ok({{"ticket", kTicket}}), "offline",
         After::untouched, 1},
        {"refresh not json",
         nullptr,
         {{"status", 200}, {"body", "<html>"}},
         ok({{"ticket", kTicket}}),
         "offline",
         After::untouched,
         1},
        {"refresh lacks refreshToken", nullptr, ok({{"token", kAccess}}), ok({{"ticket", kTicket}}),
         "offline", After::untouched, 1},
        {"renewed token too short", nullptr, ok({{"token", kAccess}, {"refreshToken", "short"}}),
         ok({{"ticket", kTicket}}), "no-vault", After::untouched, 1},
        {"renewed token empty", nullptr, ok({{"token", kAccess}, {"refreshToken", ""}}),
         ok({{"ticket", kTicket}}), "no-vault", After::untouched, 1},
        // A valid record whose text the store cannot hold: the store fails, the old one stays.
        {"renewed record too long to store", nullptr,
         ok({{"token", kAccess}, {"refreshToken", std::string(1300, 'r')}}),
         ok({{"ticket", kTicket}}), "no-vault", After::untouched, 1},
        {"ticket 403", nullptr, refreshed, status(403), "refused", After::deleted, 2},
        {"ticket 500", nullptr, refreshed, status(500), "offline", After::renewed, 2},
        {"ticket of 15 bytes", nullptr, refreshed, ok({{"ticket", "0123456789abcde"}}), "offline",
         After::renewed, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake_.reset();
        ASSERT_TRUE(signin::delete_shared_record(service(), account()));
        if (c.stored == nullptr) {
            store_record(kOldRefresh);
        } else if (*c.stored) {
            store_text(c.stored);
        }
        fake_.set_routes({{"/api/auth/refresh", {c.refresh}}, {"/api/sso/ticket", {c.ticket}}});

        EXPECT_EQ(run(), kStart);
        EXPECT_EQ(log_, "[velunor-signin] start: own sign-in (" + std::string(c.word) + ")\n");
        EXPECT_EQ(fake_.requests().size(), c.requests);
        EXPECT_FALSE(std::filesystem::exists(dir() / "device.lock"));
        auto now = signin::load_shared_record(service(), account());
        ASSERT_TRUE(now.has_value());
        switch (c.after) {
            case After::untouched:
                if (c.stored == nullptr) {
                    ASSERT_TRUE(now->has_value());
                    EXPECT_EQ((*now)->refresh_token, kOldRefresh);
                } else {
                    EXPECT_FALSE(now->has_value());
                }
                break;
            case After::deleted:
                EXPECT_FALSE(now->has_value());
                break;
            case After::renewed:
                ASSERT_TRUE(now->has_value());
                EXPECT_EQ((*now)->refresh_token, kNewRefresh);
                break;
        }
    }
}

TEST_F(SigninStartup, LockHeldElsewhereIsBusyAndReadsNothing) {
    store_record(kOldRefresh);
    write_marker("55");
    hold_lock();
    EXPECT_EQ(run(), kStart);
    EXPECT_EQ(log_, "[velunor-signin] start: own sign-in (busy)\n");
    EXPECT_TRUE(fake_.requests().empty());
    EXPECT_EQ(stored_refresh(), kOldRefresh);
    EXPECT_TRUE(std::filesystem::exists(dir() / "device.lock"));  // not ours to remove
    EXPECT_EQ(LAST_SIGNED_OUT_AT.load(), 55);  // taken before the lock, whatever follows
}

TEST_F(SigninStartup, StoreFailureIsNoVaultAndSendsNothing) {
    deps_.service.clear();  // an entry the store refuses to open
    EXPECT_EQ(run(), kStart);
    EXPECT_EQ(log_, "[velunor-signin] start: own sign-in (no-vault)\n");
    EXPECT_TRUE(fake_.requests().empty());
    EXPECT_FALSE(std::filesystem::exists(dir() / "device.lock"));
}

TEST_F(SigninStartup, SwitchedOffTouchesNothing) {
    env_.set("VELUNOR_SHARED_SIGNIN", " 0 ");
    store_record(kOldRefresh);
    EXPECT_EQ(run(), kStart);
    EXPECT_EQ(log_, "[velunor-signin] start: off\n");
    EXPECT_TRUE(fake_.requests().empty());
    EXPECT_FALSE(std::filesystem::exists(dir()));
    EXPECT_EQ(LAST_SIGNED_OUT_AT.load(), 0);
}

}  // namespace
}  // namespace vn::signin_app
