#pragma once
// The kit's colour helpers. Every mix works on the stored sRGB bytes (no
// linear light) and rounds half away from zero.

#include "kit/tessel/ui/geometry.hpp"

namespace tessel {

// R, G, B = round(a(1-t) + bt), alpha 255; t is not clamped (it may extrapolate).
Color32 mix_opaque_colors(Color32 a, Color32 b, float t) noexcept;
// All four channels mixed with t clamped to [0, 1]; a partly transparent
// result has its colour premultiplied by the mixed alpha.
Color32 mix_colors(Color32 a, Color32 b, float t) noexcept;
// Toward black (or white) by t, keeping c's alpha; t is not clamped.
Color32 shade_color(Color32 c, bool toward_black, float t) noexcept;

// Premultiplied source-over: dst(255 - src.a)/255 rounded, plus src, saturating.
Color32 composite_over(Color32 src, Color32 dst) noexcept;
// Every stored byte times f, plus 0.5, truncated (at most 255).
Color32 scale_color(Color32 c, float f) noexcept;
// The colour faded to f: the premultiplied colour taken to linear light,
// all four components times f, and back to 8-bit sRGB. Every "fade" of the
// kit goes through here so that equal fractions give equal colours.
Color32 fade_color(Color32 c, float f) noexcept;

}  // namespace tessel
