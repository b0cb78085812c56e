// The hand-off path: always one leading "/" and never "//", copied from the end of the
// trimmed input; its hand-off address has exactly one "?".
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/text/text.hpp"
#include "shared-signin/src/url/handoff.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string p = vn::signin::normalize_next_path(text);
    if (p.empty() || p[0] != '/' || (p.size() >= 2 && p[1] == '/')) std::abort();
    if (!vn::text::trim_white_space(text).ends_with(std::string_view(p).substr(1))) {
        std::abort();
    }
    const std::string url = vn::signin::session_url(text, p);
    if (std::count(url.begin(), url.end(), '?') != 1 || url.find('#') != std::string::npos) {
        std::abort();
    }
    return 0;
}
