/*
 * Drives the ticket, client-session, refresh and logout requests through a real client and checks
 * both the bytes sent and the error each failure turns into. The fixture tests set routes on a
 * local fake platform first, make the call, then read back the requests it recorded. The tests
 * without the fixture open raw loopback sockets to play a dead port, a stalled listener or a
 * proxy. Throughout, refused means the server said no, bad_reply means a successful reply with an
 * unusable body, and unavailable covers the other failures.
 */
#include "shared-signin/src/net/http.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <optional>
#include <thread>
#include <vector>

#include "shared-signin/src/net/testing/http_testing.hpp"
#include "tests/support/env_guard.hpp"
#include "tests/support/fake_platform.hpp"

namespace vn::signin {
namespace {
using nlohmann::json;
using test::FakePlatform;
using test::header_of;
using namespace std::chrono_literals;

// Exactly 16 bytes, the shortest ticket accepted here; the 15-byte one in the classification table
// is a bad reply.
const std::string kTicket16 = "T-16-bytes-ok-xx";

class Http : public ::testing::Test {
  protected:
    // Requests still name app.velunor.io, as the Host header shows, but the connection goes to the
    // fake's port and its CA is the one trusted.
    HttpClient client() {
        return testing::build_http_client_for_testing(
            {.ca_file = fake.ca_file(), .connect_port = fake.port()});
    }
    FakePlatform fake;
};

// A TCP socket bound to a free loopback port (in `a`), listening when a backlog is given; -1
// when that fails.
int loopback_socket(sockaddr_in& a, std::optional<int> backlog = std::nullopt) {
    // If this fails, bind fails on -1 as well, so the check below covers both.
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // Port 0 lets the kernel choose, so getsockname must come after bind to learn the port it
    // picked.
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        (backlog && listen(s, *backlog) != 0) ||
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        close(s);
        return -1;
    }
    // The caller closes the socket. The port in `a` is in network byte order and needs ntohs
    // before use.
    return s;
}

// A client that trusts a test CA of its own, so only the connection can fail.
HttpClient client_on_port(const test::TempDir& tmp, std::uint16_t port,
                          bool use_system_proxy = false) {
    // The certificate files live in the caller's directory, so `tmp` has to outlast the client.
    test::make_test_ca(tmp.path() / "ca", {"app.velunor.io"});
    return testing::build_http_client_for_testing({.ca_file = tmp.path() / "ca" / "ca.pem",
                                                   .connect_port = port,
                                                   .use_system_proxy = use_system_proxy});
}

TEST_F(Http, ExactRequests) {
    fake.set_routes({
        {"/api/sso/ticket", {{{"json", {{"ticket", kTicket16}}}}}},
        {"/api/sso/client-session",
         {{{"json", {{"user", {{"id", "u1"}}}, {"token", "acc"}, {"refreshToken", "ref"}}}}}},
        {"/api/auth/refresh", {{{"json", {{"token", "acc2"}, {"refreshToken", "ref2"}}}}}},
        {"/api/auth/logout", {{{"status", 204}}}},
    });
    auto c = client();
    // The token goes out untrimmed, which is why the expected header has two spaces after Bearer.
    EXPECT_EQ(request_ticket(c, " access token ").value(), kTicket16);
    // The quote, backslash and newline must arrive escaped in the JSON body, not raw.
    const auto session = request_client_session(c, "ti\"ck\\et\n").value();
    EXPECT_EQ(session.user_id, "u1");
    EXPECT_EQ(session.token, "acc");
    EXPECT_EQ(session.refresh_token, "ref");
    const auto refreshed = request_refresh(c, "rt-\xC3\xA9").value();
    EXPECT_EQ(refreshed.token, "acc2");
    EXPECT_EQ(refreshed.refresh_token, "ref2");
    request_logout(c, "rt-out");

    const json reqs = fake.requests();
    // The loop below indexes four requests, so a wrong count has to stop the test here.
    ASSERT_EQ(reqs.size(), 4u);
    const struct {
        const char* path;
        const char* body;
        std::optional<std::string> authorization;
    } expected[] = {
        {"/api/sso/ticket", R"({"panel":"tirsel-desktop"})", "Bearer  access token "},
        {"/api/sso/client-session", R"({"ticket":"ti\"ck\\et\n"})", std::nullopt},
        {"/api/auth/refresh", "{\"refreshToken\":\"rt-\xC3\xA9\"}", std::nullopt},
        {"/api/auth/logout", R"({"everywhere":true,"refreshToken":"rt-out"})", std::nullopt},
    };
    for (std::size_t i = 0; i < 4; ++i) {
        const json& r = reqs[i];
        SCOPED_TRACE(expected[i].path);
        EXPECT_EQ(r["method"], "POST");
        EXPECT_EQ(r["path"], expected[i].path);
        // Bodies are compared as text, so key order and spacing count as well as the values.
        EXPECT_EQ(r["body"], expected[i].body);
        EXPECT_EQ(header_of(r, "host"), "app.velunor.io");
        EXPECT_EQ(header_of(r, "content-type"), "application/json");
        EXPECT_EQ(header_of(r, "user-agent"), "VelunorDesktop-Signin/0.1.0");
        EXPECT_EQ(header_of(r, "authorization"), expected[i].authorization);
        // An Expect header would make the client wait for the server's go-ahead before sending the
        // body.
        EXPECT_EQ(header_of(r, "expect"), std::nullopt);
    }
}

