#pragma once
// The file-drop overlay: a translucent tinted panel with a centred message
// pill, painted over a region while files are dragged over the window.

#include <string_view>

#include "kit/tessel/ui/region.hpp"

namespace tessel {

// An empty text paints the tinted panel alone.
void paint_drop_overlay(const Painter& painter, Rect rect, CornerRadius radius, bool dark, Color32 accent,
                        std::string_view text);

}  // namespace tessel
