#pragma once
// WHATWG URL parsing. Every host test of the program rests on this, so it must read
// addresses exactly as the web engine does.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vn::url {

enum class ParseError {
    failure,  // the input is not a valid URL (relative without a base, bad host, ...)
};

struct Url {
    std::string scheme;    // lower case, without ":"
    std::string username;  // percent-encoded as serialised
    std::string password;
    std::optional<std::string>
        host;  // serialised host ("example.com", "[::1]", "1.2.3.4"); nullopt = null host
    std::optional<std::uint16_t> port;  // nullopt when absent or the scheme's default
    std::string pathname;               // serialised path ("/a/b", or the opaque path)
    std::string search;                 // "" or "?..." as the URL API's search getter gives it
    std::string hash;                   // "" or "#..."

    // Raw components as the standard keeps them (needed to tell "?" from no query).
    std::optional<std::string> query;     // without "?"; nullopt = null
    std::optional<std::string> fragment;  // without "#"; nullopt = null
    bool opaque_path = false;

    [[nodiscard]] std::string href() const;           // the serialisation
    [[nodiscard]] std::string hostname() const;       // host or ""
    [[nodiscard]] std::string host_and_port() const;  // the URL API's "host" getter
    [[nodiscard]] std::string port_text() const;      // "" or the decimal port
    [[nodiscard]] std::string origin() const;  // ASCII serialisation; "null" for opaque origins
    [[nodiscard]] bool is_special() const;
};

// Parses an absolute address, optionally against a base (itself a result of parse). Input that
// is not UTF-8 is read with U+FFFD in place of the bad bytes. Thread-safe.
[[nodiscard]] std::expected<Url, ParseError> parse(std::string_view input,
                                                   const Url* base = nullptr);

// The scheme's default port (http 80, https 443, ws 80, wss 443, ftp 21), or nullopt.
[[nodiscard]] std::optional<std::uint16_t> default_port(std::string_view scheme);

// Domain to ASCII: UTS #46 non-transitional as the web engine applies it (ICU), with the
// standard's checks; be_strict adds the DNS length and STD3 rules. `domain` is UTF-8, already
// percent-decoded. nullopt on failure.
[[nodiscard]] std::optional<std::string> domain_to_ascii(std::string_view domain,
                                                         bool be_strict = false);

}  // namespace vn::url
