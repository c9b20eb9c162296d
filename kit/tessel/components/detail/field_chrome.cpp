/*
 * Supplies sizes, body colours and the outer glow for input boxes, computed purely from theme,
 * size and state.
 */
#include "kit/tessel/components/detail/field_chrome.hpp"

#include <algorithm>
#include <cmath>

#include "kit/tessel/theme/colors.hpp"

namespace tessel::detail {

FieldMetrics field_metrics(const Theme& theme, ControlSize size) noexcept {
  switch (size) {
    case ControlSize::Small: return {24, 12, 5};
    case ControlSize::Medium: return {28, 13, 5};
    case ControlSize::Large: return {34, 13.5f, 6};
    case ControlSize::Auto: break;
  }
  return theme.comfortable_density ? FieldMetrics{28, 13, 5} : FieldMetrics{24, 12, 5};
}

FieldBody field_body(const Theme& theme, bool enabled) noexcept {
  // Disabled wins over the theme's dark or light body, but the edge weight still follows dark.
  if (!enabled) return {theme.surface, theme.dark ? 0.45f : 0.55f};
  if (theme.dark) return {mix_colors(theme.background, theme.surface, 0.34f), 0.45f};
  return {theme.raised, 0.55f};
}

Color32 with_field_alpha(Color32 c, float alpha) noexcept {
  // Clamped before narrowing, so 300 becomes 255 instead of wrapping to 44.
  const auto a = static_cast<std::uint8_t>(std::clamp(std::lround(alpha), 0l, 255l));
  if (a == 255) return Color32::rgb(c.r, c.g, c.b);
  return Color32::unmultiplied(c.r, c.g, c.b, a);
}

void paint_field_glow(const Painter& painter, Rect rect, float radius, Color32 colour, float alpha) {
  // Drawn outside the grown box, the stroke covers 1.5 to 4.5 px from the field's edge. The cast
  // truncates: radius 5.5 gives 7.
  painter.rect_stroke(rect.expand(1.5f), CornerRadius::same(static_cast<std::uint8_t>(radius + 2.0f)),
                      {3.0f, with_field_alpha(colour, alpha)}, StrokeKind::Outside);
}

}  // namespace tessel::detail
