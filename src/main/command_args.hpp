#pragma once
// The keyed arguments of each command, read in the order of the command table; the first
// failure ends the reading.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/shell/args.hpp"

namespace vn::app {

struct TtsSpeakArgs {
    std::string text;
    std::optional<std::string> lang;
    std::optional<double> rate;
};
struct WindowCtlArgs {
    std::string op;
    std::optional<double> width, height;
};
struct OpenWindowArgs {
    std::string url;
    std::optional<double> width, height;
    std::optional<std::string> label, title;
};
struct UpdateBeginArgs {
    std::string filename;
    std::optional<std::uint64_t> total;
};

[[nodiscard]] shell::ArgResult<TtsSpeakArgs> read_tts_speak_args(const shell::ArgReader& r);
[[nodiscard]] shell::ArgResult<WindowCtlArgs> read_window_ctl_args(const shell::ArgReader& r);
[[nodiscard]] shell::ArgResult<OpenWindowArgs> read_open_window_args(const shell::ArgReader& r);
[[nodiscard]] shell::ArgResult<UpdateBeginArgs> read_update_begin_args(const shell::ArgReader& r);
// velunor_open_app_window "url", velunor_update_chunk "data": one text each.

}  // namespace vn::app
