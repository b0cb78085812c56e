#include "src/main/speech/speech.hpp"

#include <cmath>

#include "platform/os/process.hpp"
#include "platform/text/text.hpp"
#include "src/main/speech/detail/speech.hpp"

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

// "spd-say" when "which spd-say" ran and exited 0.
std::optional<std::string> find_tts_backend() {
    auto probe = os::run(
        {"which", {std::string(kBackend)}, os::Stdio::inherit, os::Stdio::null, os::Stdio::null});
    if (probe && *probe == 0) return std::string(kBackend);
    return std::nullopt;
}

}  // namespace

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
    (void)os::run({*backend, {"-C"}});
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
        i += text::utf8_sequence(text, i).length;
    return text.substr(0, i);
}

std::expected<void, std::string> tts_speak(std::string_view text,
                                           std::optional<std::string_view> lang,
                                           std::optional<double> rate) {
    auto backend = find_tts_backend();
    if (!backend) return std::unexpected(std::string("no tts backend"));
    std::string_view cut = tts_cut_text(text);
    if (text::is_blank(cut)) return {};

    (void)os::run({*backend, {"-C"}});

    os::Command speak{*backend, {"-r", std::to_string(tts_rate_number(rate))}};
    if (lang) {
        speak.args.push_back("-l");
        speak.args.push_back(tts_lang_piece(*lang));
    }
    // After the marker, a text beginning with "-" is spoken, never read as an option.
    speak.args.push_back("--");
    speak.args.emplace_back(cut);
    speak.out = os::Stdio::null;
    speak.err = os::Stdio::null;
    if (auto started = os::start(speak); !started) return std::unexpected(started.error());
    return {};
}

}  // namespace vn::speech
