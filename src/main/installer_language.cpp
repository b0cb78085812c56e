/*
 * Finds the boot language by asking the "reg" program for a value under one or more candidate
 * keys. Keys are built from the configuration parts and tried in order; the last word of the
 * output is parsed as a language id, and the first id that parses is mapped to a language code and
 * ends the search.
 */
#include "src/main/installer_language.hpp"

#include <cstdint>

#include "platform/os/process.hpp"
#include "platform/text/text.hpp"

namespace vn::app {
namespace {

// The language id that "reg query" printed as its last word, when that word is an unsigned
// 32-bit decimal number.
std::optional<std::uint32_t> parse_reg_language_id(std::string_view output) {
    // Decoded to code points first so that the white space test sees whole characters. An output
    // ending in "REG_SZ    1065" leaves the word "1065".
    const std::u32string chars = text::decode_utf8_lossy(output);
    std::size_t end = chars.size();
    while (end > 0 && text::is_white_space(chars[end - 1])) --end;
    std::size_t begin = end;
    while (begin > 0 && !text::is_white_space(chars[begin - 1])) --begin;
    std::u32string_view word(chars.data() + begin, end - begin);
    if (word.empty()) return std::nullopt;

    // One leading plus sign is accepted; a plus sign alone is not a number.
    if (word.front() == U'+') word.remove_prefix(1);
    if (word.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char32_t c : word) {
        if (c < U'0' || c > U'9') return std::nullopt;
        value = value * 10 + (c - U'0');
        // Checked after each digit, so value is below 2^32 before the next multiplication and the
        // 64-bit sum cannot overflow.
        if (value > UINT32_MAX) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

// Only the primary language counts.
std::string boot_language_for(std::uint32_t language_id) {
    // The low 10 bits hold the primary language, the bits above the regional variant: 1065 & 0x3FF
    // is 41, or 0x29, giving "fa"; 1033 gives 9, "en".
    switch (language_id & 0x3FF) {
        case 0x29:
            return "fa";
        case 0x09:
            return "en";
        case 0x01:
            return "ar";
        default:
            return "";
    }
}

}  // namespace

std::vector<std::string> installer_language_keys(const InstallerKeyParts& parts) {
    std::vector<std::string> makers;
    if (parts.maker) makers.push_back(*parts.maker);
    // "a.b.c" gives "b", and so does "a.b". An identifier without a dot adds no key, so the list
    // can be empty.
    if (auto dot = parts.identifier.find('.'); dot != std::string::npos) {
        auto rest = std::string_view(parts.identifier).substr(dot + 1);
        makers.emplace_back(rest.substr(0, rest.find('.')));
    }
    std::vector<std::string> keys;
    for (const auto& maker : makers) {
        keys.push_back("HKCU\\Software\\" + maker + "\\" + parts.product);
    }
    return keys;
}

std::string read_installer_language(const InstallerKeyParts& parts) {
    for (const auto& key : installer_language_keys(parts)) {
        os::Command cmd{.program = "reg",
                        .args = {"query", key, "/v", "Installer Language"},
                        .in = os::Stdio::null,
                        .out = os::Stdio::pipe,
                        .err = os::Stdio::pipe};
        auto run = os::run_capture(cmd);
        // A command that could not be run counts like a missing value: the next key gets its turn.
        if (!run) continue;
        auto id = parse_reg_language_id(run->out);
        if (!id) continue;
        // A number decides, whatever language it names; no later key is asked.
        return boot_language_for(*id);
    }
    return "";
}

}  // namespace vn::app