// The status is judged first: 401 and 403 are refused, and others outside 2xx are unavailable,
// even a 500 that carries a good ticket. Only a 2xx body is parsed, and it must be one JSON object
// with a string ticket of at least 16 bytes; extra members and surrounding white space do no harm.
TEST_F(Http, ReplyClassification) {
    // A complete, valid reply, so a row that appends to it tests the trailing bytes alone. The row
    // with a NUL gives its length explicitly, since a C string would end at that NUL.
    const std::string hung = R"({"ticket":")" + kTicket16 + "\"}";
    const struct {
        json response;
        std::optional<NetError> error;  // nullopt: the ticket comes back
    } cases[] = {
        {{{"status", 401}, {"body", "nope"}}, NetError::refused},
        {{{"status", 403}}, NetError::refused},
        {{{"status", 401}, {"hang_body", true}}, NetError::refused},  // body never read
        {{{"status", 404}}, NetError::unavailable},
        {{{"status", 500}, {"json", {{"ticket", kTicket16}}}}, NetError::unavailable},
        {{{"status", 503}, {"hang_body", true}}, NetError::unavailable},
        {{{"status", 302}}, NetError::unavailable},  // a redirect without a place to go
        {{{"status", 304}}, NetError::unavailable},
        {{{"status", 200}}, NetError::bad_reply},
        {{{"body", "not json"}}, NetError::bad_reply},
        {{{"body", R"({"ticket":")" + kTicket16 + "\"} x"}}, NetError::bad_reply},
        {{{"body", hung + std::string("\0x", 2)}}, NetError::bad_reply},
        {{{"json", json::array({kTicket16})}}, NetError::bad_reply},
        {{{"json", {{"ticket", "fifteen-bytes-x"}}}}, NetError::bad_reply},
        {{{"json", {{"ticket", 1234567890123456789}}}}, NetError::bad_reply},
        {{{"json", {{"ticket", nullptr}}}}, NetError::bad_reply},
        {{{"json", {{"other", kTicket16}}}}, NetError::bad_reply},
        {{{"json", {{"ticket", kTicket16}, {"extra", {1, 2}}}}}, std::nullopt},
        {{{"status", 201}, {"json", {{"ticket", kTicket16}}}}, std::nullopt},
        {{{"status", 299}, {"body", " \n" + hung + "\n"}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.response.dump());
        fake.route("/api/sso/ticket", c.response);
        // A new client for each row keeps a connection left hanging by one reply out of the next
        // row.
        auto client_ = client();
        const auto r = request_ticket(client_, "tok");
        if (c.error) {
            // error() may only be called when no value is held, so this check has to end the test.
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error(), *c.error);
        } else {
            ASSERT_TRUE(r);
            EXPECT_EQ(*r, kTicket16);
        }
    }
    // A ticket of 16 bytes with white space around it comes back as sent.
    fake.route("/api/sso/ticket", {{"json", {{"ticket", "  " + kTicket16 + " "}}}});
    auto c = client();
    EXPECT_EQ(request_ticket(c, "tok").value(), "  " + kTicket16 + " ");
}

