#pragma once
// The error of the sign-in operations that change the record.
#include <string_view>

namespace vn::signin {

class SigninError {
  public:
    enum class Kind { busy, refused, no_vault, message };
    // The fixed texts a message error carries.
    enum class Message { bad_token, bad_ticket, unavailable, bad_reply };

    static constexpr SigninError busy() { return SigninError(Kind::busy, Message{}); }
    static constexpr SigninError refused() { return SigninError(Kind::refused, Message{}); }
    static constexpr SigninError no_vault() { return SigninError(Kind::no_vault, Message{}); }
    static constexpr SigninError message(Message m) { return SigninError(Kind::message, m); }

    [[nodiscard]] constexpr Kind kind() const { return kind_; }
    // "busy", "refused", "no-vault", or the message's text ("bad-token", "bad-ticket",
    // "unavailable", "bad-reply"): always a sign-in code.
    [[nodiscard]] std::string_view text() const;

    friend constexpr bool operator==(SigninError, SigninError) = default;

  private:
    constexpr SigninError(Kind k, Message m) : kind_(k), message_(m) {}
    Kind kind_;
    Message message_;
};

}  // namespace vn::signin
