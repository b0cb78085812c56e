#pragma once
// The system credential store (Secret Service on Linux). An entry is every item carrying the
// attributes "service" and "account" with its two names, whatever program wrote it: a read takes
// the most recently modified one, a store leaves exactly one, a delete removes them all. An item
// that another program deletes meanwhile counts as absent. Blocking; callable from any thread.
// Reads never prompt for an unlock: a locked item reads as a failure. Error texts are the store's
// own messages and never contain the secret.
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vn::credstore {

// The largest secret a credential holds, in UTF-16 code units (2560 bytes as UTF-16).
inline constexpr std::size_t kMaxSecretUtf16Units = 1280;

// Length of a UTF-8 text in UTF-16 code units; nullopt when it is not valid UTF-8.
[[nodiscard]] std::optional<std::size_t> utf16_length(std::string_view utf8);

class Entry {
  public:
    // Checks the names (non-empty, UTF-8, within the store's limits); touches no store.
    [[nodiscard]] static std::expected<Entry, std::string> open(std::string_view service,
                                                                std::string_view account);

    // Stores the secret as a fresh item, then deletes the entry's items that the read rule ranks
    // below it; one ranked above it (another writer's, stored meanwhile) stays and is what a
    // read then gives. A text over kMaxSecretUtf16Units, not UTF-8 or holding a NUL is refused
    // before the store is called.
    [[nodiscard]] std::expected<void, std::string> set_secret(std::string_view text) const;

    // The secret text; nullopt when there is no such entry. A stored value that is not UTF-8
    // text is a failure, not a missing entry.
    [[nodiscard]] std::expected<std::optional<std::string>, std::string> get_secret() const;

    // true when an item was deleted, false when there was none.
    [[nodiscard]] std::expected<bool, std::string> remove() const;

    [[nodiscard]] const std::string& service() const { return service_; }
    [[nodiscard]] const std::string& account() const { return account_; }

  private:
    Entry(std::string service, std::string account)
        : service_(std::move(service)), account_(std::move(account)) {}
    std::string service_;
    std::string account_;
};

}  // namespace vn::credstore
