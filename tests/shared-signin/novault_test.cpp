// The credential store out of reach (no session bus): runs outside the keyring session.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "shared-signin/src/forget.hpp"
#include "shared-signin/src/net/testing/http_testing.hpp"
#include "shared-signin/src/store/record_store.hpp"
#include "tests/support/fake_platform.hpp"
#include "tests/support/files.hpp"

namespace vn::signin {
namespace {
namespace fs = std::filesystem;

// The bus address has to be in the environment before the first store call below, because the
// connection to the session bus is made from it. It names a socket path that does not exist, so
// connecting fails.
TEST(NoVault, LoadFailsAndForgetIsNoVaultTouchingNothing) {
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vn-no-bus", 1);
    unsetenv("DISPLAY");
    const std::string token = "refresh-token-value-0123456789";

    // A load has three outcomes: an error, success with nullopt when there is no entry, and
    // success with a record. With the store out of reach it must be the first, or a caller would
    // take the user for signed out.
    const auto loaded = load_shared_record("vn.test.novault", "shared");
    ASSERT_FALSE(loaded) << "an unreachable store is not a missing record";
    EXPECT_FALSE(loaded.error().empty());
    const auto stored = store_shared_record("vn.test.novault", "shared",
                                            shared_record_to_json(*shared_record_new("u", token)));
    ASSERT_FALSE(stored);
    // The message describes the failure without quoting the record text, which holds the token.
    EXPECT_EQ(stored.error().find(token), std::string::npos);
    EXPECT_FALSE(delete_shared_record("vn.test.novault", "shared"));

    test::FakePlatform fake;
    test::TempDir tmp;
    fs::create_directories(tmp.path() / "signin");
    test::write_file(tmp.path() / "signin" / "signed-out-at", "42\n");
    SigninContext ctx = make_signin_context(
        tmp.path() / "signin", testing::build_http_client_for_testing(
                                   {.ca_file = fake.ca_file(), .connect_port = fake.port()}));
    // make_signin_context fills in the default service name, so it is replaced before the context
    // is used.
    ctx.service = "vn.test.novault";
    const auto r = forget_everywhere(ctx);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), SigninError::no_vault());
    EXPECT_EQ(r.error().text(), "no-vault");
    // The client connects to the fake's port, so a logout request would show up here. With the
    // marker still "42\n" and no lock file left, this shows that a failing store ends the sign-out
    // before anything is sent or written.
    EXPECT_TRUE(fake.requests().empty());
    EXPECT_EQ(test::read_file(tmp.path() / "signin" / "signed-out-at"), "42\n");
    EXPECT_FALSE(fs::exists(tmp.path() / "signin" / "device.lock"));
}

TEST(SigninErrorText, EveryKindIsASigninCode) {
    using M = SigninError::Message;
    EXPECT_EQ(SigninError::busy().text(), "busy");
    EXPECT_EQ(SigninError::refused().text(), "refused");
    EXPECT_EQ(SigninError::no_vault().text(), "no-vault");
    EXPECT_EQ(SigninError::message(M::bad_token).text(), "bad-token");
    EXPECT_EQ(SigninError::message(M::bad_ticket).text(), "bad-ticket");
    EXPECT_EQ(SigninError::message(M::unavailable).text(), "unavailable");
    EXPECT_EQ(SigninError::message(M::bad_reply).text(), "bad-reply");
}

TEST(CredentialEntryNames, ServiceAndAccount) {
    const auto [service, account] = credential_entry_names();
    EXPECT_EQ(service, "io.velunor.desktop.signin");
    EXPECT_EQ(account, "shared");
    const auto ctx = make_signin_context("/x", build_http_client());
    EXPECT_EQ(ctx.service, service);
    EXPECT_EQ(ctx.account, account);
    EXPECT_EQ(ctx.lock_timeout, std::chrono::seconds(3));

    // build_signin_context takes its directory from this variable, while make_signin_context above
    // gets it as an argument. The service name and the lock timeout are the same either way.
    setenv("VELUNOR_SIGNIN_DIR", "/some/dir", 1);
    const auto built = build_signin_context();
    EXPECT_EQ(built.dir, "/some/dir");
    EXPECT_EQ(built.service, service);
    EXPECT_EQ(built.lock_timeout, std::chrono::seconds(3));
    EXPECT_FALSE(built.client.is_fallback());
}

}  // namespace
}  // namespace vn::signin