// The user id must be a non-empty string, while token and refreshToken must be strings but may be
// empty. A missing member, a null or another type fails the whole reply instead of yielding a
// partly filled session.
TEST_F(Http, RequiredFieldsOfSessionAndRefresh) {
    const json good_user = {{"id", "u"}};
    const struct {
        json reply;
        bool ok;
    } sessions[] = {
        {{{"user", good_user}, {"token", "t"}, {"refreshToken", "r"}}, true},
        {{{"user", good_user}, {"token", ""}, {"refreshToken", ""}}, true},
        {{{"user", {{"id", 7}}}, {"token", "t"}, {"refreshToken", "r"}}, false},
        {{{"user", {{"id", ""}}}, {"token", "t"}, {"refreshToken", "r"}}, false},
        {{{"user", "u"}, {"token", "t"}, {"refreshToken", "r"}}, false},
        {{{"token", "t"}, {"refreshToken", "r"}}, false},
        {{{"user", good_user}, {"token", {{"a", 1}}}, {"refreshToken", "r"}}, false},
        {{{"user", good_user}, {"token", "t"}, {"refreshToken", nullptr}}, false},
        {{{"user", good_user}, {"token", "t"}}, false},
    };
    for (const auto& s : sessions) {
        SCOPED_TRACE(s.reply.dump());
        fake.route("/api/sso/client-session", {{"json", s.reply}});
        auto c = client();
        const auto r = request_client_session(c, "ticket");
        EXPECT_EQ(r.has_value(), s.ok);
        if (!r) {
            EXPECT_EQ(r.error(), NetError::bad_reply);
        }
    }
    // The refresh reply follows the same rules for its two tokens but needs no user.
    const struct {
        json reply;
        bool ok;
    } refreshes[] = {
        {{{"token", "t"}, {"refreshToken", "r"}}, true},
        {{{"token", "t"}, {"refreshToken", nullptr}}, false},
        {{{"token", "t"}}, false},
        {{{"token", 5}, {"refreshToken", "r"}}, false},
        {json::array({"t", "r"}), false},
    };
    for (const auto& s : refreshes) {
        SCOPED_TRACE(s.reply.dump());
        fake.route("/api/auth/refresh", {{"json", s.reply}});
        auto c = client();
        const auto r = request_refresh(c, "refresh");
        EXPECT_EQ(r.has_value(), s.ok);
        if (!r) {
            EXPECT_EQ(r.error(), NetError::bad_reply);
        }
    }
}

TEST_F(Http, RedirectsOnlyToHttpsAndAuthorizationStaysOnItsHost) {
    const std::string elsewhere = fake.base_url() + "/moved";  // another host: 127.0.0.1
    fake.set_routes({
        {"/api/sso/ticket", {{{"status", 307}, {"redirect", "/api/sso/ticket2"}}}},
        {"/api/sso/ticket2", {{{"status", 308}, {"redirect", elsewhere}}}},
        {"/moved", {{{"json", {{"ticket", kTicket16}}}}}},
    });
    auto c = client();
    EXPECT_EQ(request_ticket(c, "secret-access").value(), kTicket16);
    const json reqs = fake.requests();
    ASSERT_EQ(reqs.size(), 3u);
    EXPECT_EQ(header_of(reqs[1], "authorization"), "Bearer secret-access");  // same host
    EXPECT_EQ(reqs[1]["body"], R"({"panel":"tirsel-desktop"})");
    EXPECT_EQ(reqs[2]["path"], "/moved");
    EXPECT_EQ(header_of(reqs[2], "authorization"), std::nullopt);
    // Both 307 and 308 oblige the client to repeat the method and body, so the POST must not
    // become a GET.
    EXPECT_EQ(reqs[2]["method"], "POST");

    // Not to http, and not round and round.
    fake.reset();
    fake.set_routes({
        {"/api/sso/ticket", {{{"status", 307}, {"redirect", "http://app.velunor.io/x"}}}},
        {"/api/auth/refresh", {{{"status", 307}, {"redirect", "/api/auth/refresh"}}}},
    });
    auto c2 = client();
    EXPECT_EQ(request_ticket(c2, "tok").error(), NetError::unavailable);
    EXPECT_EQ(request_refresh(c2, "r").error(), NetError::unavailable);
    const json after = fake.requests();
    EXPECT_EQ(after.size(), 1u + 11u);  // the ticket request; the refresh and 10 redirects
}

