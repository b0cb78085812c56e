#pragma once
// URL patterns in the constructor-string syntax ("https://*.example.com/path?query#hash"), for
// the forms the capability uses: literal text and "*" wildcards per component. Named groups,
// regular-expression groups, braces and modifiers are refused when compiling rather than read
// in some other way. Completion: an absent or empty search or hash becomes "*", an absent,
// empty or "/" pathname becomes "*", and a hostname without a port takes the empty port, which
// only an address on the scheme's default port has.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/url/url.hpp"

namespace vn::config {

enum class PatternError {
    malformed,    // no "scheme://" start, or an empty hostname
    unsupported,  // syntax beyond literal text and "*"
    bad_port,
};

class UrlPattern {
  public:
    [[nodiscard]] static std::expected<UrlPattern, PatternError> compile(std::string_view text);

    [[nodiscard]] bool matches(const url::Url& address) const;
    [[nodiscard]] const std::string& text() const { return text_; }

    // One component: literal pieces with "*" between them.
    class Component {
      public:
        Component() = default;
        explicit Component(std::string_view pattern);
        [[nodiscard]] bool matches(std::string_view value) const;
        [[nodiscard]] const std::string& pattern() const { return pattern_; }

      private:
        std::string pattern_;
        std::vector<std::string> pieces_;  // split at "*"; a single piece means no wildcard
        bool any_ = false;                 // the pattern is just "*"
    };

    // The compiled components, for inspection.
    [[nodiscard]] const Component& protocol() const { return protocol_; }
    [[nodiscard]] const Component& username() const { return username_; }
    [[nodiscard]] const Component& password() const { return password_; }
    [[nodiscard]] const Component& hostname() const { return hostname_; }
    [[nodiscard]] const Component& port() const { return port_; }
    [[nodiscard]] const Component& pathname() const { return pathname_; }
    [[nodiscard]] const Component& search() const { return search_; }
    [[nodiscard]] const Component& hash() const { return hash_; }

  private:
    std::string text_;
    Component protocol_, username_, password_, hostname_, port_, pathname_, search_, hash_;
    // The port is matched on the parsed number: nullopt is the scheme's default port.
    bool any_port_ = false;
    std::optional<std::uint16_t> port_value_;
};

}  // namespace vn::config
