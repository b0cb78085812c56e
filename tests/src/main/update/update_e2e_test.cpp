// The update and speech commands in the real program: the page's view of the progress events,
// and the speech bridge reaching "spd-say".
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "tests/support/e2e/e2e.hpp"
#include "tests/platform/codesign/signing_kit.hpp"
#include "tests/platform/codesign/stubs.hpp"

namespace vn::update {
namespace {
namespace fs = std::filesystem;
using e2e::Json;
using namespace std::chrono_literals;

class UpdateE2E : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string tmpl = (fs::path(P_tmpdir) / "vn-update-e2e-XXXXXX").string();
        ASSERT_TRUE(::mkdtemp(tmpl.data()));
        root_ = tmpl;
        stubs_.emplace(root_);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    e2e::Options options(const std::string& scenario) {
        e2e::Options o;
        o.program = VN_BINARY_DIR "/src/main/velunor-tembril";
        o.args = {"https://app.velunor.io/update/probe.html#" + scenario};
        o.static_dir = VN_UPDATE_E2E_PAGES;
        o.keyring = false;
        o.env = {{"VELUNOR_SHARED_SIGNIN", "0"},
                 {"XDG_CACHE_HOME", (root_ / "cache").string()},
                 {"PATH", stubs_->path() + ":" + getenv("PATH")}};
        return o;
    }
    fs::path root_;
    std::optional<testkit::Stubs> stubs_;
};

Json ok(Json v) { return {{"ok", true}, {"value", std::move(v)}}; }
Json err(std::string e) { return {{"ok", false}, {"error", std::move(e)}}; }

TEST_F(UpdateE2E, PageReceivesTheProgressEventsInOrder) {
    VN_E2E_REQUIRE();
    e2e::Session s(options("progress"));
    auto r = s.wait_for_report(60s);
    ASSERT_TRUE(r) << s.stderr_text();
    fs::path file = root_ / "cache" / "velunor-update" / "VelunorSetup.deb";
    Json answers = Json::array({ok(file.string()), ok(1), ok(3), ok(6), ok(10), err("bad base64"),
                                err("installer signature missing")});
    EXPECT_EQ((*r)["answers"], answers);
    Json payloads = Json::array();
    for (const auto& e : (*r)["events"]) payloads.push_back(e["payload"]);
    Json expected = Json::array({{{"received", 1}, {"total", 10}, {"percent", 10}},
                                 {{"received", 3}, {"total", 10}, {"percent", 30}},
                                 {{"received", 6}, {"total", 10}, {"percent", 60}},
                                 {{"received", 10}, {"total", 10}, {"percent", 100}}});
    EXPECT_EQ(payloads, expected);
    EXPECT_EQ(testkit::read_all(file), "abcdefghij");
    EXPECT_TRUE(s.running());  // a refused install does not end the application
}

// The payload is sent as compact JSON with its keys in this order; the page sees it in
// Object.keys.
TEST_F(UpdateE2E, ProgressPayloadKeepsItsKeyOrder) {
    VN_E2E_REQUIRE();
    e2e::Session s(options("progress"));
    auto r = s.wait_for_report(60s);
    ASSERT_TRUE(r) << s.stderr_text();
    ASSERT_FALSE((*r)["events"].empty());
    for (const auto& e : (*r)["events"])
        EXPECT_EQ(e["keys"], Json::array({"received", "total", "percent"})) << e.dump();
}

TEST_F(UpdateE2E, SpeechBridgeAnswersPingAndSpeaks) {
    VN_E2E_REQUIRE();
    stubs_->add_which();
    stubs_->add("spd-say");
    e2e::Session s(options("speech"));
    auto r = s.wait_for_report(60s);
    ASSERT_TRUE(r) << s.stderr_text();
    EXPECT_NE(std::find((*r)["seen"].begin(), (*r)["seen"].end(), "velunor.tts.pong"),
              (*r)["seen"].end())
        << r->dump();
    EXPECT_EQ((*r)["available"], ok(true));
    auto calls = stubs_->wait_calls("spd-say", 2);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], (std::vector<std::string>{"-C"}));
    EXPECT_EQ(calls[1], (std::vector<std::string>{"-r", "50", "-l", "en", "--", "hello there"}));
}

}  // namespace
}  // namespace vn::update
