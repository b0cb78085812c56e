/*
 * Serves the sign-in command-line flags and turns their outcome into one line of text and an exit
 * code. The arguments are reduced to a single choice first, so with no flag the function returns
 * before a context is built. A state query reads the shared record and reports on stdout with code
 * 0; a sign-out runs forget_everywhere, and its failure goes to stderr with code 2.
 */
#include "src/signin/detail/flags.hpp"

#include <algorithm>
#include <cstdio>

#include "src/signin/detail/signin_deps.hpp"
#include "src/signin/signin_app.hpp"

namespace vn::signin_app {

// Words must match a flag in full. State is tested first, so a command line with both flags
// reports and does not sign out.
SigninFlag scan_signin_flags(std::span<const std::string> words) {
    const bool signout = std::ranges::find(words, kSignoutFlag) != words.end();
    const bool state = std::ranges::find(words, kStateFlag) != words.end();
    if (state) return SigninFlag::state;
    if (signout) return SigninFlag::signout;
    return SigninFlag::none;
}

std::string state_line(bool signed_in) {
    return std::string("shared sign-in: ") + (signed_in ? "signed in" : "signed out");
}

std::string signout_done_line(bool had_record) {
    return std::string("shared sign-in: signed out (") +
           (had_record ? "record removed" : "no record") + ")";
}

std::string signout_failed_line(std::string_view code) {
    return "shared sign-in: sign-out failed (" + std::string(code) + ")";
}

namespace {

// The whole line in one write, flushed before the process ends.
void put_line(std::FILE* stream, const std::string& line) {
    std::string out = line + "\n";
    std::fwrite(out.data(), 1, out.size(), stream);
    std::fflush(stream);
}

}  // namespace

std::optional<int> run_signin_flags(std::span<const std::string> args) {
    return run_signin_flags_with(args, default_signin_deps());
}

std::optional<int> run_signin_flags_with(std::span<const std::string> args,
                                         const SigninDeps& deps) {
    const SigninFlag flag = scan_signin_flags(args);
    if (flag == SigninFlag::none) return std::nullopt;

    int code = 0;
    {
        signin::SigninContext ctx = build_signin_context(signin::signin_dir(), deps);
        if (flag == SigninFlag::state) {
            auto loaded = signin::load_shared_record(ctx.service, ctx.account);
            // The outer level fails when the read fails, the inner one is empty when there is no
            // record; both print "signed out" and leave the code at 0.
            const bool signed_in = loaded.has_value() && loaded->has_value();
            put_line(stdout, state_line(signed_in));
        } else {
            auto result = signin::forget_everywhere(ctx);
            if (result) {
                // The value tells whether a record existed; false is still a success.
                put_line(stdout, signout_done_line(*result));
            } else {
                put_line(stderr, signout_failed_line(result.error().text()));
                code = 2;
            }
        }
    }  // the context (and its HTTP client) goes before the process ends
    return code;
}

}  // namespace vn::signin_app
