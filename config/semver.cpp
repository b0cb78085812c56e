#include "config/semver.hpp"

#include <charconv>

namespace vn::config {
namespace {

bool is_ident_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view s) {
    for (char c : s) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

std::expected<std::uint64_t, VersionError> parse_number(std::string_view s) {
    if (s.empty() || !all_digits(s)) return std::unexpected(VersionError::malformed);
    if (s.size() > 1 && s[0] == '0') return std::unexpected(VersionError::leading_zero);
    std::uint64_t v = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec == std::errc::result_out_of_range) return std::unexpected(VersionError::overflow);
    if (ec != std::errc{} || ptr != s.data() + s.size()) {
        return std::unexpected(VersionError::malformed);
    }
    return v;
}

// Dot-separated, non-empty identifiers; numeric ones of a pre-release carry no leading zero.
std::expected<void, VersionError> check_identifiers(std::string_view s, bool numeric_rule) {
    if (s.empty()) return std::unexpected(VersionError::malformed);
    std::size_t start = 0;
    while (true) {
        std::size_t dot = s.find('.', start);
        std::string_view id = s.substr(start, dot == std::string_view::npos ? s.npos : dot - start);
        if (id.empty()) return std::unexpected(VersionError::malformed);
        for (char c : id) {
            if (!is_ident_char(c)) return std::unexpected(VersionError::malformed);
        }
        if (numeric_rule && id.size() > 1 && id[0] == '0' && all_digits(id)) {
            return std::unexpected(VersionError::leading_zero);
        }
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return {};
}

}  // namespace

std::string SemanticVersion::to_string() const {
    std::string out =
        std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    if (!pre_release.empty()) out += "-" + pre_release;
    if (!build_metadata.empty()) out += "+" + build_metadata;
    return out;
}

std::expected<SemanticVersion, VersionError> parse_semver(std::string_view text) {
    SemanticVersion v;
    std::string_view rest = text;

    std::size_t plus = rest.find('+');
    if (plus != std::string_view::npos) {
        std::string_view build = rest.substr(plus + 1);
        if (auto ok = check_identifiers(build, false); !ok) return std::unexpected(ok.error());
        v.build_metadata = std::string(build);
        rest = rest.substr(0, plus);
    }
    std::size_t dash = rest.find('-');
    if (dash != std::string_view::npos) {
        std::string_view pre = rest.substr(dash + 1);
        if (auto ok = check_identifiers(pre, true); !ok) return std::unexpected(ok.error());
        v.pre_release = std::string(pre);
        rest = rest.substr(0, dash);
    }

    std::size_t d1 = rest.find('.');
    if (d1 == std::string_view::npos) return std::unexpected(VersionError::malformed);
    std::size_t d2 = rest.find('.', d1 + 1);
    if (d2 == std::string_view::npos) return std::unexpected(VersionError::malformed);
    std::uint64_t* parts[3] = {&v.major, &v.minor, &v.patch};
    std::string_view texts[3] = {rest.substr(0, d1), rest.substr(d1 + 1, d2 - d1 - 1),
                                 rest.substr(d2 + 1)};
    for (int i = 0; i < 3; ++i) {
        auto n = parse_number(texts[i]);
        if (!n) return std::unexpected(n.error());
        *parts[i] = *n;
    }
    return v;
}

}  // namespace vn::config
