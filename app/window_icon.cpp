/*
 * Exposes the icon bytes linked into the program and decodes such bytes into a shared, immutable
 * pixel buffer.
 */
#include "app/window_icon.hpp"

#include <stb_image.h>

#include <climits>
#include <cstring>

extern "C" const std::uint8_t mln_embed_app_icon[];
extern "C" const std::uint8_t mln_embed_app_icon_end[];

namespace mln::app {

std::span<const std::uint8_t> embedded_icon_png() noexcept {
  return {mln_embed_app_icon, static_cast<std::size_t>(mln_embed_app_icon_end - mln_embed_app_icon)};
}

std::optional<std::shared_ptr<const WindowIcon>> decode_window_icon(std::span<const std::uint8_t> png) {
  // The decoder takes its length as an int, so larger inputs are refused before the cast.
  if (png.empty() || png.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
  int w = 0, h = 0, channels = 0;
  // The final 4 forces RGBA output whatever channels the image has.
  stbi_uc* pixels = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &w, &h, &channels, 4);
  if (!pixels) return std::nullopt;
  auto icon = std::make_shared<WindowIcon>();
  icon->width = w;
  icon->height = h;
  // Copied so that the decoder's buffer can be freed at once.
  icon->rgba.assign(pixels, pixels + static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4u);
  stbi_image_free(pixels);
  return icon;
}

}  // namespace mln::app
