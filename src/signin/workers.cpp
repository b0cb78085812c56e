/*
 * Runs the blocking work behind minting, adopting and forgetting the shared record. Mint and adopt
 * share one path: check the input, take the device lock, obtain a client session and store a
 * record made from it; mint has an extra step ahead of the session, which turns the access token
 * into a ticket. Forget hands its work to forget_everywhere. Errors travel as SigninError values
 * and become text at the end, which is both logged and returned.
 */
#include "src/signin/detail/workers.hpp"

#include <utility>

#include "platform/text/text.hpp"
#include "src/signin/detail/log.hpp"

namespace vn::signin_app {

namespace {

signin::SigninError net_to_signin_error(signin::NetError e) {
    using M = signin::SigninError::Message;
    switch (e) {
        case signin::NetError::refused:
            return signin::SigninError::refused();
        case signin::NetError::unavailable:
            return signin::SigninError::message(M::unavailable);
        case signin::NetError::bad_reply:
            return signin::SigninError::message(M::bad_reply);
    }
    // Covers a value outside the enumerators, treated like an unavailable service.
    return signin::SigninError::message(M::unavailable);
}

// Under the held lock, shared by mint and adopt: the client session for a ticket, then the record
// made from it.
std::expected<void, signin::SigninError> adopt_session(signin::SigninContext& ctx,
                                                       std::string_view ticket) {
    auto session = signin::request_client_session(ctx.client, ticket);
    if (!session) return std::unexpected(net_to_signin_error(session.error()));
    // The session's access token is not kept.
    auto record = signin::shared_record_new(session->user_id, session->refresh_token);
    // A record that cannot be built gives the same error as one that cannot be stored.
    if (!record) return std::unexpected(signin::SigninError::no_vault());
    if (!signin::store_shared_record(ctx.service, ctx.account,
                                     signin::shared_record_to_json(*record))) {
        return std::unexpected(signin::SigninError::no_vault());
    }
    return {};
}

// mint: `secret` is the page's access token, exchanged for a ticket first; adopt: it is the ticket.
WorkerResult write_record_task(std::filesystem::path dir, const std::string& secret, bool mint,
                               const SigninDeps& deps) {
    using M = signin::SigninError::Message;
    const std::string_view log_prefix = mint ? "mint: " : "adopt: ";
    // Declared outside the block so the context and its client are gone before the outcome is
    // logged and returned.
    std::expected<void, signin::SigninError> outcome;
    {
        signin::SigninContext ctx = build_signin_context(std::move(dir), deps);
        // Checked before the lock, so blank input returns without waiting for another holder or
        // sending a request.
        if (text::is_blank(secret)) {
            outcome =
                std::unexpected(signin::SigninError::message(mint ? M::bad_token : M::bad_ticket));
        } else if (auto lock = signin::acquire_device_lock(ctx.dir, ctx.lock_timeout); !lock) {
            outcome = std::unexpected(signin::SigninError::busy());
        } else {
            // Sent exactly as the page gave it, white space and all.
            if (mint) {
                auto ticket = signin::request_ticket(ctx.client, secret);
                // A failed ticket ends the work here; otherwise the ticket is used at once, while
                // the same lock is held.
                outcome = ticket ? adopt_session(ctx, *ticket)
                                 : std::unexpected(net_to_signin_error(ticket.error()));
            } else {
                outcome = adopt_session(ctx, secret);
            }
            // One release serves mint and adopt, on success and on failure.
            signin::release_device_lock(*lock);
        }
    }
    if (outcome) {
        signin_log(std::string(log_prefix) + "shared record written");
        return true;
    }
    std::string code(outcome.error().text());
    signin_log(std::string(log_prefix) + code);
    return std::unexpected(code);
}

}  // namespace

WorkerResult signin_mint_task(std::filesystem::path dir, std::string access,
                              const SigninDeps& deps) {
    return write_record_task(std::move(dir), access, true, deps);
}

WorkerResult signin_adopt_task(std::filesystem::path dir, std::string ticket,
                               const SigninDeps& deps) {
    return write_record_task(std::move(dir), ticket, false, deps);
}

WorkerResult signin_forget_task(std::filesystem::path dir, const SigninDeps& deps) {
    std::expected<bool, signin::SigninError> result;
    {
        signin::SigninContext ctx = build_signin_context(std::move(dir), deps);
        result = signin::forget_everywhere(ctx);
    }
    if (!result) {
        std::string code(result.error().text());
        signin_log("forget: " + code);
        return std::unexpected(code);
    }
    // True and false are both successes; false means there was nothing to remove.
    signin_log(*result ? "forget: record removed" : "forget: no record");
    return *result;
}

}  // namespace vn::signin_app
