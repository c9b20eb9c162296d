/*
 * Does the kit's colour arithmetic on 8-bit RGBA values, as pure functions that share no state.
 * Mixing and shading interpolate each channel as a float and pass it through to_byte, which
 * saturates, so a fraction outside 0 to 1 cannot wrap a byte. with_alpha then premultiplies
 * results that may be translucent. fade_color instead takes the colour channels through linear
 * light and scales alpha directly.
 */
#include "kit/tessel/theme/colors.hpp"

#include <algorithm>
#include <cmath>

namespace tessel {
namespace {

std::uint8_t to_byte(float v) noexcept {
  // Round half away from zero, clamp, truncate; NaN gives 0.
  const float r = std::round(v);
  if (!(r > 0.0f)) return 0;
  if (r >= 255.0f) return 255;
  return static_cast<std::uint8_t>(r);
}

float lerp(std::uint8_t a, std::uint8_t b, float t) noexcept {
  return static_cast<float>(a) * (1.0f - t) + static_cast<float>(b) * t;
}

// Colour bytes taken as unmultiplied, premultiplied by `alpha`.
Color32 with_alpha(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t alpha) noexcept {
  if (alpha == 0) return {};
  if (alpha == 255) return {r, g, b, 255};
  // Adding 0.5 before truncating rounds to nearest: 100 at alpha 128 gives 50.196 + 0.5, stored as
  // 50.
  auto pm = [alpha](std::uint8_t c) {
    return static_cast<std::uint8_t>(std::min(255.0f, std::trunc(static_cast<float>(c) * static_cast<float>(alpha) / 255.0f + 0.5f)));
  };
  return {pm(r), pm(g), pm(b), alpha};
}

float srgb_to_linear(std::uint8_t v) noexcept {
  const float c = static_cast<float>(v) / 255.0f;
  return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

std::uint8_t linear_to_srgb(float l) noexcept {
  if (!(l > 0.0f)) return 0;
  if (l >= 1.0f) return 255;
  const float c = l <= 0.0031308f ? l * 12.92f : 1.055f * std::pow(l, 1.0f / 2.4f) - 0.055f;
  return to_byte(c * 255.0f);
}

}  // namespace

Color32 mix_opaque_colors(Color32 a, Color32 b, float t) noexcept {
  return {to_byte(lerp(a.r, b.r, t)), to_byte(lerp(a.g, b.g, t)), to_byte(lerp(a.b, b.b, t)), 255};
}

Color32 mix_colors(Color32 a, Color32 b, float t) noexcept {
  // std::clamp lets NaN through, since its comparisons are all false, so NaN is turned into 0
  // first.
  if (std::isnan(t)) t = 0.0f;
  t = std::clamp(t, 0.0f, 1.0f);
  const std::uint8_t alpha = to_byte(lerp(a.a, b.a, t));
  return with_alpha(to_byte(lerp(a.r, b.r, t)), to_byte(lerp(a.g, b.g, t)), to_byte(lerp(a.b, b.b, t)), alpha);
}

Color32 shade_color(Color32 c, bool toward_black, float t) noexcept {
  const std::uint8_t target = toward_black ? 0 : 255;
  return with_alpha(to_byte(lerp(c.r, target, t)), to_byte(lerp(c.g, target, t)), to_byte(lerp(c.b, target, t)), c.a);
}

Color32 composite_over(Color32 src, Color32 dst) noexcept {
  auto ch = [&](std::uint8_t s, std::uint8_t d) {
    // The 127 makes the integer division round to nearest: d = 100 under src.a = 128 gives (12700
    // + 127) / 255 = 50.
    const unsigned under = (static_cast<unsigned>(d) * (255u - src.a) + 127u) / 255u;
    return static_cast<std::uint8_t>(std::min(255u, under + s));
  };
  return {ch(src.r, dst.r), ch(src.g, dst.g), ch(src.b, dst.b), ch(src.a, dst.a)};
}

Color32 scale_color(Color32 c, float f) noexcept {
  auto ch = [f](std::uint8_t v) {
    const float x = static_cast<float>(v) * f + 0.5f;
    if (!(x > 0.0f)) return std::uint8_t{0};
    return static_cast<std::uint8_t>(std::min(255.0f, std::trunc(x)));
  };
  return {ch(c.r), ch(c.g), ch(c.b), ch(c.a)};
}

Color32 fade_color(Color32 c, float f) noexcept {
  if (std::isnan(f) || f <= 0.0f) return {};
  // Returning c untouched keeps a full-strength colour exact, with no rounding from the trip
  // through linear light.
  if (f >= 1.0f) return c;
  return {linear_to_srgb(srgb_to_linear(c.r) * f), linear_to_srgb(srgb_to_linear(c.g) * f),
          linear_to_srgb(srgb_to_linear(c.b) * f), to_byte(static_cast<float>(c.a) * f)};
}

}  // namespace tessel
