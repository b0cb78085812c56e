#pragma once
// Parsers behind the signature check, apart so that their edge cases can be tested directly.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vn::codesign::detail {

struct Range {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

struct Section {
    std::string name;
    Range range;  // within the file
};

// Section headers of a 64-bit little-endian ELF file; nothing when it is not one or is damaged.
[[nodiscard]] std::optional<std::vector<Section>> elf_sections(const std::filesystem::path& file);

// Members of a Unix "ar" archive in file order; nothing when it is not one or is damaged.
[[nodiscard]] std::optional<std::vector<Section>> ar_members(const std::filesystem::path& file);

// gpgv's status output and exit code: the signer's user name ("Name" of "Name <mail>") when
// exactly one good, valid, unexpired signature was found; else the error text for the page.
[[nodiscard]] std::expected<std::string, std::string> read_gpgv_status(std::string_view status,
                                                                       int exit_code);

// "osslsigncode verify" output and exit code.
[[nodiscard]] std::expected<void, std::string> read_osslsigncode_verdict(std::string_view out,
                                                                         int exit_code);

}  // namespace vn::codesign::detail