// A line break, NUL or DEL in the token cannot go into a header value, where a line break would
// start a new header. Tabs and bytes from 0x80 up are allowed.
TEST_F(Http, UnbuildableRequestIsNotSent) {
    fake.route("/api/sso/ticket", {{"json", {{"ticket", kTicket16}}}});
    auto c = client();
    // The length 3 keeps the NUL and the "b" in the string; without it the token would be just "a"
    // and would pass.
    for (const std::string& bad : {std::string("tok\nen"), std::string("tok\ren"),
                                   std::string("a\0b", 3), std::string("x\x7F")}) {
        EXPECT_EQ(request_ticket(c, bad).error(), NetError::unavailable);
    }
    EXPECT_EQ(request_refresh(c, "\xFF\xFE").error(), NetError::unavailable);  // not UTF-8
    // Network failures are unavailable too, so only the empty list proves that nothing was sent.
    EXPECT_TRUE(fake.requests().empty());
    EXPECT_EQ(request_ticket(c, "tab\tand \x80 obs-text").value(), kTicket16);
}

// The head has already arrived with a success status, so running out of time in the body counts as
// a bad reply, not as unavailable.
TEST_F(Http, BodyThatNeverEndsIsABadReplyAfterTheBodyTimeout) {
    fake.route("/api/auth/refresh", {{"hang_body", true}, {"body", R"({"token":)"}});
    auto c = client();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(request_refresh(c, "r").error(), NetError::bad_reply);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 7900ms);
}

TEST_F(Http, HeadLaterThanTheTimeoutIsUnavailable) {
    // The reply is a good one, only later than the 8 s limit, so without the time-out this request
    // would succeed.
    fake.route("/api/auth/refresh",
               {{"delay_ms", 9500}, {"json", {{"token", "t"}, {"refreshToken", "r"}}}});
    auto c = client();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(request_refresh(c, "r").error(), NetError::unavailable);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 7900ms);
}

TEST(HttpNoServer, NoListenerIsUnavailable) {
    // A port that was just free.
    sockaddr_in a;
    // Bound but never listening; `a` keeps the port number after the socket is closed.
    const int s = loopback_socket(a);
    ASSERT_GE(s, 0);
    close(s);
    test::TempDir tmp;
    auto c = client_on_port(tmp, ntohs(a.sin_port));
    EXPECT_EQ(request_ticket(c, "tok").error(), NetError::unavailable);
    request_logout(c, "r");  // returns all the same
}

TEST(HttpNoServer, ConnectThatNeverCompletesIsAbandonedAfterTheConnectTimeout) {
    // A listener that never accepts, its queue filled: further connection requests are dropped,
    // so a connect neither completes nor fails.
    sockaddr_in a;
    const int l = loopback_socket(a, 0);
    ASSERT_GE(l, 0);
    std::vector<int> fillers;
    // Connects until one attempt stays pending, which shows the queue is full. The cap of 64 keeps
    // the loop from running on if that never happens.
    for (bool queue_full = false; !queue_full && fillers.size() < 64;) {
        const int c = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        fillers.push_back(c);
        // Completed at once, so the queue still had room.
        if (connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) continue;
        ASSERT_EQ(errno, EINPROGRESS);
        pollfd p{c, POLLOUT, 0};
        // poll returns 0 when 300 ms pass without the socket becoming writable; a positive result
        // means the connect finished, and another filler is tried.
        queue_full = poll(&p, 1, 300) == 0;
    }
    test::TempDir tmp;
    auto c = client_on_port(tmp, ntohs(a.sin_port));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(request_ticket(c, "tok").error(), NetError::unavailable);
    const auto took = std::chrono::steady_clock::now() - start;
    // The connect time-out (4 s) ends it, not the 8 s allowed for the reply's head.
    EXPECT_GE(took, 3900ms);
    EXPECT_LT(took, 7500ms);
    // The fillers stay open until the request is over, so that the queue remains full while it
    // runs.
    for (const int f : fillers) close(f);
    close(l);
}

