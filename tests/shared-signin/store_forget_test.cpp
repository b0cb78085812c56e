// The shared record in the real Secret Service, and sign-out everywhere end to end with the
// fake platform (label "keyring"). Each test uses its own service name.
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <unistd.h>

#include <climits>
#include <fstream>

#include "shared-signin/src/forget.hpp"
#include "shared-signin/src/net/testing/http_testing.hpp"
#include "shared-signin/src/store/clock.hpp"
#include "shared-signin/src/store/device_lock.hpp"
#include "shared-signin/src/store/marker.hpp"
#include "shared-signin/src/store/record_store.hpp"
#include "tests/support/fake_platform.hpp"
#include "tests/support/secret_schema.hpp"

namespace vn::signin {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using test::FakePlatform;
using test::TempDir;

const std::string kAccount = "shared";
// The token holds all seven marks a token may contain. None of them needs escaping in JSON, so the
// tests can paste it straight into expected texts.
const std::string kToken = "RT.secret-refresh~token/0123456789+=_";

// The process id keeps runs at the same time apart in the one keyring. Within a run the same word
// gives the same name, so each test passes its own.
std::string unique_service(const char* what) {
    return std::string("vn.test.signin.") + what + "." + std::to_string(getpid());
}

// The result is dereferenced unchecked, so the token passed in must satisfy the record rules. The
// fixed time makes a loaded record comparable with a freshly built one.
std::string record_text(const std::string& token = kToken) {
    return shared_record_to_json(*shared_record_new_at("user-1", token, 1234));
}

TEST(SharedRecordStore, StoreLoadDelete) {
    const std::string svc = unique_service("store");
    // value() needs the load to have succeeded, so nullopt here means that the store answered and
    // had no entry.
    EXPECT_EQ(load_shared_record(svc, kAccount).value(), std::nullopt);
    EXPECT_TRUE(delete_shared_record(svc, kAccount));  // no entry: still success

    ASSERT_TRUE(store_shared_record(svc, kAccount, record_text()));
    const auto loaded = load_shared_record(svc, kAccount).value();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, *shared_record_new_at("user-1", kToken, 1234));

    // What another application may have stored: the array form, or something broken.
    const struct {
        std::string text;
        bool record;
    } stored[] = {
        {R"([1,"user-1",")" + kToken + "\"]", true},
        {R"({"v":2,"user_id":"user-1","refresh_token":")" + kToken + "\"}", false},
        {R"({"v":1,"user_id":"user-1","refresh_token":"short"})", false},
        {"not json at all", false},
    };
    for (const auto& s : stored) {
        // store_shared_record takes any text, even one that is no record; the record rules are
        // applied on loading. That is how the test can plant broken values through the library
        // itself.
        ASSERT_TRUE(store_shared_record(svc, kAccount, s.text));
        const auto r = load_shared_record(svc, kAccount);
        ASSERT_TRUE(r) << "a stored value that is not a record is no record, not a failure";
        EXPECT_EQ(r->has_value(), s.record) << s.text;
    }

    ASSERT_TRUE(delete_shared_record(svc, kAccount));
    EXPECT_EQ(load_shared_record(svc, kAccount).value(), std::nullopt);
}

TEST(SharedRecordStore, RecordTooLongForTheStoreIsRefusedAndTheOldOneStays) {
    const std::string svc = unique_service("long");
    ASSERT_TRUE(store_shared_record(svc, kAccount, record_text()));
    // This is the longest token that the record rules allow, and the JSON around it makes the text
    // longer still. The refusal below therefore comes from the store's own limit and not from
    // shared_record_new.
    const std::string long_token(4096, 'L');
    const auto big = shared_record_new("user-1", long_token);
    ASSERT_TRUE(big) << "the record rules allow it";
    const auto r = store_shared_record(svc, kAccount, shared_record_to_json(*big));
    ASSERT_FALSE(r);
    // Sixteen characters in a row from the token would already count as quoting it in the message.
    EXPECT_EQ(r.error().find("LLLLLLLLLLLLLLLL"), std::string::npos);
    // The refused write must not have removed or cut the earlier record, or the user would lose a
    // working sign-in.
    EXPECT_EQ(load_shared_record(svc, kAccount).value()->refresh_token, kToken);
    (void)delete_shared_record(svc, kAccount);
}

