/*
 * Picks note and lane colours and words times, gains and frequencies, without keeping any state.
 * Velocity colours choose two neighbouring stops and pass them to lerp_color, which rounds each
 * channel through blend_channel.
 */
#include "app/views/workbench/view_colors.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "core/base/numeric.hpp"

namespace mln::app {

namespace {

constexpr std::array<std::uint32_t, 5> kLaneDark{0x2DD4BF, 0x60A5FA, 0xF59E0B, 0xF472B6, 0xA78BFA};
constexpr std::array<std::uint32_t, 4> kVelocityDark{0x5684F8, 0x12DAAE, 0xF8C222, 0xF63A60};
constexpr std::array<std::uint32_t, 4> kVelocityLight{0x385ECE, 0x0A9C80, 0xD08C06, 0xD62048};

// The light lane colours are the dark ones darkened per channel.
tessel::Color32 lighten_for_light_theme(tessel::Color32 c) noexcept {
  // The products are computed as int, so they do not wrap at 8 bits: a red of 245 becomes 176.
  return tessel::Color32::rgb(static_cast<std::uint8_t>(c.r * 72 / 100), static_cast<std::uint8_t>(c.g * 70 / 100),
                              static_cast<std::uint8_t>(c.b * 74 / 100));
}

std::uint8_t blend_channel(std::uint8_t a, std::uint8_t b, float t) noexcept {
  // Halves round up here: 10 to 20 at t 0.25 is 12.5 and gives 13.
  const float c = round_half_away_from_zero(static_cast<float>(a) * (1.0f - t) + static_cast<float>(b) * t);
  return static_cast<std::uint8_t>(std::clamp(c, 0.0f, 255.0f));
}

}  // namespace

tessel::Color32 string_lane_colors(std::uint32_t string_index, bool dark) noexcept {
  const tessel::Color32 base = tessel::Color32::hex(kLaneDark[std::min<std::size_t>(string_index, kLaneDark.size() - 1)]);
  return dark ? base : lighten_for_light_theme(base);
}

tessel::Color32 velocity_color(std::uint8_t velocity, bool first_stop, bool dark) noexcept {
  const auto& stops = dark ? kVelocityDark : kVelocityLight;
  if (first_stop) return tessel::Color32::hex(stops[0]);
  const int v = std::clamp<int>(velocity, 1, 127);
  // Spreads velocities 34 to 124 over the three gaps between four stops; softer and harder notes
  // stay at the ends. Velocity 79 gives 1.5, halfway between the second and third stops.
  const float s = std::clamp((static_cast<float>(v) - 34.0f) / 90.0f, 0.0f, 1.0f) * 3.0f;
  // At full scale s is 3, so the cap keeps i + 1 inside the table and the blend then reaches the
  // last stop with t 1.
  const int i = std::min(static_cast<int>(std::floor(s)), 2);
  return lerp_color(tessel::Color32::hex(stops[static_cast<std::size_t>(i)]),
                    tessel::Color32::hex(stops[static_cast<std::size_t>(i) + 1]), s - static_cast<float>(i));
}

tessel::Color32 lerp_color(tessel::Color32 a, tessel::Color32 b, float t) noexcept {
  // NaN blends to a: clamp leaves it, so settle it first.
  t = std::isnan(t) ? 0.0f : std::clamp(t, 0.0f, 1.0f);
  const std::uint8_t alpha = blend_channel(a.a, b.a, t);
  // A fully transparent blend drops its colour channels.
  if (alpha == 0) return tessel::Color32::transparent();
  const std::uint8_t r = blend_channel(a.r, b.r, t);
  const std::uint8_t g = blend_channel(a.g, b.g, t);
  const std::uint8_t bl = blend_channel(a.b, b.b, t);
  if (alpha == 255) return tessel::Color32::rgb(r, g, bl);
  return tessel::Color32::unmultiplied(r, g, bl, alpha);
}

std::string format_timecode(std::uint64_t ms) {
  // Digits are cut, not rounded, so the display never runs ahead: 83456 ms reads 01:23.4.
  return fmt::format("{:02}:{:02}.{}", ms / 60000, (ms / 1000) % 60, (ms / 100) % 10);
}

std::string format_gain_db(float gain) {
  // The negated test also sends NaN and negative gains here, so log10 only sees positive values.
  if (!(gain > 0.0005f)) return "-\u221E dB";
  const float d = 20.0f * std::log10(gain);
  // The plus sign starts where one decimal no longer rounds to zero, so unity gain reads "0.0 dB".
  if (d >= 0.05f) return fmt::format("+{:.1f} dB", d);
  return fmt::format("{:.1f} dB", d);
}

std::string format_hz(float hz) {
  if (hz < 100.0f) return fmt::format("{:.1f} Hz", hz);
  return fmt::format("{:.0f} Hz", hz);
}

}  // namespace mln::app
