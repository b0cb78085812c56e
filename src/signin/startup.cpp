/*
 * Chooses the main window's first address by trading the stored shared record for a session
 * hand-off. Under the device lock the record's refresh token is renewed, the new record stored and
 * a ticket requested; the first address is then built from the ticket and the normalized start
 * address. A failure on that path becomes a reason that is logged, and the caller gets the start
 * address unchanged. The sign-out marker is noted in LAST_SIGNED_OUT_AT beforehand, where the
 * later sign-out checks compare against it.
 */
#include "src/signin/detail/startup.hpp"

#include <atomic>
#include <expected>
#include <optional>
#include <string>

#include "src/signin/detail/log.hpp"
#include "src/signin/detail/signin_deps.hpp"
#include "src/signin/detail/watch.hpp"
#include "src/signin/signin_app.hpp"

namespace vn::signin_app {

std::string_view own_signin_reason_word(OwnSigninReason reason) {
    switch (reason) {
        case OwnSigninReason::no_record:
            return "no-record";
        case OwnSigninReason::refused:
            return "refused";
        case OwnSigninReason::offline:
            return "offline";
        case OwnSigninReason::busy:
            return "busy";
        case OwnSigninReason::no_vault:
            return "no-vault";
    }
    // Reached only if the value is none of the enumerators above.
    return "no-record";
}

namespace {

// Everything but a refusal counts as offline, a bad reply included.
OwnSigninReason reason_of(signin::NetError e) {
    return e == signin::NetError::refused ? OwnSigninReason::refused : OwnSigninReason::offline;
}

// Under the held lock: the refresh, the renewed record, the ticket. Gives the ticket.
std::expected<std::string, OwnSigninReason> hand_off_ticket(signin::SigninContext& ctx) {
    auto loaded = signin::load_shared_record(ctx.service, ctx.account);
    // A failed read and a missing record are kept apart: the first shows in the outer level, the
    // second in the inner one.
    if (!loaded) return std::unexpected(OwnSigninReason::no_vault);
    if (!loaded->has_value()) return std::unexpected(OwnSigninReason::no_record);
    const signin::SharedRecord& record = **loaded;

    auto refreshed = signin::request_refresh(ctx.client, record.refresh_token);
    if (!refreshed) {
        // A refusal drops the record so that the same token is not tried again; after any other
        // error it stays for a later try.
        if (refreshed.error() == signin::NetError::refused) {
            (void)signin::delete_shared_record(ctx.service, ctx.account);
        }
        return std::unexpected(reason_of(refreshed.error()));
    }

    // Stored before the ticket is asked for, so the renewed token survives a failed ticket.
    auto renewed = signin::shared_record_new(record.user_id, refreshed->refresh_token);
    if (!renewed) return std::unexpected(OwnSigninReason::no_vault);
    if (!signin::store_shared_record(ctx.service, ctx.account,
                                     signin::shared_record_to_json(*renewed))) {
        return std::unexpected(OwnSigninReason::no_vault);
    }

    auto ticket = signin::request_ticket(ctx.client, refreshed->token);
    if (!ticket) {
        // What goes here is the record renewed just above, not the one loaded at the start.
        if (ticket.error() == signin::NetError::refused) {
            (void)signin::delete_shared_record(ctx.service, ctx.account);
        }
        return std::unexpected(reason_of(ticket.error()));
    }
    return *std::move(ticket);
}

}  // namespace

std::string startup_signin(const std::string& start_address) {
    return startup_signin_with(start_address, default_signin_deps());
}

std::string startup_signin_with(const std::string& start_address, const SigninDeps& deps) {
    if (!signin::shared_signin_enabled()) {
        signin_log("start: off");
        return start_address;
    }

    std::optional<std::string> first_address;
    std::optional<OwnSigninReason> reason;
    {
        signin::SigninContext ctx = build_signin_context(signin::signin_dir(), deps);
        // A marker left by an earlier sign-out is taken as seen, so it cannot clear this session.
        LAST_SIGNED_OUT_AT.exchange(signin::read_signed_out_at(ctx.dir));

        auto lock = signin::acquire_device_lock(ctx.dir, ctx.lock_timeout);
        if (!lock) {
            reason = OwnSigninReason::busy;
        } else {
            auto ticket = hand_off_ticket(ctx);
            if (ticket) {
                first_address =
                    signin::session_url(*ticket, signin::normalize_next_path(start_address));
            } else {
                reason = ticket.error();
            }
            // Runs for a ticket and a failure alike, because hand_off_ticket returns its error as
            // a value.
            signin::release_device_lock(*lock);
        }

        if (first_address) {
            signin_log("start: shared session \u2192 ticket hand-off");
        } else {
            // Both branches that leave the address empty have set a reason, so the dereference
            // holds.
            signin_log("start: own sign-in (" + std::string(own_signin_reason_word(*reason)) + ")");
        }
    }  // the context and its HTTP client end here
    return first_address ? *std::move(first_address) : start_address;
}

}  // namespace vn::signin_app
