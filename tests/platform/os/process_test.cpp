/*
 * Starts real system programs and checks what comes back: an exit code, captured output or an
 * error text. Input is fed through a callback that is asked for pieces until it returns an empty
 * view.
 */
#include "platform/os/process.hpp"

#include <gtest/gtest.h>

namespace vn::os {
namespace {

TEST(Process, RunGivesTheExitCodeOrTheSystemsText) {
    EXPECT_EQ(run({"sh", {"-c", "exit 3"}}).value(), 3);
    // $$ is the shell's own id, so it ends itself by signal 15, reported as 128 + 15 = 143.
    EXPECT_EQ(run({"sh", {"-c", "kill -TERM $$"}}).value(), 128 + 15);
    EXPECT_EQ(run({"vn-no-such-program", {}}).error(), "No such file or directory");
    EXPECT_EQ(start({"vn-no-such-program", {}}).error(), "No such file or directory");
}

TEST(Process, ArgumentsArePassedOneByOneWithoutAShell) {
    auto r = run_capture({"printf", {"[%s]", "a b", "", "$(x)", "-n"}});
    ASSERT_TRUE(r);
    // printf repeats its format for each argument, so every pair of brackets shows one argument as
    // received.
    EXPECT_EQ(r->out, "[a b][][$(x)][-n]");
}

TEST(Process, ChildSeesOnlyItsStandardStreams) {
    auto r = run_capture({"sh", {"-c", "ls /proc/$$/fd"}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->out, "0\n1\n2\n");
}

// A child that stops reading must not take this process down with SIGPIPE.
TEST(Process, InputToAChildThatQuitsEarly) {
    std::string block(1 << 20, 'x');
    int pieces = 0;
    // 64 pieces of 1 MiB are far more than a pipe holds, so the child is gone before all of it
    // could be written.
    auto r = run_capture({"true", {}}, [&]() -> std::string_view {
        return pieces++ < 64 ? std::string_view(block) : std::string_view();
    });
    ASSERT_TRUE(r);
    EXPECT_EQ(r->exit_code, 0);

    pieces = 0;
    auto counted = run_capture({"wc", {"-c"}}, [&]() -> std::string_view {
        return pieces++ < 8 ? std::string_view(block) : std::string_view();
    });
    ASSERT_TRUE(counted);
    // 8 blocks of 1048576 bytes.
    EXPECT_EQ(counted->out, "8388608\n");
}

TEST(Process, MergedErrorGoesIntoTheOutput) {
    auto r = run_capture(
        {"sh", {"-c", "echo out; echo err >&2"}, Stdio::inherit, Stdio::inherit, Stdio::merge});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->out, "out\nerr\n");
    auto quiet = run_capture({"sh", {"-c", "echo err >&2"}});
    EXPECT_EQ(quiet->out, "");
}

}  // namespace
}  // namespace vn::os
