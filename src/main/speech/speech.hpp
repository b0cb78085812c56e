#pragma once
// Speech output through "spd-say", found by running "which". All of it runs on the event-loop
// thread; the availability cache is not locked for that reason.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vn::speech {

// Probed once per process; the answer is kept.
[[nodiscard]] bool tts_available();

// Stops current speech and starts speaking (not waited for). Errors: "no tts backend", or the
// system's text when "spd-say" cannot be started. A blank text runs nothing.
[[nodiscard]] std::expected<void, std::string> tts_speak(std::string_view text,
                                                         std::optional<std::string_view> lang,
                                                         std::optional<double> rate);

// Runs "spd-say -C" when speech is there; never fails.
void tts_stop();

}  // namespace vn::speech
