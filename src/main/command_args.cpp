/*
 * Turns the keyed arguments of a call into one plain struct for each command. The readers share
 * the VN_READ macro, which declares a local for the result and leaves the function with the error
 * text when a read fails, so the order of the lines decides which error the page sees.
 */
#include "src/main/command_args.hpp"

namespace vn::app {

// Each step returns at the first failed argument; later keys are not looked at.
#define VN_READ(var, expr) \
    auto var = (expr);     \
    if (!var) return std::unexpected(std::move(var).error())

shell::ArgResult<TtsSpeakArgs> read_tts_speak_args(const shell::ArgReader& r) {
    VN_READ(text, r.text("text"));
    VN_READ(lang, r.optional_text("lang"));
    VN_READ(rate, r.optional_number("rate"));
    // The star opens the read result, not the optional inside it: an absent "lang" or "rate"
    // passes through as an empty optional.
    return TtsSpeakArgs{*std::move(text), *std::move(lang), *rate};
}

shell::ArgResult<WindowCtlArgs> read_window_ctl_args(const shell::ArgReader& r) {
    VN_READ(op, r.text("op"));
    VN_READ(width, r.optional_number("width"));
    VN_READ(height, r.optional_number("height"));
    return WindowCtlArgs{*std::move(op), *width, *height};
}

shell::ArgResult<OpenWindowArgs> read_open_window_args(const shell::ArgReader& r) {
    VN_READ(url, r.text("url"));
    VN_READ(width, r.optional_number("width"));
    VN_READ(height, r.optional_number("height"));
    VN_READ(label, r.optional_text("label"));
    VN_READ(title, r.optional_text("title"));
    return OpenWindowArgs{*std::move(url), *width, *height, *std::move(label), *std::move(title)};
}

shell::ArgResult<UpdateBeginArgs> read_update_begin_args(const shell::ArgReader& r) {
    VN_READ(filename, r.text("filename"));
    // Read as a count, not as a number like the sizes above, to fit the unsigned 64-bit field.
    VN_READ(total, r.optional_count("total"));
    return UpdateBeginArgs{*std::move(filename), *total};
}

#undef VN_READ

}  // namespace vn::app
