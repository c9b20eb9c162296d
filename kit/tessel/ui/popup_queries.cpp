/*
 * Passes popup and area requests on to the context, and keeps a list of the ids recorded in each
 * layer during the current pass.
 */
#include "kit/tessel/ui/popup_queries.hpp"

#include <algorithm>
#include <vector>

namespace tessel {

void open_popup_at(Context& ctx, Id id, Vec2 pos) { ctx.open_popup_at(id, pos); }
void keep_popup_open(Context& ctx, Id id) { ctx.keep_popup_open(id); }
void close_popup_if_open(Context& ctx, Id id) { ctx.close_popup_if_open(id); }

namespace {
struct LayerChildren {
  std::uint64_t frame = 0;
  int pass = 0;
  std::vector<Id> ids;
};
}  // namespace

bool record_popup_layer_child(Context& ctx, LayerId layer, Id id) {
  // The order is part of the key, so layers with the same id but different orders keep separate
  // lists.
  const Id key = layer.id.with("tessel-layer-children", static_cast<std::uint64_t>(layer.order));
  LayerChildren& rec = ctx.memory().get_temp_mut_or_insert<LayerChildren>(key, {});
  // A list from another frame or pass is emptied first, so an id counts as new again in the next
  // pass.
  if (rec.frame != ctx.frame_nr() || rec.pass != ctx.pass_nr()) {
    rec = LayerChildren{ctx.frame_nr(), ctx.pass_nr(), {}};
  }
  if (std::find(rec.ids.begin(), rec.ids.end(), id) != rec.ids.end()) return false;
  rec.ids.push_back(id);
  return true;
}

std::optional<Rect> area_rect(const Context& ctx, Id area) { return ctx.area_rect(area); }

TooltipLayerState tooltip_layer_query(const Context& ctx, Id tooltip_area) {
  // Both answers concern this derived id, not the id passed in.
  const Id area = tooltip_area.with("tooltip");
  return {ctx.area_rect(area), ctx.area_was_shown_last_frame(area)};
}

}  // namespace tessel
