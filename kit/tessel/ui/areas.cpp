/*
 * Opens and closes top-level regions, each backed by an undecorated ImGui window. The AreaScope
 * constructor places the area from the size remembered in the context's area table; finish
 * measures the content, stores the new size and appends a layer record that end_pass later sorts.
 * take_panel turns a panel into a fixed-size area and shrinks the available rectangle, so panels
 * must be taken in layout order and before the central panel.
 */
#include "kit/tessel/ui/areas.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "kit/tessel/ui/detail/context_impl.hpp"

namespace tessel {

AreaScope::AreaScope(Context& ctx, const AreaSpec& spec) : ctx_(ctx), spec_(spec) {
  auto& impl = ctx.impl();
  auto [it, is_new] = impl.areas.try_emplace(spec.id);
  detail::AreaState& state = it->second;
  // An area not shown last frame starts again with a hidden sizing pass.
  if (is_new || state.last_frame + 1 < impl.frame) {
    // An area last shown in frame 5 keeps its state in frame 6 (5 + 1 < 6 is false) and is reset
    // in frame 7. The new z puts it above the other areas of its order.
    state.first_frame = impl.frame;
    state.first_pass = impl.pass;
    state.z = ++impl.z_counter;
    state.content_size = {};
  }
  // Comparing the pass as well lets a repeat of the same frame show the area at the size just
  // measured. A fixed size needs no measuring.
  sizing_ = state.first_frame == impl.frame && state.first_pass == impl.pass && !spec.size;
  const Rect screen = ctx.screen_rect();
  const Vec2 size = spec.size ? *spec.size : state.content_size;
  rect_ = spec.pivot.anchor_size(spec.pos, size);
  if (spec.constrain && !spec.size) {
    // Left and up first, then right and down, so an area larger than the screen keeps its top-left
    // corner visible. On a screen 800 wide, 700..900 moves to 600..800, while 0..1000 moves to
    // -200..800 and back to 0..1000.
    const Vec2 shift{std::min(0.0f, screen.max.x - rect_.max.x), std::min(0.0f, screen.max.y - rect_.max.y)};
    rect_ = rect_.translate(shift);
    rect_ = rect_.translate({std::max(0.0f, screen.min.x - rect_.min.x), std::max(0.0f, screen.min.y - rect_.min.y)});
  }
  const LayerId layer{spec.order, spec.id};
  // Content-sized areas may grow to the screen's edge.
  Rect room = spec.size ? rect_ : Rect{rect_.min, {std::max(rect_.min.x, screen.max.x), std::max(rect_.min.y, screen.max.y)}};
  // Measuring gets a full screen of room from the corner, so a position near the edge does not
  // squeeze the content.
  if (sizing_) room = Rect{rect_.min, {rect_.min.x + screen.width(), rect_.min.y + screen.height()}};
  region_.emplace(ctx, spec.id, layer, room, spec.kind);
  region_->sizing_pass_ = sizing_;
  region_->painter_.set_clip_rect(spec.size ? rect_ : screen.union_with(room));
  if (sizing_) region_->painter_.set_invisible();
  if (spec.fill.a != 0 && spec.size) region_->painter_.rect_filled(rect_, {}, spec.fill);

  const std::string name = detail::imgui_window_name(layer);
  ImGui::SetNextWindowPos(ImVec2(room.min.x, room.min.y));
  // At least 1, because ImGui takes a zero size as a request to fit that axis itself.
  ImGui::SetNextWindowSize(ImVec2(std::max(1.0f, room.width()), std::max(1.0f, room.height())));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::Begin(name.c_str(), nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoFocusOnAppearing |
                   ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoScrollWithMouse);
  ImGui::PopStyleVar(2);
}

AreaScope::~AreaScope() {
  // Also runs when the content throws, so Begin still gets its End.
  if (!finished_) finish();
}

AreaResult AreaScope::finish() {
  if (finished_) return {rect_, region_->layer(), sizing_};
  finished_ = true;
  auto& impl = ctx_.impl();
  detail::AreaState& state = impl.areas[spec_.id];
  if (!spec_.size) {
    const Rect used = region_->min_rect();
    const Vec2 content{std::max(0.0f, used.max.x - rect_.min.x), std::max(0.0f, used.max.y - rect_.min.y)};
    // A change of half a unit or less is stored without asking for a repaint, so rounding cannot
    // keep frames coming: 100 to 100.4 stays quiet.
    if (std::abs(content.x - state.content_size.x) > 0.5f || std::abs(content.y - state.content_size.y) > 0.5f) {
      impl.repaint_now = true;  // shown at its new size next frame
    }
    state.content_size = content;
    rect_ = Rect::from_min_size(rect_.min, content);
  }
  state.rect = rect_;
  state.last_frame = impl.frame;
  detail::LayerFrame lf;
  lf.layer = region_->layer();
  // A modal layer claims the whole screen, so layer_at finds it for points outside its visible
  // area too. The area's real rectangle stays in `state`.
  lf.rect = spec_.modal ? ctx_.screen_rect() : rect_;
  lf.interactable = spec_.interactable;
  lf.modal = spec_.modal;
  lf.hidden = sizing_;
  lf.z = state.z;
  lf.imgui_window = detail::imgui_window_name(lf.layer);
  impl.layers.push_back(std::move(lf));
  if (sizing_) impl.repaint_now = true;
  ImGui::End();
  return {rect_, region_->layer(), sizing_};
}

AreaSpec take_panel(Context& ctx, const PanelSpec& panel) {
  auto& impl = ctx.impl();
  Rect& avail = impl.available;
  Rect band = avail;
  // A negative size counts as zero, and the min and max below stop a band at what is left. With
  // 0..600 available, a top panel of 32 takes 0..32 and leaves 32..600; one of 900 takes it all.
  const float s = std::max(0.0f, panel.size);
  switch (panel.side) {
    case PanelSide::Top:
      band.max.y = std::min(avail.max.y, avail.min.y + s);
      avail.min.y = band.max.y;
      break;
    case PanelSide::Bottom:
      band.min.y = std::max(avail.min.y, avail.max.y - s);
      avail.max.y = band.min.y;
      break;
    case PanelSide::Left:
      band.max.x = std::min(avail.max.x, avail.min.x + s);
      avail.min.x = band.max.x;
      break;
    case PanelSide::Right:
      band.min.x = std::max(avail.min.x, avail.max.x - s);
      avail.max.x = band.min.x;
      break;
  }
  AreaSpec spec;
  spec.id = panel.id;
  spec.order = Order::Background;
  spec.pos = band.min;
  spec.size = band.size();
  spec.constrain = false;
  spec.kind = RegionKind::Panel;
  // A fill with zero alpha stands for the style's panel fill; use_fill = false is the way to turn
  // that default off.
  spec.fill = panel.use_fill ? (panel.fill.a != 0 ? panel.fill : ctx.style()->visuals.panel_fill) : Color32{};
  return spec;
}

}  // namespace tessel
