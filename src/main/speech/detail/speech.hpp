#pragma once
// The pieces of a speak request, and the probe reset for tests.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vn::speech {

inline constexpr std::size_t TTS_MAX_CHARS = 400;

// Forgets the kept availability answer, so that tests in one process each probe afresh.
void reset_tts_probe_for_tests();

// Pieces of a speak request.
[[nodiscard]] std::int32_t tts_rate_number(std::optional<double> rate);  // -90 .. 100
[[nodiscard]] std::string tts_lang_piece(std::string_view lang);         // before "-" or "_"
[[nodiscard]] std::string_view tts_cut_text(std::string_view text);      // first 400 code points

}  // namespace vn::speech
