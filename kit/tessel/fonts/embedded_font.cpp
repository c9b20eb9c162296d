#include "kit/tessel/fonts/embedded_font.hpp"

#include <cmath>

extern "C" {
extern const std::uint8_t tessel_embed_inter_regular[];
extern const std::uint8_t tessel_embed_inter_regular_end[];
extern const std::uint8_t tessel_embed_inter_medium[];
extern const std::uint8_t tessel_embed_inter_medium_end[];
extern const std::uint8_t tessel_embed_inter_semibold[];
extern const std::uint8_t tessel_embed_inter_semibold_end[];
}

namespace tessel {

std::span<const std::uint8_t> embedded_ui_font(float weight) noexcept {
  // No variable instance can be set through the glyph builder, so each
  // weight is its own static face.
  if (weight >= 550.0f) {
    return {tessel_embed_inter_semibold, static_cast<std::size_t>(tessel_embed_inter_semibold_end - tessel_embed_inter_semibold)};
  }
  if (weight >= 450.0f) {
    return {tessel_embed_inter_medium, static_cast<std::size_t>(tessel_embed_inter_medium_end - tessel_embed_inter_medium)};
  }
  return {tessel_embed_inter_regular, static_cast<std::size_t>(tessel_embed_inter_regular_end - tessel_embed_inter_regular)};
}

}  // namespace tessel
