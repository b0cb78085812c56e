#pragma once
#include <cstdint>
#include <span>

namespace vn::config {

// An image as RGBA bytes, rows top to bottom, referring to constant data of the program image.
struct WindowIcon {
    std::span<const std::uint8_t> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The 16 x 16 image of icon.ico, decoded at build time.
[[nodiscard]] WindowIcon default_window_icon();

}  // namespace vn::config
