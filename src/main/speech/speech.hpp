#pragma once
// Speech output through "spd-say", found by running "which". All of it runs on the event-loop
// thread; the availability cache is not locked for that reason.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vn::speech {

inline constexpr std::size_t TTS_MAX_CHARS = 400;

// "spd-say" when "which spd-say" ran and exited 0, else nothing.
[[nodiscard]] std::optional<std::string> find_tts_backend();

// Probed once per process; the answer is kept.
[[nodiscard]] bool tts_available();

// Stops current speech and starts speaking (not waited for). Errors: "no tts backend", or the
// system's text when "spd-say" cannot be started. A blank text runs nothing.
[[nodiscard]] std::expected<void, std::string> tts_speak(std::string_view text,
                                                         std::optional<std::string_view> lang,
                                                         std::optional<double> rate);

// Forgets the kept availability answer, so that tests in one process each probe afresh.
void reset_tts_probe_for_tests();

// Runs "spd-say -C" when speech is there; never fails.
void tts_stop();

// Pieces of a speak request.
[[nodiscard]] std::int32_t tts_rate_number(std::optional<double> rate);  // -90 .. 100
[[nodiscard]] std::string tts_lang_piece(std::string_view lang);         // before "-" or "_"
[[nodiscard]] std::string_view tts_cut_text(std::string_view text);      // first 400 code points
[[nodiscard]] bool tts_is_blank(std::string_view text);                  // Unicode white space only

}  // namespace vn::speech
