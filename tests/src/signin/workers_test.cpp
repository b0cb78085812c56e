// The blocking workers of the sign-in page commands, against the fake platform and the real
// Secret Service.
#include "src/signin/detail/workers.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/src/signin/signin_fixture.hpp"

namespace vn::signin_app {
namespace {

using namespace vn::test;

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// Each wrapper runs one worker on the fixture's directory and dependencies with standard error
// captured. The capture is closed before the wrapper returns, so a test can call several workers
// in a row and compare the log of each one by itself.
class SigninWorkers : public SigninFlow {
  protected:
    WorkerResult mint(const std::string& access) {
        CaptureStderr();
        auto r = signin_mint_task(dir(), access, deps_);
        log_ = GetCapturedStderr();
        return r;
    }
    WorkerResult adopt(const std::string& ticket) {
        CaptureStderr();
        auto r = signin_adopt_task(dir(), ticket, deps_);
        log_ = GetCapturedStderr();
        return r;
    }
    WorkerResult forget() {
        CaptureStderr();
        auto r = signin_forget_task(dir(), deps_);
        log_ = GetCapturedStderr();
        return r;
    }
    // The reply of a successful client-session request. Tests vary the user id and the refresh
    // token, the two values they later look for in the stored record.
    nlohmann::json session(const std::string& user, const std::string& refresh) {
        return ok({{"user", {{"id", user}}}, {"token", kAccess}, {"refreshToken", refresh}});
    }
    // Holds what the latest wrapper call logged; the next call replaces it.
    std::string log_;
};

TEST_F(SigninWorkers, MintSendsTheAccessTokenAsGivenAndWritesTheRecord) {
    fake_.set_routes({{"/api/sso/ticket", {ok({{"ticket", kTicket}})}},
                      {"/api/sso/client-session", {session("u-9", kNewRefresh)}}});
    // The padding has to reach the platform untouched, so the header checked below keeps both
    // leading spaces and the trailing one.
    const std::string padded = "  " + kAccess + " ";
    EXPECT_EQ(mint(padded), WorkerResult(true));
    EXPECT_EQ(log_, "[velunor-signin] mint: shared record written\n");
    auto loaded = signin::load_shared_record(service(), account());
    // Two checks in one: the load itself succeeded, and it found a record. Going on without either
    // would dereference an empty value.
    ASSERT_TRUE(loaded && *loaded);
    EXPECT_EQ((*loaded)->user_id, "u-9");
    EXPECT_EQ((*loaded)->refresh_token, kNewRefresh);

    auto reqs = fake_.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(vn::test::header_of(reqs[0], "authorization"), "Bearer " + padded);
    // The ticket handed out by the first reply is the one traded in the second request, which
    // fixes the order of the two calls.
    EXPECT_EQ(reqs[1]["body"], R"({"ticket":")" + kTicket + R"("})");
    // No lock file may stay behind once the worker has returned.
    EXPECT_FALSE(std::filesystem::exists(dir() / "device.lock"));
}

TEST_F(SigninWorkers, AdoptSendsTheTicketAsGivenAndWritesTheRecord) {
    fake_.set_routes({{"/api/sso/client-session", {session("u-7", kNewRefresh)}}});
    EXPECT_EQ(adopt(" " + kTicket), WorkerResult(true));
    EXPECT_EQ(log_, "[velunor-signin] adopt: shared record written\n");
    EXPECT_EQ(stored_refresh(), kNewRefresh);
    auto reqs = fake_.requests();
    ASSERT_EQ(reqs.size(), 1u);
    // The space inside the raw string before the ticket is the one passed to adopt, so trimming
    // the ticket would fail this comparison.
    EXPECT_EQ(reqs[0]["body"], R"({"ticket":" )" + kTicket + R"("})");
}

// Every failure answers its code, logs it, and leaves the stored record as it was.
TEST_F(SigninWorkers, FailuresLeaveTheRecord) {
    // `mint` selects the worker and `secret` is its access token or ticket. `requests` is how many
    // calls the platform should have seen by the time the worker gives up: at most two for mint,
    // which fetches a ticket first, and one for adopt.
    struct Case {
        const char* name;
        bool mint;
        std::string secret;
        nlohmann::json ticket_reply;
        nlohmann::json session_reply;
        const char* code;
        std::size_t requests;
    };
    const auto good_ticket = ok({{"ticket", kTicket}});
    const auto good_session = session("u-9", kNewRefresh);
    // The codes fall into groups: blank input is turned down before any request, 401 and 403 are
    // "refused", 404 and 500 are "unavailable", an unreadable or wrongly typed reply is
    // "bad-reply", and well-formed values that break the record's rules are "no-vault". The blank
    // access token includes U+3000, so blankness is not limited to ASCII spaces.
    const std::vector<Case> cases = {
        {"blank access", true, " \t\u3000", good_ticket, good_session, "bad-token", 0},
        {"empty ticket", false, "", good_ticket, good_session, "bad-ticket", 0},
        {"ticket 401", true, kAccess, status(401), good_session, "refused", 1},
        {"ticket 404", true, kAccess, status(404), good_session, "unavailable", 1},
        {"ticket not json",
         true,
         kAccess,
         {{"status", 200}, {"body", "nope"}},
         good_session,
         "bad-reply",
         1},
        {"session 403 (mint)", true, kAccess, good_ticket, status(403), "refused", 2},
        {"session 403 (adopt)", false, kTicket, good_ticket, status(403), "refused", 1},
        {"session 500", false, kTicket, good_ticket, status(500), "unavailable", 1},
        {"session user id a number", false, kTicket, good_ticket,
         ok({{"user", {{"id", 5}}}, {"token", kAccess}, {"refreshToken", kNewRefresh}}),
         "bad-reply", 1},
        {"session user id breaks the rules", false, kTicket, good_ticket,
         session("a.b", kNewRefresh), "no-vault", 1},
        {"session refresh token breaks the rules", true, kAccess, good_ticket,
         session("u-9", "has space 0123456789"), "no-vault", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with an empty request list and the old refresh token stored again, so
        // the count and the stored value checked below belong to this case alone.
        fake_.reset();
        store_record(kOldRefresh);
        // Both routes are set even for adopt. If it asked for a ticket by mistake it would get a
        // normal answer, and the request count would show it.
        fake_.set_routes({{"/api/sso/ticket", {c.ticket_reply}},
                          {"/api/sso/client-session", {c.session_reply}}});
        auto r = c.mint ? mint(c.secret) : adopt(c.secret);
        EXPECT_EQ(r, WorkerResult(std::unexpected(std::string(c.code))));
        EXPECT_EQ(log_, std::string("[velunor-signin] ") + (c.mint ? "mint: " : "adopt: ") +
                            c.code + "\n");
        EXPECT_EQ(fake_.requests().size(), c.requests);
        // Even when the session reply carried a new refresh token, as in the bad user id cases,
        // the old one must still be stored.
        EXPECT_EQ(stored_refresh(), kOldRefresh);
        EXPECT_FALSE(std::filesystem::exists(dir() / "device.lock"));
    }
}

TEST_F(SigninWorkers, LockHeldElsewhereIsBusy) {
    store_record(kOldRefresh);
    // From here on the lock is taken, so both workers must give up before they talk to the
    // platform or touch the record. That is why one check of the request list after both calls is
    // enough.
    hold_lock();
    EXPECT_EQ(mint(kAccess), WorkerResult(std::unexpected(std::string("busy"))));
    EXPECT_EQ(log_, "[velunor-signin] mint: busy\n");
    EXPECT_EQ(forget(), WorkerResult(std::unexpected(std::string("busy"))));
    EXPECT_EQ(log_, "[velunor-signin] forget: busy\n");
    EXPECT_TRUE(fake_.requests().empty());
    EXPECT_EQ(stored_refresh(), kOldRefresh);
}

TEST_F(SigninWorkers, ForgetRemovesTheRecordAndAdvancesTheMarker) {
    store_record(kOldRefresh);
    write_marker("42");
    fake_.route("/api/auth/logout", status(500));  // the platform's answer does not matter
    // True says that a record was removed; the second call below answers false because none is
    // left.
    EXPECT_EQ(forget(), WorkerResult(true));
    EXPECT_EQ(log_, "[velunor-signin] forget: record removed\n");
    EXPECT_EQ(stored_refresh(), std::nullopt);
    EXPECT_GT(signin::read_signed_out_at(dir()), 42);
    // The single request is the logout, sent although its answer is then ignored.
    ASSERT_EQ(fake_.requests().size(), 1u);

    // Nothing stored: no request, a newer marker all the same.
    const auto before = signin::read_signed_out_at(dir());
    // Empties the request list, so the check below sees only what the second forget sends.
    fake_.reset();
    EXPECT_EQ(forget(), WorkerResult(false));
    EXPECT_EQ(log_, "[velunor-signin] forget: no record\n");
    EXPECT_TRUE(fake_.requests().empty());
    // Strictly greater, even though this call follows the first one at once: an equal marker would
    // not count as a new sign-out.
    EXPECT_GT(signin::read_signed_out_at(dir()), before);
}

}  // namespace
}  // namespace vn::signin_app
