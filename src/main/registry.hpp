#pragma once
// The boot language that the installer left in the registry ("Installer Language").
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vn::app {

// What the registry key is made of; taken from the configuration.
struct InstallerKeyParts {
    std::string product;               // empty when the configuration has none
    std::optional<std::string> maker;  // unset in this program
    std::string identifier;
};

// The keys to try, in order: the maker first, then the identifier's second dot-separated piece.
[[nodiscard]] std::vector<std::string> installer_language_keys(const InstallerKeyParts& parts);

// The language id that "reg query" printed as its last word, or nullopt when that word is not
// an unsigned 32-bit decimal number.
[[nodiscard]] std::optional<std::uint32_t> parse_reg_language_id(std::string_view output);

// "fa", "en", "ar" or "" for a Windows language id (only the primary language counts).
[[nodiscard]] std::string boot_language_for(std::uint32_t language_id);

// Runs "reg query <key> /v "Installer Language"" for each key; "" when nothing gives a number.
[[nodiscard]] std::string read_installer_language(const InstallerKeyParts& parts);

}  // namespace vn::app
