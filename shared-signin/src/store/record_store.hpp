#pragma once
// The shared record in the credential store. Blocking; no lock taken here (writers hold the
// device lock). Failure texts are the store's messages and never hold a token.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/credstore/credstore.hpp"
#include "shared-signin/src/store/shared_record.hpp"

namespace vn::signin {

using CredentialEntry = vn::credstore::Entry;

[[nodiscard]] std::expected<CredentialEntry, std::string> open_credential_entry(
    std::string_view service, std::string_view account);

// A record; nullopt when there is no entry or its text is not a valid record; the store's
// message when the store failed.
[[nodiscard]] std::expected<std::optional<SharedRecord>, std::string> load_shared_record(
    std::string_view service, std::string_view account);

// Creates or replaces the entry with the record text.
[[nodiscard]] std::expected<void, std::string> store_shared_record(std::string_view service,
                                                                   std::string_view account,
                                                                   std::string_view record_text);

// Succeeds also when there was no entry.
[[nodiscard]] std::expected<void, std::string> delete_shared_record(std::string_view service,
                                                                    std::string_view account);

}  // namespace vn::signin
