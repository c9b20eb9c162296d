#pragma once
// The window's one popup, the ids shown in a popup's layer this pass, and
// the remembered rectangles of areas and tooltips.

#include <optional>

#include "kit/tessel/ui/context.hpp"

namespace tessel {

void open_popup_at(Context& ctx, Id id, Vec2 pos);
void keep_popup_open(Context& ctx, Id id);
void close_popup_if_open(Context& ctx, Id id);
// Adds `id` to the layer's ids of this pass; true when it was not there yet.
bool record_popup_layer_child(Context& ctx, LayerId layer, Id id);
std::optional<Rect> area_rect(const Context& ctx, Id area);

struct TooltipLayerState {
  std::optional<Rect> rect;
  bool shown_last_frame = false;
};
TooltipLayerState tooltip_layer_query(const Context& ctx, Id tooltip_area);

}  // namespace tessel
