#pragma once
// Painting helpers the kit's controls share: the soft drop shadow, the
// one-pixel top highlight, the two-layer focus ring and the vertical
// gradient of a rounded rectangle.

#include "kit/tessel/ui/region.hpp"

namespace tessel {

// Nothing for a rect 1 px or less in either direction or a clear colour.
void paint_rect_shadow(const Painter& painter, Rect rect, CornerRadius radius, Shadow shadow);
// A 1 px line at top + 1 between the top corners, at 0.55 of the colour's alpha.
void paint_top_highlight(const Painter& painter, Rect rect, CornerRadius radius, Color32 colour);
void paint_focus_ring(const Painter& painter, Rect rect, CornerRadius radius, Color32 colour);
// Smoothstep from top to bottom colour in at most 49 rows; one plain
// rounded rectangle when the colours are equal.
void paint_gradient_rect(const Painter& painter, Rect rect, CornerRadius radius, Color32 top, Color32 bottom);
// How far a rounded corner cuts into a row dt below the top and db above the bottom.
float corner_inset(float dt, float db, float rt, float rb) noexcept;
// The mesh paint_gradient_rect adds (empty when it adds a plain rect or nothing).
MeshShape gradient_rect_mesh(Rect rect, CornerRadius radius, Color32 top, Color32 bottom);

}  // namespace tessel
