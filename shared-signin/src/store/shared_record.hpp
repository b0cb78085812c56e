#pragma once
// The sign-in record shared by the platform's desktop applications, and its text. Every
// application must write and read this text exactly alike, or the record is lost to the others.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vn::signin {

struct SharedRecord {
    std::uint8_t v = 1;
    std::string user_id;          // 1..64 bytes of A-Z a-z 0-9 _ -
    std::string refresh_token;    // 16..4096 bytes of A-Z a-z 0-9 + - . / = _ ~
    std::int64_t updated_at = 0;  // ms since the Unix epoch; carried, never checked

    friend bool operator==(const SharedRecord&, const SharedRecord&) = default;
};

// True as soon as one byte lies outside the refresh-token set; false for an empty text.
[[nodiscard]] bool token_has_bad_char(std::string_view token);

// A record with v 1 and updated_at = now_ms(), or nullopt when a rule is broken. Nothing is
// trimmed.
[[nodiscard]] std::optional<SharedRecord> shared_record_new(std::string_view user_id,
                                                            std::string_view refresh_token);
// As shared_record_new, with the time given.
[[nodiscard]] std::optional<SharedRecord> shared_record_new_at(std::string_view user_id,
                                                               std::string_view refresh_token,
                                                               std::int64_t updated_at);

// The record text: compact JSON, keys v, user_id, refresh_token, updated_at in this order.
[[nodiscard]] std::string shared_record_to_json(const SharedRecord& record);

// The strict reader of a stored text: nullopt for anything that is not a valid record
// (object or array form, see the record rules).
[[nodiscard]] std::optional<SharedRecord> parse_shared_record(std::string_view text);

}  // namespace vn::signin
