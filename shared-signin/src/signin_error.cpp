/*
 * Turns a sign-in error into its code, choosing by kind first and by message only for the message
 * kind.
 */
#include "shared-signin/src/signin_error.hpp"

namespace vn::signin {

std::string_view SigninError::text() const {
    // The other kinds carry a filler message equal to bad_token, so the message must not be looked
    // at before the kind.
    switch (kind_) {
        case Kind::busy:
            return "busy";
        case Kind::refused:
            return "refused";
        case Kind::no_vault:
            return "no-vault";
        case Kind::message:
            break;
    }
    switch (message_) {
        case Message::bad_token:
            return "bad-token";
        case Message::bad_ticket:
            return "bad-ticket";
        case Message::unavailable:
            return "unavailable";
        case Message::bad_reply:
            return "bad-reply";
    }
    return "unavailable";
}

}  // namespace vn::signin
