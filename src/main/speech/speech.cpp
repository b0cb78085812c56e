#include "src/main/speech/speech.hpp"

#include <cmath>

#include "platform/os/process.hpp"
#include "platform/text/unicode.hpp"

namespace vn::speech {
namespace {

constexpr std::string_view kBackend = "spd-say";

struct ProbeCache {
    bool probed = false;
    bool available = false;
};
ProbeCache& probe_cache() {
    static ProbeCache cache;
    return cache;
}

// One UTF-8 sequence's length from its lead byte; stray bytes count as one.
std::size_t sequence_length(unsigned char lead) {
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

char32_t decode_at(std::string_view s, std::size_t i, std::size_t len) {
    auto b = [&](std::size_t k) {
        return static_cast<char32_t>(static_cast<unsigned char>(s[i + k]));
    };
    switch (len) {
        case 2:
            return (b(0) & 0x1F) << 6 | (b(1) & 0x3F);
        case 3:
            return (b(0) & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F);
        case 4:
            return (b(0) & 0x07) << 18 | (b(1) & 0x3F) << 12 | (b(2) & 0x3F) << 6 | (b(3) & 0x3F);
        default:
            return b(0);
    }
}

}  // namespace

std::optional<std::string> find_tts_backend() {
    auto probe = proc::run({"which",
                            {std::string(kBackend)},
                            proc::Stdio::inherit,
                            proc::Stdio::null,
                            proc::Stdio::null});
    if (probe && *probe == 0) return std::string(kBackend);
    return std::nullopt;
}

bool tts_available() {
    auto& cache = probe_cache();
    if (!cache.probed) {
        cache.available = find_tts_backend().has_value();
        cache.probed = true;
    }
    return cache.available;
}

void reset_tts_probe_for_tests() { probe_cache() = ProbeCache{}; }

void tts_stop() {
    auto backend = find_tts_backend();
    if (!backend) return;
    (void)proc::run({*backend, {"-C"}});
}

std::int32_t tts_rate_number(std::optional<double> rate) {
    float r = static_cast<float>(rate.value_or(1.0));
    if (r < 0.1f) r = 0.1f;
    if (r > 2.0f) r = 2.0f;
    float n = std::round((r - 1.0f) * 100.0f);
    if (n < -100.0f) n = -100.0f;
    if (n > 100.0f) n = 100.0f;
    return static_cast<std::int32_t>(n);
}

std::string tts_lang_piece(std::string_view lang) {
    return std::string(lang.substr(0, lang.find_first_of("-_")));
}

std::string_view tts_cut_text(std::string_view text) {
    std::size_t i = 0;
    for (std::size_t count = 0; i < text.size() && count < TTS_MAX_CHARS; ++count)
        i += sequence_length(static_cast<unsigned char>(text[i]));
    return text.substr(0, std::min(i, text.size()));
}

bool tts_is_blank(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        std::size_t len =
            std::min(sequence_length(static_cast<unsigned char>(text[i])), text.size() - i);
        if (!text::is_white_space(decode_at(text, i, len))) return false;
        i += len;
    }
    return true;
}

std::expected<void, std::string> tts_speak(std::string_view text,
                                           std::optional<std::string_view> lang,
                                           std::optional<double> rate) {
    auto backend = find_tts_backend();
    if (!backend) return std::unexpected(std::string("no tts backend"));
    std::string_view cut = tts_cut_text(text);
    if (tts_is_blank(cut)) return {};

    (void)proc::run({*backend, {"-C"}});

    proc::Command speak{*backend, {"-r", std::to_string(tts_rate_number(rate))}};
    if (lang) {
        speak.args.push_back("-l");
        speak.args.push_back(tts_lang_piece(*lang));
    }
    // After the marker, a text beginning with "-" is spoken, never read as an option.
    speak.args.push_back("--");
    speak.args.emplace_back(cut);
    speak.out = proc::Stdio::null;
    speak.err = proc::Stdio::null;
    if (auto started = proc::start(speak); !started) return std::unexpected(started.error());
    return {};
}

}  // namespace vn::speech
