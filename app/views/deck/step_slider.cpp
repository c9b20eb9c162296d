/*
 * Draws and runs a horizontal slider over an int32 range, and holds the arithmetic that maps a
 * value to a track position and back. step_slider runs one pass in a fixed order: it reserves the
 * rectangle, turns pointer input and then keys into one candidate value, writes that if it
 * differs, and finally paints from the updated value. The mapping works in doubles and returns to
 * integers by truncation, with the integer ends kept beside the double ones so both can be hit
 * exactly.
 */
#include "app/views/deck/step_slider.hpp"

#include <algorithm>
#include <cmath>

#include "core/base/numeric.hpp"
#include "kit/tessel/components/channel_strip.hpp"
#include "kit/tessel/i18n/catalog.hpp"
#include "kit/tessel/primitives/text.hpp"
#include "kit/tessel/theme/colors.hpp"
#include "kit/tessel/ui/focus_queries.hpp"
#include "kit/tessel/ui/input_queries.hpp"

namespace mln::app {

// Sections: range mapping · input · painting · the slider.

// --- range mapping ----------------------------------------------------------------

namespace {

// Drops the fraction first and clamps second, so a rounding error in the double sum cannot carry
// the result past either end: 85.7 becomes 85 and -0.6 becomes 0.
std::int32_t truncate_into(const SliderRange& r, double x) noexcept {
  return std::clamp(saturating_cast<std::int32_t>(x), r.int_min, r.int_max);
}

}  // namespace

// An inverted range gives none. The span is taken in doubles because the int32 difference could
// overflow: the full int32 range spans 4294967295, which a double holds exactly.
std::optional<SliderRange> slider_range(std::int32_t min, std::int32_t max) noexcept {
  if (min > max) return std::nullopt;
  SliderRange r;
  r.min = min;
  r.max = max;
  r.span = r.max - r.min;
  r.int_min = min;
  r.int_max = max;
  if (!std::isfinite(r.span)) return std::nullopt;
  return r;
}

// In 50..150 the value 85 gives 35 / 100 = 0.35. A value outside the range sits at the nearer end,
// and the zero-span test avoids dividing 0 by 0.
double slider_fraction(const SliderRange& r, std::int32_t value) noexcept {
  if (r.span == 0.0) return 0.0;
  const double v = std::clamp(static_cast<double>(value), r.min, r.max);
  return std::clamp((v - r.min) / r.span, 0.0, 1.0);
}

std::optional<std::int32_t> slider_value_at(const SliderRange& r, double t) noexcept {
  if (!std::isfinite(t)) return std::nullopt;
  if (t <= 0.0) return r.int_min;
  if (t >= 1.0) return r.int_max;
  return truncate_into(r, r.min + t * r.span);
}

// Clamps the starting value before adding, so a value outside the range steps from the nearer end.
// In 50..150 a step of 0.01 moves 100 to 101; in -6..6 the same step turns 0 into 0.12, which
// truncates back to 0.
std::optional<std::int32_t> slider_stepped(const SliderRange& r, std::int32_t value, double step) noexcept {
  if (!std::isfinite(step) || step == 0.0 || r.span == 0.0) return std::nullopt;
  const double x = std::clamp(static_cast<double>(value), r.min, r.max) + step * r.span;
  if (x <= r.min) return r.int_min;
  if (x >= r.max) return r.int_max;
  return truncate_into(r, x);
}

namespace {

// --- input ----------------------------------------------------------------------------

struct Track {
  // step_slider keeps the width at 20 or more, which the divisions in pointer_value rely on.
  float x0 = 0.0f;
  float width = 0.0f;
};

std::optional<std::int32_t> pointer_value(tessel::Region& ui, const StepSliderConfig& c, const SliderRange& range,
                                          const tessel::Response& r, const Track& track) {
  tessel::Context& ctx = ui.ctx();
  // Tested ahead of the click and drag cases, so a double-click resets instead of jumping to the
  // pointer. With no default it does nothing, and a default outside the range is clamped into it.
  if (r.double_clicked) {
    if (!c.default_value) return std::nullopt;
    return std::clamp(*c.default_value, range.int_min, range.int_max);
  }
  const bool shift = ctx.input().modifiers().shift;
  if (r.dragged && shift) {
    float dx = r.drag_delta.x;
    // Pointer travel on a zoomed layer is mapped back to its own scale.
    if (const auto zoom = ctx.layer_zoom(r.layer); zoom && *zoom > 0.0f) dx /= *zoom;
    // Relative movement, scaled by 0.15: 10 px on an 84 px track is 10 / 84 * 0.15 = 0.0179 of the
    // span, which takes 100 in 50..150 to 101.79 and so to 101.
    return slider_stepped(range, *c.value, static_cast<double>(dx) / track.width * 0.15);
  }
  if (r.dragged || r.clicked_by_pointer) {
    const std::optional<tessel::Vec2> pos = r.interact_pointer_pos ? r.interact_pointer_pos : tessel::pointer_latest_pos(ctx);
    if (!pos) return std::nullopt;
    const double t = std::clamp((static_cast<double>(pos->x) - track.x0) / track.width, 0.0, 1.0);
    return slider_value_at(range, t);
  }
  return std::nullopt;
}

// The step the keys ask for, as a fraction of the span; the key is consumed.
std::optional<double> keyboard_step(tessel::Context& ctx) {
  const tessel::Modifiers held = ctx.input().modifiers();
  if (held.alt || held.ctrl || held.super) return std::nullopt;
  tessel::InputState& in = ctx.input();
  const auto take = [&](tessel::Key key, bool shift) { return in.consume_key({.shift = shift}, key) > 0; };
  struct ArrowStep {
    tessel::Key key;
    double sign;
  };
  // The first match ends the search and later keys are left unconsumed. Arrows move 1 % of the
  // span, or 0.2 % with Shift: in 0..1000 that is 10 and 2.
  for (const ArrowStep a : {ArrowStep{tessel::Key::ArrowUp, 1.0}, ArrowStep{tessel::Key::ArrowRight, 1.0},
                            ArrowStep{tessel::Key::ArrowDown, -1.0}, ArrowStep{tessel::Key::ArrowLeft, -1.0}}) {
    if (take(a.key, false)) return 0.01 * a.sign;
    if (take(a.key, true)) return 0.002 * a.sign;
  }
  struct FixedStep {
    tessel::Key key;
    double step;
  };
  // Page keys move 5 % of the span. Home and End give -10 and 10, markers rather than distances:
  // step_slider reads a magnitude of 5 or more as a jump to that end, so ordinary steps must stay
  // below it.
  for (const FixedStep f : {FixedStep{tessel::Key::PageUp, 0.05}, FixedStep{tessel::Key::PageDown, -0.05},
                            FixedStep{tessel::Key::Home, -10.0}, FixedStep{tessel::Key::End, 10.0}}) {
    if (take(f.key, false) || take(f.key, true)) return f.step;
  }
  return std::nullopt;
}

// --- painting ----------------------------------------------------------------------------

struct SliderPaint {
  tessel::Rect rect;
  Track track;
  float thumb_x = 0.0f;
  std::optional<float> default_x;
  std::optional<float> zero_x;  // bipolar sliders only
  std::string value_text;
  bool focused = false;
};

void paint_slider(tessel::Region& ui, const tessel::Theme& theme, const StepSliderConfig& c, const SliderPaint& s,
                  const tessel::Response& r) {
  using tessel::Color32;
  using tessel::fade_color;
  using tessel::mix_colors;
  const tessel::Painter& p = ui.painter();
  tessel::Context& ctx = ui.ctx();
  const bool dark = theme.dark;
  const tessel::Rect rect = s.rect;
  const float y = rect.max.y - 10.5f;
  const float x0 = s.track.x0;
  const float w = s.track.width;
  const float label_y = rect.min.y + 7.5f;

  const tessel::FontId value_font = tessel::FontId::proportional(10.8f);
  const float value_w = tessel::text_width(ctx, s.value_text, value_font);
  tessel::paint_text_at(p, tessel::Align2::right_center(), {rect.max.x, label_y}, s.value_text, value_font,
                        r.dragged ? theme.accent_text : theme.text);
  const auto label = tessel::layout_text_ellipsized(ctx, c.label, tessel::FontId::proportional(11.4f),
                                                    std::max(rect.width() - value_w - 8.0f, 16.0f));
  tessel::paint_galley_at(p, label.galley, {rect.min.x, label_y - label.galley->size.y / 2.0f}, theme.text_muted);

  const tessel::Rect body{{rect.min.x, y - 9.0f}, {rect.max.x, y + 9.0f}};
  p.rect(body, tessel::CornerRadius::same(4),
         dark ? mix_colors(theme.background, theme.surface, 0.22f) : mix_colors(theme.background, theme.border, 0.28f),
         tessel::Stroke{1.0f, fade_color(theme.border, dark ? 0.72f : 0.8f)}, tessel::StrokeKind::Inside);

  for (int i = 0; i <= 8; ++i) {
    const bool major = i % 4 == 0;
    const float x = x0 + static_cast<float>(i) / 8.0f * w;
    const float len = major ? 3.5f : 2.2f;
    const tessel::Stroke tick{major ? 1.1f : 0.9f,
                              fade_color(theme.text_muted, major ? (dark ? 0.62f : 0.68f) : (dark ? 0.34f : 0.42f))};
    p.line_segment({x, body.min.y + 1.5f}, {x, body.min.y + 1.5f + len}, tick);
    p.line_segment({x, body.max.y - 1.5f - len}, {x, body.max.y - 1.5f}, tick);
  }
  if (s.default_x) {
    const tessel::Stroke mark{1.2f, fade_color(theme.text, dark ? 0.48f : 0.45f)};
    p.line_segment({*s.default_x, body.min.y + 1.2f}, {*s.default_x, body.min.y + 5.5f}, mark);
    p.line_segment({*s.default_x, body.max.y - 5.5f}, {*s.default_x, body.max.y - 1.2f}, mark);
  }

  p.rect_filled(tessel::Rect{{x0, y - 2.2f}, {x0 + w, y + 2.2f}}, tessel::CornerRadius::same(2),
                dark ? Color32::unmultiplied(4, 6, 10, 215) : mix_colors(theme.border, theme.text, 0.2f));
  const Color32 fill = fade_color(theme.accent, r.hovered || r.dragged ? 1.0f : 0.85f);
  // A bipolar slider fills between zero and the thumb, on whichever side the thumb lies; within
  // 0.75 px of zero nothing is filled, so a value at zero shows an empty groove.
  if (s.zero_x) {
    if (std::abs(s.thumb_x - *s.zero_x) > 0.75f) {
      p.rect_filled(tessel::Rect{{std::min(*s.zero_x, s.thumb_x), y - 1.7f}, {std::max(*s.zero_x, s.thumb_x), y + 1.7f}},
                    tessel::CornerRadius::same(2), fill);
    }
  } else if (s.thumb_x > x0 + 1.2f) {
    p.rect_filled(tessel::Rect{{x0 + 0.5f, y - 1.7f}, {s.thumb_x, y + 1.7f}}, tessel::CornerRadius::same(2), fill);
  }

  tessel::paint_fader_thumb(p, theme, tessel::Rect{{rect.min.x, body.min.y}, {rect.max.x, body.max.y}}, s.thumb_x, y, r);
  if (s.focused) {
    p.rect_stroke(rect.expand(1.5f), tessel::CornerRadius::same(6), tessel::Stroke{1.5f, theme.accent},
                  tessel::StrokeKind::Inside);
  }
}

}  // namespace

// --- the slider ------------------------------------------------------------------------------

tessel::Response step_slider(tessel::Region& ui, const StepSliderConfig& c) {
  tessel::Context& ctx = ui.ctx();
  const std::optional<SliderRange> range = slider_range(c.min, c.max);
  const float avail = ui.available_width();
  const float width = std::max(std::min(c.width.value_or(avail), avail), 96.0f);
  const tessel::Sense sense =
      range ? tessel::Sense::click_and_drag() : tessel::Sense::click_and_drag().without_focus();
  const tessel::Rect rect = tessel::Rect::from_min_size(ui.next_widget_rect({width, 38.0f}).min, {width, 38.0f});
  tessel::Response r = ui.allocate_rect_with_id(rect, ui.id().with(c.id.value()), sense);
  Track track;
  track.x0 = rect.min.x + 6.0f;
  track.width = std::max(rect.max.x - 6.0f, track.x0 + 20.0f) - track.x0;

  std::int32_t dummy = c.default_value.value_or(c.min);
  std::int32_t& value = c.value != nullptr ? *c.value : dummy;
  if (range && ui.is_enabled()) {
    if (r.clicked_by_pointer || (r.drag_started && tessel::pointer_button_down(ctx, tessel::PointerButton::Primary))) {
      tessel::take_focus(ctx, r.id);
    }
    // The pointer goes first and an arrow or page step builds on its result, so both in one pass
    // add up instead of one replacing the other.
    std::optional<std::int32_t> next = pointer_value(ui, c, *range, r, track);
    // Clicked or reached by Tab, the slider keeps the arrows (a button, by
    // contrast, leaves Space and Enter to the editor after a click).
    if (ctx.input().window_focused() && ctx.has_focus(r.id)) {
      ctx.set_focus_keys(r.id, {.horizontal_arrows = true, .vertical_arrows = true});
      if (const std::optional<double> step = keyboard_step(ctx)) {
        // The key press may already have queued a move to a neighbouring widget; dropping it keeps
        // focus here while the value changes.
        ctx.clear_pending_focus_move();
        if (*step <= -5.0) {
          next = range->int_min;
        } else if (*step >= 5.0) {
          next = range->int_max;
        } else if (const auto stepped = slider_stepped(*range, next.value_or(value), *step)) {
          next = stepped;
        }
      }
    }
    // Writing on a difference alone keeps a pointer resting on the same step from reporting a
    // change on each pass. A caller's out-of-range value is likewise left as it is until the user
    // picks another.
    if (next && *next != value) {
      value = *next;
      r.mark_changed();
    }
  } else if (!range) {
    tessel::release_focus(ctx, r.id);
  }

  const std::string value_text =
      tessel::format_value_with_unit(c.decimals, c.unit, c.bipolar, {}, static_cast<double>(value));
  if (ctx.accessibility_enabled()) {
    ctx.record_access_node(tessel::AccessNode{r.id, tessel::AccessRole::Slider, c.label, value_text, rect,
                                              ui.is_enabled() && range.has_value(), std::nullopt});
  }
  if (ui.is_visible() && rect.intersects(ui.clip_rect())) {
    SliderPaint s;
    s.rect = rect;
    s.track = track;
    s.value_text = value_text;
    const float middle = track.x0 + track.width * 0.5f;
    s.thumb_x = range ? track.x0 + track.width * static_cast<float>(slider_fraction(*range, value)) : middle;
    if (c.default_value) {
      s.default_x = range ? track.x0 + track.width * static_cast<float>(slider_fraction(*range, *c.default_value)) : middle;
    }
    if (c.bipolar) {
      // Zero's place is -min / span: in -10..30 that is 10 / 40 = 0.25 of the track. When zero is
      // not strictly inside the range, the fill starts from the middle.
      s.zero_x = range && range->min < 0.0 && 0.0 < range->max
                     ? track.x0 + track.width * static_cast<float>(std::clamp(-range->min / range->span, 0.0, 1.0))
                     : middle;
    }
    s.focused = ctx.input().window_focused() && ctx.has_focus(r.id);
    paint_slider(ui, tessel::current_theme(ui), c, s, r);
  }
  return r;
}

}  // namespace mln::app
