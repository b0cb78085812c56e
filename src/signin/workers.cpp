#include "src/signin/workers.hpp"

#include <utility>

#include "platform/text/text.hpp"
#include "src/signin/log.hpp"

namespace vn::signin_app {

namespace {

lib::SigninError net_to_signin_error(lib::NetError e) {
    using M = lib::SigninError::Message;
    switch (e) {
        case lib::NetError::refused:
            return lib::SigninError::refused();
        case lib::NetError::unavailable:
            return lib::SigninError::message(M::unavailable);
        case lib::NetError::bad_reply:
            return lib::SigninError::message(M::bad_reply);
    }
    return lib::SigninError::message(M::unavailable);
}

// Under the held lock, shared by mint and adopt: the client session for a ticket, then the record
// made from it.
std::expected<void, lib::SigninError> adopt_session(lib::SigninContext& ctx,
                                                    std::string_view ticket) {
    auto session = lib::request_client_session(ctx.client, ticket);
    if (!session) return std::unexpected(net_to_signin_error(session.error()));
    // The session's access token is not kept.
    auto record = lib::shared_record_new(session->user_id, session->refresh_token);
    if (!record) return std::unexpected(lib::SigninError::no_vault());
    if (!lib::store_shared_record(ctx.service, ctx.account, lib::shared_record_to_json(*record))) {
        return std::unexpected(lib::SigninError::no_vault());
    }
    return {};
}

// mint: `secret` is the page's access token, exchanged for a ticket first; adopt: it is the ticket.
WorkerResult write_record_task(std::filesystem::path dir, const std::string& secret, bool mint,
                               const SigninDeps& deps) {
    using M = lib::SigninError::Message;
    const std::string_view log_prefix = mint ? "mint: " : "adopt: ";
    std::expected<void, lib::SigninError> outcome;
    {
        lib::SigninContext ctx = build_signin_context(std::move(dir), deps);
        if (text::is_blank(secret)) {
            outcome =
                std::unexpected(lib::SigninError::message(mint ? M::bad_token : M::bad_ticket));
        } else if (auto lock = lib::acquire_device_lock(ctx.dir, ctx.lock_timeout); !lock) {
            outcome = std::unexpected(lib::SigninError::busy());
        } else {
            // Sent exactly as the page gave it, white space and all.
            if (mint) {
                auto ticket = lib::request_ticket(ctx.client, secret);
                outcome = ticket ? adopt_session(ctx, *ticket)
                                 : std::unexpected(net_to_signin_error(ticket.error()));
            } else {
                outcome = adopt_session(ctx, secret);
            }
            lib::release_device_lock(*lock);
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
    std::expected<bool, lib::SigninError> result;
    {
        lib::SigninContext ctx = build_signin_context(std::move(dir), deps);
        result = lib::forget_everywhere(ctx);
    }
    if (!result) {
        std::string code(result.error().text());
        signin_log("forget: " + code);
        return std::unexpected(code);
    }
    signin_log(*result ? "forget: record removed" : "forget: no record");
    return *result;
}

}  // namespace vn::signin_app
