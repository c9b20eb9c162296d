#pragma once
// The window icon: the application emblem, a 256 x 256 PNG built into the
// program, decoded into straight RGBA pixels.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace mln::app {

struct WindowIcon {
  std::vector<std::uint8_t> rgba;  // width * height * 4, rows top-down
  int width = 0;
  int height = 0;
};

// The built-in PNG's bytes.
std::span<const std::uint8_t> embedded_icon_png() noexcept;

// None when the bytes are no PNG the decoder reads; the window then has no icon.
std::optional<std::shared_ptr<const WindowIcon>> decode_window_icon(std::span<const std::uint8_t> png);

}  // namespace mln::app
