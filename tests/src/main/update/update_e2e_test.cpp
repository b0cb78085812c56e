// The update and speech commands in the real program: the page's view of the progress events,
// and the speech bridge reaching "spd-say".
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/e2e/e2e.hpp"
#include "tests/support/path_stubs.hpp"

namespace vn::update {
namespace {
namespace fs = std::filesystem;
namespace e2e = vn::test::e2e;
using e2e::Json;
using namespace std::chrono_literals;
namespace probe = e2e::probe;

// The probe's plans: the update stream, seen through its progress events, and the speech
// bridge's messages.
Json progress_plan() {
    Json steps = {probe::listen("events", "velunor://update-progress"),
                  probe::call("begin", "velunor_update_begin",
                              {{"filename", "../x/Velunor Setup.deb"}, {"total", 10}})};
    int n = 0;
    for (const char* data : {"YQ==", "YmM=", "ZGVm", "Z2hpag==", "YW-j"})
        steps.push_back(
            probe::call("chunk" + std::to_string(++n), "velunor_update_chunk", {{"data", data}}));
    steps.push_back(probe::until("results.events.length >= 4", 2000));
    steps.push_back(probe::sleep(100));  // a late fifth event would show here
    steps.push_back(probe::call("install", "velunor_update_install"));
    return steps;
}
Json speech_plan() {
    return {probe::messages("seen"),
            probe::post_message({{"type", "velunor.tts.ping"}}),
            probe::until("results.seen.includes('velunor.tts.pong')", 2000),
            probe::post_message({{"type", "velunor.tts.speak"},
                                 {"text", "hello there"},
                                 {"lang", "en-US"},
                                 {"rate", 1.5}}),
            probe::sleep(300),
            probe::call("available", "tts_available")};
}

class UpdateE2E : public ::testing::Test {
  protected:
    e2e::Options options(const std::string& tag, const Json& steps) {
        e2e::Options o;
        o.program = VN_BINARY_DIR "/src/main/velunor-tembril";
        o.args = {e2e::probe_address("https://app.velunor.io", tag, steps)};
        o.keyring = false;
        o.env = {{"VELUNOR_SHARED_SIGNIN", "0"},
                 {"XDG_CACHE_HOME", (root_.path() / "cache").string()},
                 {"PATH", stubs_.path_before_system()}};
        return o;
    }
    vn::test::TempDir root_{"vn-update-e2e"};
    vn::test::PathStubs stubs_{root_.path()};
};

Json ok(Json v) { return {{"ok", true}, {"value", std::move(v)}}; }
Json err(std::string e) { return {{"ok", false}, {"error", std::move(e)}}; }

// The answers of the progress plan's commands, in order.
Json progress_answers(const Json& report) {
    Json out = Json::array();
    for (const char* k : {"begin", "chunk1", "chunk2", "chunk3", "chunk4", "chunk5", "install"})
        out.push_back(report["results"].value(k, Json{{"missing", k}}));
    return out;
}

TEST_F(UpdateE2E, PageReceivesTheProgressEventsInOrder) {
    VN_E2E_REQUIRE();
    e2e::Session s(options("progress", progress_plan()));
    auto r = s.wait_for_report(60s);
    ASSERT_TRUE(r) << s.stderr_text();
    fs::path file = root_.path() / "cache" / "velunor-update" / "VelunorSetup.deb";
    Json answers = Json::array({ok(file.string()), ok(1), ok(3), ok(6), ok(10), err("bad base64"),
                                err("installer signature missing")});
    EXPECT_EQ(progress_answers(*r), answers);
    Json payloads = Json::array();
    for (const auto& e : (*r)["results"]["events"]) payloads.push_back(e["payload"]);
    Json expected = Json::array({{{"received", 1}, {"total", 10}, {"percent", 10}},
                                 {{"received", 3}, {"total", 10}, {"percent", 30}},
                                 {{"received", 6}, {"total", 10}, {"percent", 60}},
                                 {{"received", 10}, {"total", 10}, {"percent", 100}}});
    EXPECT_EQ(payloads, expected);
    EXPECT_EQ(vn::test::read_file(file), "abcdefghij");
    EXPECT_TRUE(s.running());  // a refused install does not end the application
}

// The payload is sent as compact JSON with its keys in this order; the page sees it in
// Object.keys.
TEST_F(UpdateE2E, ProgressPayloadKeepsItsKeyOrder) {
    VN_E2E_REQUIRE();
    e2e::Session s(options("progress", progress_plan()));
    auto r = s.wait_for_report(60s);
    ASSERT_TRUE(r) << s.stderr_text();
    ASSERT_FALSE((*r)["results"]["events"].empty());
    for (const auto& e : (*r)["results"]["events"])
        EXPECT_EQ(e["keys"], Json::array({"received", "total", "percent"})) << e.dump();
}

TEST_F(UpdateE2E, SpeechBridgeAnswersPingAndSpeaks) {
    VN_E2E_REQUIRE();
    stubs_.add_which();
    stubs_.add("spd-say");
    e2e::Session s(options("speech", speech_plan()));
    auto r = s.wait_for_report(60s);
    ASSERT_TRUE(r) << s.stderr_text();
    const Json& seen = (*r)["results"]["seen"];
    EXPECT_NE(std::find(seen.begin(), seen.end(), "velunor.tts.pong"), seen.end()) << r->dump();
    EXPECT_EQ((*r)["results"]["available"], ok(true));
    auto calls = stubs_.wait_calls("spd-say", 2);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], (std::vector<std::string>{"-C"}));
    EXPECT_EQ(calls[1], (std::vector<std::string>{"-r", "50", "-l", "en", "--", "hello there"}));
}

}  // namespace
}  // namespace vn::update
