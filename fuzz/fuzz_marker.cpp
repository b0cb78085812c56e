// The sign-out marker reader: a value other than 0 is exactly the trimmed decimal text.
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/text/text.hpp"
#include "shared-signin/src/store/marker.hpp"

// Checks a nonzero result of parse_signed_out_at against a second reading: the trimmed text, less
// one leading "+" because from_chars takes none, must parse to its end as the same number. So "
// +42 " may give only 42, and a nonzero result for "++42" aborts.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::int64_t v = vn::signin::parse_signed_out_at(text);
    if (v == 0) return 0;
    std::string_view t = vn::text::trim_white_space(text);
    if (t.starts_with('+')) t.remove_prefix(1);
    if (t.empty() || t.front() == '+' || (t.front() == '-' && t.size() > 1 && t[1] == '+')) {
        std::abort();
    }
    std::int64_t expected = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), expected);
    if (ec != std::errc{} || end != t.data() + t.size() || expected != v) std::abort();
    return 0;
}