// Stores raw bytes under the entry's attributes, as another application might.
void store_raw(const std::string& svc, const std::string& bytes) {
    const SecretSchema schema = test::entry_schema("another.app");
    // The length is passed explicitly, so bytes after a NUL are stored too.
    SecretValue* v = secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()),
                                      "application/octet-stream");
    ASSERT_TRUE(secret_password_store_binary_sync(&schema, SECRET_COLLECTION_DEFAULT, "x", v,
                                                  nullptr, nullptr, "service", svc.c_str(),
                                                  "account", kAccount.c_str(), nullptr));
    // The store call does not take over the caller's reference to the value, so it is released
    // here.
    secret_value_unref(v);
}

// The byte 0xFF cannot occur in UTF-8, so the entry has no readable text at all. That is an error,
// unlike readable text that is no record, which loads as nullopt. Deleting does not depend on
// reading, so the entry can still be removed.
TEST(SharedRecordStore, UnreadableBlobIsAFailureWithAMessage) {
    const std::string svc = unique_service("blob");
    store_raw(svc, "\xFF\xFF\xFF");
    const auto r = load_shared_record(svc, kAccount);
    ASSERT_FALSE(r);
    EXPECT_FALSE(r.error().empty());
    EXPECT_TRUE(delete_shared_record(svc, kAccount));
}

TEST(SharedRecordStore, TextWithANulIsNoRecordNotAFailure) {
    const std::string svc = unique_service("nul");
    // The text before the NUL is a complete, valid record, so a reader that stopped at the NUL
    // would accept it. The length of 2 keeps the NUL and the x; without it nothing would be
    // appended.
    store_raw(svc, record_text() + std::string("\0x", 2));
    const auto r = load_shared_record(svc, kAccount);
    ASSERT_TRUE(r) << r.error();
    EXPECT_FALSE(r->has_value());
    EXPECT_TRUE(delete_shared_record(svc, kAccount));
}

// ---- Sign-out everywhere ---------------------------------------------------------------

class Forget : public ::testing::Test {
  protected:
    // Each call builds a new context on the fixture's directory and service name. The client is
    // given the fake's certificate authority and port, so requests for the platform's own address
    // end up at the fake.
    SigninContext context(std::uint16_t port) {
        SigninContext ctx = make_signin_context(
            tmp.path() / "signin", testing::build_http_client_for_testing(
                                       {.ca_file = fake.ca_file(), .connect_port = port}));
        ctx.service = svc;
        return ctx;
    }
    SigninContext context() { return context(fake.port()); }
    // A missing file gives nullopt, which keeps it apart from a file that exists but is empty.
    std::optional<std::string> marker() const {
        const fs::path file = tmp.path() / "signin" / "signed-out-at";
        if (!fs::exists(file)) return std::nullopt;
        return test::read_file(file);
    }
    // The directory may not exist before the first sign-out, so it is created here. Opening the
    // stream cuts off what an earlier marker held.
    void write_marker(const std::string& text) {
        fs::create_directories(tmp.path() / "signin");
        std::ofstream(tmp.path() / "signin" / "signed-out-at") << text;
    }
    std::int64_t marker_value() const { return parse_signed_out_at(marker().value_or("")); }

    FakePlatform fake;
    TempDir tmp;
    std::string svc = unique_service("forget");
};

TEST_F(Forget, RecordPresent) {
    fake.route("/api/auth/logout", {{"status", 200}, {"json", json::object()}});
    ASSERT_TRUE(store_shared_record(svc, kAccount, record_text()));
    auto ctx = context();
    // The clock is read before the call and again in the checks, so the marker must fall between
    // the two readings.
    const std::int64_t before = now_ms();
    // The value tells whether a record was found: true here, and false in NoRecordOrNotARecord,
    // where the call succeeds as well.
    EXPECT_EQ(forget_everywhere(ctx).value(), true);

    const json reqs = fake.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0]["path"], "/api/auth/logout");
    // The body is compared as text, so the order of its keys and the lack of spaces count.
    EXPECT_EQ(reqs[0]["body"], R"({"everywhere":true,"refreshToken":")" + kToken + "\"}");
    EXPECT_EQ(load_shared_record(svc, kAccount).value(), std::nullopt);
    EXPECT_GE(marker_value(), before);
    EXPECT_LE(marker_value(), now_ms());
    EXPECT_EQ(marker()->back(), '\n');
    EXPECT_FALSE(fs::exists(tmp.path() / "signin" / "device.lock"));
}

