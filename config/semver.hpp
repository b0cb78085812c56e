#pragma once
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace vn::config {

struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre_release;     // dot-separated identifiers, without the leading "-"
    std::string build_metadata;  // dot-separated identifiers, without the leading "+"

    [[nodiscard]] std::string to_string() const;
    bool operator==(const SemanticVersion&) const = default;
};

enum class VersionError {
    malformed,  // not MAJOR.MINOR.PATCH[-PRE][+BUILD]
    leading_zero,
    overflow,  // a number beyond 64 bits
};

// Semantic Versioning 2.0.0 syntax.
[[nodiscard]] std::expected<SemanticVersion, VersionError> parse_semver(std::string_view text);

}  // namespace vn::config
