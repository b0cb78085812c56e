// A reader for page call bodies that gives the very values nlohmann::json::parse does (the same
// number kinds, strings, duplicate keys and refusals) at a fraction of its cost on long strings:
// a 1 MiB chunk of Base64 text is one scan and one copy.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/shell/shell.hpp"

namespace vn::shell::detail {

// nlohmann::json::parse(text, nullptr, false), with nullopt where that gives a discarded value.
[[nodiscard]] std::optional<Json> read_json(std::string_view text);

// The text of the value of `key` in the JSON object `text` (one read_json took), exactly as
// written (the last one when the key repeats); nullopt when `text` is no object or has no such
// member.
[[nodiscard]] std::optional<std::string_view> member_text(std::string_view text,
                                                          std::string_view key);

// The compact JSON text of a value, invalid UTF-8 replaced: what pages are sent.
[[nodiscard]] std::string json_text(const Json& v);

}  // namespace vn::shell::detail
