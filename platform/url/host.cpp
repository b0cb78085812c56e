// Host parsing: IPv6, IPv4, opaque hosts and domains.
#include <array>
#include <cstdint>
#include <optional>

#include "platform/url/detail/url.hpp"

namespace vn::url::detail {

namespace {

int hex_value(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    c |= 0x20;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// IPv6 address text (between the brackets) to its eight pieces.
bool parse_ipv6(std::string_view in, std::array<std::uint16_t, 8>& address) {
    address.fill(0);
    const std::size_t n = in.size();
    auto at = [&](std::size_t i) { return i < n ? static_cast<unsigned char>(in[i]) : -1; };
    std::size_t piece = 0;
    std::optional<std::size_t> compress;
    std::size_t p = 0;
    if (at(p) == ':') {
        if (at(p + 1) != ':') return false;
        p += 2;
        ++piece;
        compress = piece;
    }
    while (at(p) >= 0) {
        if (piece == 8) return false;
        if (at(p) == ':') {
            if (compress) return false;
            ++p;
            ++piece;
            compress = piece;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        while (length < 4 && hex_value(at(p)) >= 0) {
            value = value * 16 + static_cast<unsigned>(hex_value(at(p)));
            ++p;
            ++length;
        }
        if (at(p) == '.') {
            if (length == 0) return false;
            p -= length;
            if (piece > 6) return false;
            int numbers_seen = 0;
            while (at(p) >= 0) {
                int v4 = -1;
                if (numbers_seen > 0) {
                    if (at(p) == '.' && numbers_seen < 4) {
                        ++p;
                    } else {
                        return false;
                    }
                }
                if (!(at(p) >= '0' && at(p) <= '9')) return false;
                while (at(p) >= '0' && at(p) <= '9') {
                    const int d = at(p) - '0';
                    if (v4 < 0) {
                        v4 = d;
                    } else if (v4 == 0) {
                        return false;
                    } else {
                        v4 = v4 * 10 + d;
                    }
                    if (v4 > 255) return false;
                    ++p;
                }
                address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + v4);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece;
            }
            if (numbers_seen != 4) return false;
            break;
        }
        if (at(p) == ':') {
            ++p;
            if (at(p) < 0) return false;
        } else if (at(p) >= 0) {
            return false;
        }
        address[piece] = static_cast<std::uint16_t>(value);
        ++piece;
    }
    if (compress) {
        std::size_t swaps = piece - *compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[piece], address[*compress + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return false;
    }
    return true;
}

void serialize_ipv6(const std::array<std::uint16_t, 8>& a, std::string& out) {
    // The first longest run of two or more zero pieces is compressed.
    std::size_t best = 8;
    std::size_t best_len = 1;
    for (std::size_t i = 0; i < 8;) {
        if (a[i] != 0) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < 8 && a[j] == 0) ++j;
        if (j - i > best_len) {
            best = i;
            best_len = j - i;
        }
        i = j;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    out += '[';
    bool ignore0 = false;
    for (std::size_t i = 0; i < 8; ++i) {
        if (ignore0 && a[i] == 0) continue;
        ignore0 = false;
        if (i == best) {
            out += i == 0 ? "::" : ":";
            ignore0 = true;
            continue;
        }
        const unsigned v = a[i];
        bool started = false;
        for (int shift = 12; shift >= 0; shift -= 4) {
            const unsigned d = (v >> shift) & 15;
            if (d != 0 || started || shift == 0) {
                out += kHex[d];
                started = true;
            }
        }
        if (i != 7) out += ':';
    }
    out += ']';
}

// An IPv4 number; values beyond 32 bits saturate so that they still compare as too large.
bool parse_ipv4_number(std::string_view s, std::uint64_t& out) {
    if (s.empty()) return false;
    unsigned radix = 10;
    if (s.size() >= 2 && s[0] == '0' && (s[1] | 0x20) == 'x') {
        radix = 16;
        s.remove_prefix(2);
    } else if (s.size() >= 2 && s[0] == '0') {
        radix = 8;
        s.remove_prefix(1);
    }
    std::uint64_t v = 0;
    for (char ch : s) {
        const int d = hex_value(static_cast<unsigned char>(ch));
        if (d < 0 || static_cast<unsigned>(d) >= radix) return false;
        v = v * radix + static_cast<unsigned>(d);
        if (v > (std::uint64_t{1} << 40)) v = std::uint64_t{1} << 40;
    }
    out = v;
    return true;
}

bool ends_in_number(std::string_view s) {
    if (s.empty()) return false;
    if (s.back() == '.') s.remove_suffix(1);
    const auto dot = s.rfind('.');
    const std::string_view last = dot == std::string_view::npos ? s : s.substr(dot + 1);
    if (last.empty()) return false;
    bool digits = true;
    for (char ch : last) digits = digits && ch >= '0' && ch <= '9';
    if (digits) return true;
    std::uint64_t ignored;
    return parse_ipv4_number(last, ignored);
}

// IPv4 text to its dotted-decimal form in out.
bool parse_ipv4(std::string_view s, std::string& out) {
    if (!s.empty() && s.back() == '.') s.remove_suffix(1);
    std::array<std::uint64_t, 4> numbers{};
    std::size_t count = 0;
    std::size_t start = 0;
    for (;;) {
        const auto dot = s.find('.', start);
        const std::string_view part =
            s.substr(start, dot == std::string_view::npos ? s.npos : dot - start);
        if (count == 4) return false;
        if (!parse_ipv4_number(part, numbers[count])) return false;
        ++count;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    for (std::size_t i = 0; i + 1 < count; ++i) {
        if (numbers[i] > 255) return false;
    }
    const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - count));
    if (numbers[count - 1] >= limit) return false;
    std::uint64_t address = numbers[count - 1];
    for (std::size_t i = 0; i + 1 < count; ++i) address += numbers[i] << (8 * (3 - i));
    out.clear();
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += std::to_string((address >> shift) & 0xFF);
        if (shift != 0) out += '.';
    }
    return true;
}

}  // namespace

bool parse_host(std::string_view input, bool opaque, std::uint32_t classes, std::string& out) {
    if (!input.empty() && input.front() == '[') {
        if (input.size() < 2 || input.back() != ']') return false;
        std::array<std::uint16_t, 8> address;
        if (!parse_ipv6(input.substr(1, input.size() - 2), address)) return false;
        serialize_ipv6(address, out);
        return true;
    }
    if (opaque) {
        if ((classes & kForbiddenHost) != 0) return false;
        append_percent_encoded(out, input, kC0Set);
        return true;
    }

    std::string decoded;
    std::string_view domain = input;
    if ((classes & kPercent) != 0) {
        decoded.reserve(input.size());
        for (std::size_t i = 0; i < input.size(); ++i) {
            int hi;
            int lo;
            if (input[i] == '%' && i + 2 < input.size() &&
                (hi = hex_value(static_cast<unsigned char>(input[i + 1]))) >= 0 &&
                (lo = hex_value(static_cast<unsigned char>(input[i + 2]))) >= 0) {
                decoded += static_cast<char>(hi * 16 + lo);
                i += 2;
            } else {
                decoded += input[i];
            }
        }
        domain = decoded;
    }
    if (!domain_to_ascii(domain, false, out)) return false;
    if (ends_in_number(out)) {
        std::string v4;
        if (!parse_ipv4(out, v4)) return false;
        out = std::move(v4);
    }
    return true;
}

}  // namespace vn::url::detail
