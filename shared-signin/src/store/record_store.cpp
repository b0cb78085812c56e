/*
 * Opens the credential entry afresh for each operation and reads, replaces or removes the record
 * text in it. Loading passes the text through parse_shared_record, while storing hands it on
 * unchecked, so the caller must supply text that the reader will accept. No state is kept between
 * calls.
 */
#include "shared-signin/src/store/record_store.hpp"

namespace vn::signin {

std::expected<CredentialEntry, std::string> open_credential_entry(std::string_view service,
                                                                  std::string_view account) {
    return CredentialEntry::open(service, account);
}

std::expected<std::optional<SharedRecord>, std::string> load_shared_record(
    std::string_view service, std::string_view account) {
    auto entry = open_credential_entry(service, account);
    if (!entry) return std::unexpected(std::move(entry.error()));
    auto text = entry->get_secret();
    if (!text) return std::unexpected(std::move(text.error()));
    // The outer result tells whether the store answered, the inner optional whether an entry
    // exists; both must be tested before the double dereference below.
    if (!*text) return std::optional<SharedRecord>{};
    return parse_shared_record(**text);
}

std::expected<void, std::string> store_shared_record(std::string_view service,
                                                     std::string_view account,
                                                     std::string_view record_text) {
    auto entry = open_credential_entry(service, account);
    if (!entry) return std::unexpected(std::move(entry.error()));
    return entry->set_secret(record_text);
}

std::expected<void, std::string> delete_shared_record(std::string_view service,
                                                      std::string_view account) {
    auto entry = open_credential_entry(service, account);
    if (!entry) return std::unexpected(std::move(entry.error()));
    auto removed = entry->remove();
    if (!removed) return std::unexpected(std::move(removed.error()));
    return {};
}

}  // namespace vn::signin
