/*
 * Checks how answer_with turns the outcome of a callable into a reply: a value resolves, an error
 * text or a throw rejects. The related guard only reports a throw, through a callback. Recorder
 * stands in for the receiver and keeps what it was given.
 */
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

#include "platform/shell/shell.hpp"

namespace vn::shell {
namespace {

struct Recorder {
    // An empty optional means the method was not called, which differs from a call with JSON null.
    std::optional<Json> resolved, rejected;
    void resolve(Json v) { resolved = std::move(v); }
    void reject(Json v) { rejected = std::move(v); }
};

TEST(AnswerWith, ValueResolvesErrorTextRejects) {
    Recorder ok;
    answer_with(ok, [] { return Answer(Json(42)); });
    EXPECT_EQ(ok.resolved, Json(42));
    EXPECT_FALSE(ok.rejected);

    Recorder failed;
    answer_with(failed, [] { return Answer(std::unexpected(std::string("bad address"))); });
    EXPECT_FALSE(failed.resolved);
    EXPECT_EQ(failed.rejected, Json("bad address"));

    Recorder null;
    answer_with(null, [] { return null_or({}); });
    EXPECT_EQ(null.resolved, Json(nullptr));
}

// Whatever is thrown, the page gets the fixed text and never the exception's own.
TEST(AnswerWith, AThrowAnswersTheFixedTextOnly) {
    Recorder std_error;
    answer_with(std_error, []() -> Answer { throw std::runtime_error("token=abc123"); });
    EXPECT_EQ(std_error.rejected, Json("unexpected failure"));
    EXPECT_FALSE(std_error.resolved);

    Recorder other;
    // An int is not a std::exception, so only a catch-all handler can stop it.
    answer_with(other, []() -> Answer { throw 7; });
    EXPECT_EQ(other.rejected, Json("unexpected failure"));

    Recorder named;
    answer_with(
        named, []() -> Answer { throw std::bad_alloc(); }, "worker");
    EXPECT_EQ(named.rejected, Json("worker"));
}

TEST(Guard, HandsTheFixedTextToTheFailure) {
    std::string got = "untouched";
    guard([] {}, [&](std::string_view t) { got = t; });
    EXPECT_EQ(got, "untouched");
    // The callback runs only on a throw, and then gets the text passed as the last argument, not
    // "inside".
    guard([] { throw std::logic_error("inside"); }, [&](std::string_view t) { got = t; }, "worker");
    EXPECT_EQ(got, "worker");
}

}  // namespace
}  // namespace vn::shell