// The other CA is made for the same host name, so a name mismatch cannot be the cause: only the
// issuer is unknown to the client. The empty request list shows that the token did not leave
// before the certificate was checked.
TEST_F(Http, UntrustedCertificateIsUnavailable) {
    test::TempDir tmp;
    test::make_test_ca(tmp.path() / "other", {"app.velunor.io"});
    fake.route("/api/sso/ticket", {{"json", {{"ticket", kTicket16}}}});
    auto c = testing::build_http_client_for_testing(
        {.ca_file = tmp.path() / "other" / "ca.pem", .connect_port = fake.port()});
    EXPECT_EQ(request_ticket(c, "tok").error(), NetError::unavailable);
    EXPECT_TRUE(fake.requests().empty());
}

TEST(HttpProxy, ProxyVariablesAreFollowed) {
    // A listener standing in for a proxy: it records the first line it gets and hangs up.
    sockaddr_in a;
    const int s = loopback_socket(a, 4);
    ASSERT_GE(s, 0);
    const std::string proxy = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port));

    // Each variable is tried alone, so none can pass on the strength of another.
    for (const char* var : {"HTTPS_PROXY", "https_proxy", "ALL_PROXY"}) {
        SCOPED_TRACE(var);
        test::EnvGuard env;
        // Clears proxy settings and exemptions inherited from the environment, which could
        // otherwise reroute the request or bypass the listener.
        for (const char* v : {"HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy", "NO_PROXY",
                              "no_proxy", "HTTP_PROXY", "http_proxy"}) {
            env.set(v, std::nullopt);
        }
        env.set(var, proxy);
        // request_ticket blocks this thread, so the accepting side needs a thread of its own.
        auto got = std::async(std::launch::async, [s] {
            const int c = accept(s, nullptr, nullptr);
            char buf[512] = {};
            const ssize_t n = recv(c, buf, sizeof buf - 1, 0);
            close(c);
            // recv returns 0 or -1 when nothing came; both become an empty string, which fails the
            // CONNECT check.
            return std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
        });
        test::TempDir tmp;
        // Connection redirected to a dead loopback port: without the proxy nothing answers.
        auto c = client_on_port(tmp, 9, true);
        // The listener hangs up without answering, so the request fails even when the proxy is
        // used; the proof is the recorded line.
        EXPECT_EQ(request_ticket(c, "tok").error(), NetError::unavailable);
        ASSERT_EQ(got.wait_for(10s), std::future_status::ready);
        const std::string first = got.get();
        // A client asks a proxy for a tunnel to an https host with CONNECT, so this line shows
        // that the variable was followed.
        EXPECT_TRUE(first.starts_with("CONNECT ")) << first;
    }
    close(s);
}

// The fallback client sends no user agent and allows 30 s in total instead of 8 s, yet it must
// still carry the token and complete a request.
TEST_F(Http, FallbackClientHasTheLibraryDefaults) {
    fake.route("/api/sso/ticket", {{"json", {{"ticket", kTicket16}}}});
    auto c = testing::build_http_client_for_testing(
        {.ca_file = fake.ca_file(), .connect_port = fake.port(), .fallback = true});
    EXPECT_TRUE(c.is_fallback());
    EXPECT_EQ(c.total_timeout(), 30s);
    EXPECT_EQ(request_ticket(c, "tok").value(), kTicket16);
    const json reqs = fake.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(header_of(reqs[0], "user-agent"), std::nullopt);
    EXPECT_EQ(header_of(reqs[0], "authorization"), "Bearer tok");

    // Comes from the regular builder, not the testing one; only its settings are read and nothing
    // is sent.
    const HttpClient normal = build_http_client();
    EXPECT_FALSE(normal.is_fallback());
    EXPECT_EQ(normal.total_timeout(), 8s);
}

}  // namespace
}  // namespace vn::signin
