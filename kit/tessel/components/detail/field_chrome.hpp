#pragma once
// What the search, number and masked fields share: their metrics by
// control size, the body colour, and the glow around a focused or flagged box.

#include "kit/tessel/components/button.hpp"
#include "kit/tessel/theme/theme.hpp"

namespace tessel::detail {

struct FieldMetrics {
  float height;
  float text;
  float radius;
};

FieldMetrics field_metrics(const Theme& theme, ControlSize size) noexcept;

struct FieldBody {
  Color32 body;
  float edge;  // weight of the border in the resting edge colour
};

FieldBody field_body(const Theme& theme, bool enabled) noexcept;

// The colour at alpha round(alpha) (clamped to 0..255); opaque at 255.
Color32 with_field_alpha(Color32 c, float alpha) noexcept;

// A 3 px stroke outside the box grown by 1.5 px, radius + 2.
void paint_field_glow(const Painter& painter, Rect rect, float radius, Color32 colour, float alpha);

}  // namespace tessel::detail
