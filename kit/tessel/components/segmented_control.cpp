/*
 * Divides a rounded track among mutually exclusive options and keeps the caller's selection index
 * in step with clicks and keys. Each pass measures the labels, allocates the track, applies a
 * keyboard step and then walks the segments, so a key press already shows in the pass that
 * receives it. A segment's id comes from the control's id and the option's index, and focus, the
 * fade and accessibility share it. The segments' responses are merged into the one returned.
 */
#include "kit/tessel/components/segmented_control.hpp"

#include <algorithm>
#include <vector>

#include "kit/tessel/animation/transition.hpp"
#include "kit/tessel/primitives/painters.hpp"
#include "kit/tessel/primitives/text.hpp"
#include "kit/tessel/theme/colors.hpp"
#include "kit/tessel/ui/focus_queries.hpp"
#include "kit/tessel/ui/input_queries.hpp"

namespace tessel {
namespace {

struct SegSize {
  float text = 12.5f;
  float height = 28.0f;
};

SegSize seg_size(const Theme& t, ControlSize s) {
  switch (s) {
    case ControlSize::Small: return {12, 24};
    case ControlSize::Medium: return {12.5f, 28};
    case ControlSize::Large: return {12.5f, 34};
    // Auto leaves the switch and takes its size from the theme's density.
    case ControlSize::Auto: break;
  }
  return t.comfortable_density ? SegSize{12.5f, 28} : SegSize{12, 24};
}

// Paints one segment from its finished response. The fade belongs to the segment's id, so after a
// change the old and the new segment both show a partial pill for a while.
void paint_segment(Region& region, const Theme& theme, Rect control, Rect seg, const SegmentOption& option,
                   bool selected, bool large, float text_size, const Response& resp) {
  Context& ctx = region.ctx();
  const float s = animate_transition(ease_out_cubic, ctx, resp.id.with("selection"), theme.reduced_motion, true, 0.16f,
                                     selected ? 1.0f : 0.0f)
                      .value;
  Painter p = region.painter().with_clip_rect(seg);
  const bool seg_enabled = option.enabled != 0;
  // Dims a segment that is disabled on its own; inside a disabled region this factor is not
  // applied on top.
  if (!seg_enabled && region.is_enabled()) p.multiply_opacity(0.45f);
  const CornerRadius pill = CornerRadius::same(large ? 5 : 4);
  if (s > 0.0f) {
    // The shadow reaches beyond the pill, so it is clipped to the whole control; the segment's own
    // clip would cut it off.
    Painter shadow = region.painter().with_clip_rect(control);
    shadow.multiply_opacity(std::min(s, 1.0f));
    Painter fill = p;
    fill.multiply_opacity(std::min(s, 1.0f));
    const Shadow sh = theme.dark ? Shadow{{0, 1}, 4, 0, Color32::premultiplied(0, 0, 0, 64)}
                                 : Shadow{{0, 1}, 3, 0, Color32::premultiplied(0, 0, 0, 13)};
    paint_rect_shadow(shadow, seg, pill, sh);
    if (theme.dark) {
      fill.rect_filled(seg, pill, mix_colors(theme.raised, theme.hover, 0.65f));
      paint_top_highlight(fill, seg, pill, Color32::premultiplied(18, 18, 18, 18));
    } else {
      fill.rect_filled(seg, pill, theme.raised);
      paint_top_highlight(fill, seg, pill, Color32::premultiplied(80, 80, 80, 80));
    }
  }
  const bool has_icon = option.icon != ICON_NONE;
  // A segment is 4 lower than its control: a control of 24 gives 20 and the smaller icon, one of
  // 28 gives 24 and the larger.
  const float icon_size = seg.height() <= 21.0f ? 13.5f : 15.0f;
  const float room = has_icon ? icon_size + 6.0f : 0.0f;
  const Color32 colour = selected || !seg_enabled ? theme.text : theme.text_muted;
  const auto label = layout_text_ellipsized(ctx, option.label, FontId::proportional(text_size),
                                            std::max(seg.width() - room - 8.0f, 0.0f));
  // Icon and label are centred as one group. A label 40 wide with a 15 icon makes 61, so in a
  // segment 100 wide the icon starts at 19.5 and the text at 40.5.
  const float content = label.galley->size.x + room;
  const float x = seg.center().x - content / 2.0f;
  const float cy = seg.center().y;
  if (has_icon) paint_icon(option.icon, p, Rect::from_min_size({x, cy - icon_size / 2.0f}, {icon_size, icon_size}), colour);
  paint_galley_at(p, label.galley, {x + room, cy - label.galley->size.y / 2.0f}, colour);
  if (shows_focus(region, resp)) {
    p.rect_stroke(seg.shrink(0.75f), CornerRadius::same(5), {1.5f, theme.accent}, StrokeKind::Inside);
  }
}

}  // namespace

// Expects p below n. With no positions it returns before touching the keys, which leaves them to
// others.
std::optional<std::size_t> segment_keyboard_step(Context& ctx, std::size_t p, std::size_t n) {
  if (n == 0) return std::nullopt;
  std::optional<std::size_t> step;
  // Every press is consumed, but several still make one step.
  const bool right = consume_plain_key(ctx, Key::ArrowRight);
  const bool left = consume_plain_key(ctx, Key::ArrowLeft);
  const bool home = consume_plain_key(ctx, Key::Home);
  const bool end = consume_plain_key(ctx, Key::End);
  // When several keys arrive together, Right wins over Left, then Home, then End. Both arrows
  // wrap; adding n before subtracting keeps the unsigned value from passing below zero, so
  // position 0 of 3 steps left to 2.
  if (right) step = (p + 1) % n;
  else if (left) step = (p + n - 1) % n;
  else if (home) step = 0;
  else if (end) step = n - 1;
  return step;
}

Response segmented_control(const SegmentedConfig& config, Region& region, std::uint32_t& selection,
                           std::span<const SegmentOption> options) {
  const Theme theme = current_theme(region);
  Context& ctx = region.ctx();
  const SegSize size = seg_size(theme, config.size);
  const bool large = config.size == ControlSize::Large;
  const Id control_id = region.id().with(config.id);
  const Id segments_id = control_id.with("segments");

  std::vector<float> natural;
  natural.reserve(options.size());
  float sum = 0.0f;
  for (const SegmentOption& o : options) {
    // Padding around the label, larger with an icon to make room for it.
    natural.push_back(text_width(ctx, o.label, FontId::proportional(size.text)) + (o.icon != ICON_NONE ? 38.0f : 22.0f));
    sum += natural.back();
  }
  // The 4 is the track's inset of 2 on either side, taken off again when the segments are laid
  // out.
  const float natural_width = sum + 4.0f;
  const float avail = region.available_width();
  float width = config.width.value_or(natural_width);
  // A NaN width asks for all the room. The lower bound of 4 then keeps the inner rectangle from
  // turning negative.
  if (std::isnan(width)) width = avail;
  width = std::max(std::min(width, avail), 4.0f);
  const Rect control = region.next_widget_rect({width, size.height});
  Response resp = region.allocate_rect_with_id(control, control_id, Sense::hover());

  bool stepped = false;
  if (region.is_enabled()) {
    // Maps positions to option indices so that a key step passes over disabled options. With
    // option 1 of three disabled the list is {0, 2}, and Right from position 0 gives position 1,
    // which is option 2.
    std::vector<std::size_t> selectable;
    for (std::size_t i = 0; i < options.size(); ++i) {
      if (options[i].enabled) selectable.push_back(i);
    }
    // A clicked segment leaves the arrows to the application.
    const Id focused = ctx.focused_by_keyboard() ? ctx.focused() : Id();
    for (std::size_t p = 0; p < selectable.size(); ++p) {
      if (focused != segments_id.with("seg", selectable[p])) continue;
      if (auto next = segment_keyboard_step(ctx, p, selectable.size())) {
        const auto idx = static_cast<std::uint32_t>(selectable[*next]);
        // Focus follows the step even when the selection already sits there, so the next arrow
        // starts from the new segment.
        request_widget_focus(ctx, segments_id.with("seg", idx));
        if (idx != selection) {
          selection = idx;
          stepped = true;
        }
      }
      break;
    }
  }

  const Painter& p = region.painter();
  p.rect_filled(control, CornerRadius::same(large ? 7 : 6),
                theme.dark ? mix_colors(theme.background, theme.surface, 0.48f) : theme.surface);
  const Rect inner = control.shrink(2.0f);
  float x = inner.left();
  for (std::size_t i = 0; i < options.size(); ++i) {
    // Shares the inner width in proportion to the natural widths. Natural widths 40, 60 and 100 in
    // a control 104 wide become 20, 30 and 50.
    const float w = natural_width > 4.0f ? natural[i] / sum * (control.width() - 4.0f) : 0.0f;
    const Rect seg{{x, inner.top()}, {x + w, inner.bottom()}};
    x += w;
    const Id seg_id = segments_id.with("seg", i);
    const bool seg_enabled = options[i].enabled != 0;
    Response sr;
    if (seg_enabled) {
      sr = region.interact(seg, seg_id, Sense::clicks());
    } else {
      // A disabled segment still interacts under its usual id, but through a disabled child
      // region, so the code below gets a response for it as well.
      ChildSpec off;
      off.max_rect = seg;
      off.disabled = true;
      Region d = region.make_child(off);
      sr = d.interact(seg, seg_id, Sense::clicks());
    }
    if (sr.clicked()) {
      // With focus_on_click at 0 a pointer click gives focus up; a keyboard activation still goes
      // to the other branch and keeps or requests it.
      if (config.focus_on_click == 0 && sr.clicked_by_pointer) {
        release_focus(ctx, seg_id);
      } else if (!ctx.has_focus(seg_id)) {
        ctx.request_focus(seg_id, !sr.clicked_by_pointer);
      }
      if (selection != i) {
        selection = static_cast<std::uint32_t>(i);
        sr.mark_changed();
      }
      swallow_activation_keys(region, sr);
    }
    // Claims the horizontal arrows under the same keyboard-focus condition that the step above
    // checks; the two must agree.
    if (ctx.has_focus(seg_id) && ctx.focused_by_keyboard()) set_focus_keys(ctx, seg_id, {.horizontal_arrows = true});
    if (ctx.accessibility_enabled()) {
      ctx.record_access_node(AccessNode{seg_id, AccessRole::RadioButton, options[i].label, {}, seg,
                                        region.is_enabled() && seg_enabled, selection == i});
    }
    paint_segment(region, theme, control, seg, options[i], selection == i, large, size.text, sr);
    resp.union_with(sr);
  }
  // A key step happens outside the segments' own responses, so it is marked on the merged one
  // here.
  if (stepped) resp.mark_changed();
  return resp;
}

}  // namespace tessel
