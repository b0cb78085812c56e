#include "src/main/update/base64.hpp"

#include <array>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vn::update {
namespace {

// Decoding table: the symbol's 6 bits, or one of the markers below.
constexpr std::int8_t kSkip = -2, kEnd = -3, kBad = -1;
constexpr std::array<std::int8_t, 256> make_symbols() {
    std::array<std::int8_t, 256> t{};
    for (auto& v : t) v = kBad;
    for (int i = 0; i < 26; ++i) t['A' + i] = static_cast<std::int8_t>(i);
    for (int i = 0; i < 26; ++i) t['a' + i] = static_cast<std::int8_t>(26 + i);
    for (int i = 0; i < 10; ++i) t['0' + i] = static_cast<std::int8_t>(52 + i);
    t['+'] = 62;
    t['/'] = 63;
    t['\t'] = t['\n'] = t['\r'] = t[' '] = kSkip;
    t['='] = kEnd;
    return t;
}
constexpr auto kSymbols = make_symbols();

// Four symbols at once: each table holds the symbol's bits already in place, and a high bit for
// anything that is not a symbol, so one OR tells whether the quick path applies.
constexpr std::uint32_t kNotSymbol = 0x80000000u;
constexpr std::array<std::uint32_t, 256> make_shifted(int shift) {
    std::array<std::uint32_t, 256> t{};
    for (int c = 0; c < 256; ++c) {
        auto v = kSymbols[static_cast<std::size_t>(c)];
        t[static_cast<std::size_t>(c)] =
            v < 0 ? kNotSymbol : static_cast<std::uint32_t>(v) << shift;
    }
    return t;
}
constexpr auto kQ0 = make_shifted(18), kQ1 = make_shifted(12), kQ2 = make_shifted(6),
               kQ3 = make_shifted(0);

#if defined(__x86_64__)
// A chunk can be many MiB and the event loop waits while it is decoded, so where the processor
// has AVX2, 32 symbols go to 24 bytes at a time (nibble tables). False, with nothing written,
// when the block holds anything but symbols: the byte-wise rules then take over.
__attribute__((target("avx2"))) bool decode_block_avx2(const unsigned char* src,
                                                       unsigned char* dst) {
    const __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src));
    const __m256i hi = _mm256_and_si256(_mm256_srli_epi32(in, 4), _mm256_set1_epi8(0x0f));
    const __m256i lo = _mm256_and_si256(in, _mm256_set1_epi8(0x0f));
    // Each symbol's low and high nibble map to flag sets that share no bit.
    const __m256i lut_lo =
        _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1a,
                         0x1b, 0x1b, 0x1b, 0x1a, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                         0x11, 0x11, 0x13, 0x1a, 0x1b, 0x1b, 0x1b, 0x1a);
    const __m256i lut_hi =
        _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10,
                         0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08,
                         0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
    if (!_mm256_testz_si256(_mm256_shuffle_epi8(lut_lo, lo), _mm256_shuffle_epi8(lut_hi, hi)))
        return false;
    const __m256i lut_roll =
        _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 19, 4,
                         -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i slash = _mm256_cmpeq_epi8(in, _mm256_set1_epi8(0x2f));
    const __m256i values =
        _mm256_add_epi8(in, _mm256_shuffle_epi8(lut_roll, _mm256_add_epi8(slash, hi)));
    // Four 6-bit values to one 24-bit group, then the groups' bytes in order.
    const __m256i pairs = _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x01400140));
    const __m256i groups = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
    const __m256i bytes = _mm256_shuffle_epi8(
        groups, _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6,
                                 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
    const __m256i packed =
        _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm256_castsi256_si128(packed));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 16), _mm256_extracti128_si256(packed, 1));
    return true;
}

bool have_avx2() {
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
}
#endif

}  // namespace

std::expected<std::string, std::string> decode_base64(std::string_view data) {
    bool bad = false;
#if defined(__x86_64__)
    const bool avx2 = have_avx2();
#endif
    std::string out;
    // Written in place without clearing first: a chunk can be many MiB.
    out.resize_and_overwrite(data.size() / 4 * 3 + 3, [&](char* buf, std::size_t) {
        auto* dst = reinterpret_cast<unsigned char*>(buf);
        const auto* src = reinterpret_cast<const unsigned char*>(data.data());
        std::size_t n = data.size(), i = 0, o = 0;
        std::uint32_t acc = 0;
        int bits = 0;
        while (i < n) {
            if (bits == 0) {
#if defined(__x86_64__)
                if (avx2)
                    while (i + 32 <= n && decode_block_avx2(src + i, dst + o)) {
                        i += 32;
                        o += 24;
                    }
#endif
                while (i + 4 <= n) {
                    std::uint32_t q =
                        kQ0[src[i]] | kQ1[src[i + 1]] | kQ2[src[i + 2]] | kQ3[src[i + 3]];
                    if (q & kNotSymbol) break;
                    dst[o] = static_cast<unsigned char>(q >> 16);
                    dst[o + 1] = static_cast<unsigned char>(q >> 8);
                    dst[o + 2] = static_cast<unsigned char>(q);
                    o += 3;
                    i += 4;
                }
                if (i == n) break;
            }
            std::int8_t v = kSymbols[src[i++]];
            if (v >= 0) {
                acc = (acc << 6) | static_cast<std::uint32_t>(v);
                bits += 6;
                if (bits >= 8) {
                    bits -= 8;
                    dst[o++] = static_cast<unsigned char>(acc >> bits);
                    acc &= (1u << bits) - 1;
                }
            } else if (v == kEnd) {
                break;
            } else if (v == kBad) {
                bad = true;
                return std::size_t{0};
            }
        }
        return o;
    });
    if (bad) return std::unexpected(std::string("bad base64"));
    return out;
}

}  // namespace vn::update
