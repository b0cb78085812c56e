#include "src/main/start.hpp"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

#include "config/panel_address.hpp"
#include "config/settings.hpp"

namespace vn::app {

std::string choose_start_address(std::span<const std::string> words) {
    std::string fallback(config::PANEL_ADDRESS);
    if (words.size() < 2) return fallback;
    const std::string& word = words[1];
    // The test runs on the parsed form; the word itself is kept exactly as typed.
    if (!config::parse_panel_host_address(word)) return fallback;
    return word;
}

namespace {

struct LanguageEntry {
    std::string_view code;
    std::uint16_t primary;
};

// ISO 639 codes to Windows primary language ids, for the languages a user here is likely to run.
constexpr std::array<LanguageEntry, 28> kPrimaryLanguages{{
    {"ar", 0x01}, {"bg", 0x02}, {"ca", 0x03}, {"zh", 0x04},  {"cs", 0x05}, {"da", 0x06},
    {"de", 0x07}, {"el", 0x08}, {"en", 0x09}, {"es", 0x0a},  {"fi", 0x0b}, {"fr", 0x0c},
    {"he", 0x0d}, {"hu", 0x0e}, {"it", 0x10}, {"ja", 0x11},  {"ko", 0x12}, {"nl", 0x13},
    {"pl", 0x15}, {"pt", 0x16}, {"ru", 0x19}, {"sv", 0x1d},  {"tr", 0x1f}, {"ur", 0x20},
    {"uk", 0x22}, {"fa", 0x29}, {"ps", 0x63}, {"prs", 0x8c},
}};

constexpr std::uint16_t kSublangDefault = 0x01;

// From one locale text such as "fa_IR.UTF-8".
std::uint16_t language_id_from_locale(std::string_view locale) {
    auto code = locale.substr(0, locale.find_first_of("_.@"));
    for (const auto& e : kPrimaryLanguages) {
        if (e.code == code) return static_cast<std::uint16_t>((kSublangDefault << 10) | e.primary);
    }
    return 0;
}

// An error text naming the variable and the system's error.
std::optional<std::string> set_env_flag(const char* name) {
    if (::setenv(name, "1", 1) != 0) {
        int err = errno;
        return "failed to set environment variable " + std::string(name) +
               "=1: " + std::system_category().message(err);
    }
    return std::nullopt;
}

}  // namespace

std::uint16_t ui_language_id() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(name);
        if (v != nullptr && *v != '\0') return language_id_from_locale(v);
    }
    return 0;
}

std::string title_for_language(std::uint16_t language_id) {
    return std::string((language_id & 0x3FF) == 0x29 ? kTitlePersian : kTitleEnglish);
}

std::string window_title() { return title_for_language(ui_language_id()); }

std::optional<std::string> prepare_webkit_environment() {
    for (const char* name : {"WEBKIT_DISABLE_DMABUF_RENDERER", "WEBKIT_DISABLE_COMPOSITING_MODE"}) {
        if (std::getenv(name) != nullptr) continue;
        if (auto err = set_env_flag(name)) return err;
    }
    return std::nullopt;
}

}  // namespace vn::app
