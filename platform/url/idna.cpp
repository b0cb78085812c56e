// Domain to ASCII: UTS #46 non-transitional processing with CheckBidi and CheckJoiners,
// CheckHyphens off, and the DNS length checks only when strict. This is ICU's UTS #46, the one
// the web engine uses on these machines, so a host reads the same here as in the web view.
#include <unicode/uidna.h>

#include <cstring>
#include <string>

#include "platform/text/text.hpp"
#include "platform/url/detail/url.hpp"
#include "platform/url/url.hpp"

namespace vn::url::detail {

namespace {

// UTS #46 errors that the standard's options do not make fatal: hyphen placement (CheckHyphens
// false) and, unless strict, the DNS length rules (VerifyDnsLength false).
constexpr std::uint32_t kHyphenErrors =
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
constexpr std::uint32_t kLengthErrors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;

// Opened once and kept for the process; ICU allows concurrent use of one instance.
const UIDNA* open_transcoder(std::uint32_t extra) {
    UErrorCode e = U_ZERO_ERROR;
    UIDNA* idna = uidna_openUTS46(
        UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII | extra, &e);
    return U_SUCCESS(e) ? idna : nullptr;
}

const UIDNA* transcoder(bool strict) {
    static const UIDNA* const lenient = open_transcoder(0);
    static const UIDNA* const std3 = open_transcoder(UIDNA_USE_STD3_RULES);
    return strict ? std3 : lenient;
}

// The web engine converts into a buffer of this size and refuses a longer result; so do we.
constexpr std::int32_t kMaxAsciiLength = 2048;

bool uts46_to_ascii(std::string_view domain, bool strict, std::string& out) {
    const UIDNA* idna = transcoder(strict);
    if (idna == nullptr || domain.size() > 0x7fffffff) return false;
    const std::uint32_t allowed = strict ? kHyphenErrors : kHyphenErrors | kLengthErrors;
    char buf[kMaxAsciiLength];
    UErrorCode error = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const std::int32_t n =
        uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<std::int32_t>(domain.size()), buf,
                               kMaxAsciiLength, &info, &error);
    if (U_FAILURE(error) || (info.errors & ~allowed) != 0 || n <= 0 || n > kMaxAsciiLength)
        return false;
    out.assign(buf, static_cast<std::size_t>(n));
    return true;
}

}  // namespace

bool domain_to_ascii(std::string_view domain, bool be_strict, std::string& out) {
    if (!be_strict) {
        // An ASCII domain without "xn--" labels needs only lower-casing; one pass does that and
        // gathers what the checks need.
        const std::size_t n = domain.size();
        out.resize(n);
        char* o = out.data();
        std::uint32_t classes = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const char ch = domain[i];
            classes |= char_class(ch);
            o[i] = text::lower_ascii(ch);
        }
        bool a_label = false;
        if ((classes & kNonAscii) == 0) {
            for (std::size_t i = 0;;) {
                if (n - i >= 4 && std::memcmp(o + i, "xn--", 4) == 0) {
                    a_label = true;
                    break;
                }
                const void* dot = std::memchr(o + i, '.', n - i);
                if (dot == nullptr) break;
                i = static_cast<std::size_t>(static_cast<const char*>(dot) - o) + 1;
            }
            if (!a_label) return n != 0 && (classes & kForbiddenDomain) == 0;
        }
        out.clear();
    }
    if (!uts46_to_ascii(domain, be_strict, out) || out.empty()) return false;
    for (char ch : out) {
        if (in_set(ch, kForbiddenDomain)) return false;
    }
    return true;
}

}  // namespace vn::url::detail

namespace vn::url {

std::optional<std::string> domain_to_ascii(std::string_view domain, bool be_strict) {
    std::string out;
    if (!detail::domain_to_ascii(domain, be_strict, out)) return std::nullopt;
    return out;
}

}  // namespace vn::url
