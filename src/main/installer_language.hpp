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

// Runs "reg query <key> /v "Installer Language"" for each key; "" when nothing gives a number.
[[nodiscard]] std::string read_installer_language(const InstallerKeyParts& parts);

}  // namespace vn::app