// The logout request is a best effort: whatever becomes of it, the local record goes and the
// marker is written. A refusal, a server error, a reply whose body does not arrive and a closed
// port are tried in turn.
TEST_F(Forget, PlatformRefusingOrDownDoesNotStopIt) {
    for (const json& reply :
         {json{{"status", 401}}, json{{"status", 500}}, json{{"hang_body", true}}}) {
        fake.route("/api/auth/logout", reply);
        // The round before deleted the record, so each round has to store it again or no request
        // would be sent.
        ASSERT_TRUE(store_shared_record(svc, kAccount, record_text()));
        auto ctx = context();
        EXPECT_EQ(forget_everywhere(ctx).value(), true) << reply.dump();
        EXPECT_EQ(load_shared_record(svc, kAccount).value(), std::nullopt);
    }
    fake.stop();  // nobody listening any more
    ASSERT_TRUE(store_shared_record(svc, kAccount, record_text()));
    // 100 ms is far behind the clock, so a larger value afterwards proves that the marker was
    // rewritten.
    write_marker("100\n");
    auto ctx = context();
    EXPECT_EQ(forget_everywhere(ctx).value(), true);
    EXPECT_EQ(load_shared_record(svc, kAccount).value(), std::nullopt);
    EXPECT_GT(marker_value(), 100);
}

TEST_F(Forget, NoRecordOrNotARecord) {
    auto ctx = context();
    EXPECT_EQ(forget_everywhere(ctx).value(), false);
    ASSERT_TRUE(store_shared_record(svc, kAccount, R"({"v":1,"user_id":"u","refresh_token":"x"})"));
    EXPECT_EQ(forget_everywhere(ctx).value(), false);
    EXPECT_TRUE(fake.requests().empty()) << "no record, no logout request";
    // The entry that was not a record is gone all the same.
    auto entry = open_credential_entry(svc, kAccount);
    ASSERT_TRUE(entry);
    // The raw entry is read on purpose. load_shared_record returns nullopt for a broken text too,
    // so it could not show that the entry is gone.
    EXPECT_EQ(entry->get_secret().value(), std::nullopt);
    EXPECT_GT(marker_value(), 0);
}

// The marker takes the clock's value, unless the earlier marker is ahead of the clock; then it
// becomes that value plus one, so that it still grows. The largest 64-bit value has no successor
// and falls back to the clock. No record is stored here, as the marker is written without one too.
TEST_F(Forget, MarkerWriteRule) {
    const struct {
        std::optional<std::string> previous;
        const char* what;
    } cases[] = {
        {std::nullopt, "missing: the clock"},
        {"garbage", "unreadable: the clock"},
        {std::to_string(now_ms() + 3'600'000), "ahead of the clock: plus one"},
        {"9223372036854775807", "the largest value: the clock"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the marker left by the round before; removing a file that is not there is no
        // error.
        fs::remove(tmp.path() / "signin" / "signed-out-at");
        if (c.previous) write_marker(*c.previous);
        const std::int64_t prev = parse_signed_out_at(c.previous.value_or(""));
        auto ctx = context();
        const std::int64_t before = now_ms();
        ASSERT_TRUE(forget_everywhere(ctx));
        const std::int64_t after = now_ms();
        const std::int64_t got = marker_value();
        // With a marker one hour (3,600,000 ms) ahead, prev is beyond the later clock reading and
        // prev + 1 is expected. INT64_MAX is ruled out first, because adding one to it would
        // overflow.
        if (prev != INT64_MAX && prev > after) {
            EXPECT_EQ(got, prev + 1);
        } else {
            EXPECT_GE(got, before);
            EXPECT_LE(got, after);
        }
        EXPECT_EQ(*marker(), std::to_string(got) + "\n");
    }
}

TEST_F(Forget, LockHeldElsewhereIsBusyAndTouchesNothing) {
    ASSERT_TRUE(store_shared_record(svc, kAccount, record_text()));
    write_marker("42\n");
    fs::create_directories(tmp.path() / "signin");
    // The stream is closed at the end of this statement, so it is the existence of the file that
    // counts as a held lock, not an open handle.
    std::ofstream(tmp.path() / "signin" / "device.lock") << "999999\n";
    auto ctx = context();
    // Shortens the default wait of three seconds, which would otherwise run out in full before the
    // busy answer.
    ctx.lock_timeout = 200ms;
    const auto r = forget_everywhere(ctx);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), SigninError::busy());
    EXPECT_EQ(r.error().text(), "busy");
    EXPECT_EQ(load_shared_record(svc, kAccount).value()->refresh_token, kToken);
    EXPECT_EQ(marker(), "42\n");
    EXPECT_TRUE(fake.requests().empty());
    // Six digits and a newline make 7 bytes: the other holder's lock file is neither removed nor
    // rewritten.
    EXPECT_EQ(fs::file_size(tmp.path() / "signin" / "device.lock"), 7u);
    (void)delete_shared_record(svc, kAccount);
}

}  // namespace
}  // namespace vn::signin
