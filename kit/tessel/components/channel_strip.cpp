/*
 * Draws a vertical mixer strip and applies pointer input to it, next to some free-standing
 * painters and pointer helpers. channel_strip lays its pieces out from top to bottom with a
 * running y, lets fader_interact change the caller's value, then paints the fader from that value
 * and adds the button row. The strip keeps little between frames: the unrounded drag position sits
 * in context memory, and button clicks are only reported, so the caller flips solo, mute or
 * toggle. track_press_drag instead relies on a state object that the caller keeps from frame to
 * frame.
 */
#include "kit/tessel/components/channel_strip.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "kit/tessel/primitives/painters.hpp"
#include "kit/tessel/primitives/text.hpp"
#include "kit/tessel/theme/colors.hpp"
#include "kit/tessel/ui/input_queries.hpp"

namespace tessel {
namespace {

// Sections: metrics · fader input · fader painting · toggle row · strip.

struct StripMetrics {
  // strip_metrics fills this by position, so moving a field silently reassigns the numbers: in the
  // compact set the first 5 is h_margin and the last 20 is row_height.
  float h_margin, v_margin, after_bar, icon, title, spacing, row_gap, row_height;
};

StripMetrics strip_metrics(bool compact) {
  if (compact) return {5, 6, 2, 13, 11, 2, 4, 20};
  return {7, 8, 4, 15, 11.5f, 3, 6, 22};
}

// Snaps to steps of 1/32: 0.1 becomes 3/32 = 0.09375, while the row gaps 4 and 6 pass unchanged.
float round_to_32nd(float v) { return std::round(v * 32.0f) / 32.0f; }

// --- fader input ---------------------------------------------------------------

struct Fader {
  // range is max - min, computed once in channel_strip after max has been widened; the painting
  // code divides by it.
  float min, max, range, mark;
};

// Rounds to hundredths first and clamps second, so a limit that is not a whole hundredth can still
// be reached exactly. A difference of 0.0001 or less counts as no change, which keeps changed
// false while the pointer rests; a non-finite stored value is replaced.
void write_value(float* value, float next, const Fader& f, StripResponse& out) {
  const float v = std::clamp(std::round(next * 100.0f) / 100.0f, f.min, f.max);
  if (!std::isfinite(*value) || std::abs(*value - v) > 0.0001f) {
    *value = v;
    out.changed = true;
  }
}

// The top of rect gives max and the bottom min, and a pointer beyond either end sticks there. With
// min 0, range 2, top 100 and height 200, a pointer at 150 gives 2 * (1 - 0.25) = 1.5.
float value_at(const Fader& f, Rect rect, float pointer_y) {
  return f.min + f.range * (1.0f - std::clamp((pointer_y - rect.top()) / std::max(rect.height(), 1.0f), 0.0f, 1.0f));
}

void fader_interact(Region& region, const StripConfig& config, const Fader& f, Rect rect, const Response& resp,
                    StripResponse& out) {
  Context& ctx = region.ctx();
  // The key comes from config.id alone, not from the region, so strips alive at the same time need
  // different ids or they share one drag position.
  const Id acc_key = Id::from_raw(config.id).with("strip-fader-acc");
  float* value = config.value;
  if (resp.drag_started) out.drag_started = true;
  const std::optional<Vec2> pointer = strip_pointer_latest_pos(ctx);
  if (resp.double_clicked) {
    ctx.memory().remove<float>(acc_key);
    // A double click goes back to the mark, clamped but not rounded to hundredths, so a mark such
    // as 0.333 is restored exactly.
    const float next = std::clamp(f.mark, f.min, f.max);
    if (!std::isfinite(*value) || std::abs(*value - next) > 0.0001f) {
      *value = next;
      out.changed = true;
    }
  } else if (resp.dragged) {
    ctx.set_cursor_icon(CursorIcon::ResizeVertical);
    const std::optional<float> acc = ctx.memory().get_temp<float>(acc_key);
    // Continue from the unrounded position if a drag is under way, else from the stored value, or
    // from the mark when that value is not finite.
    const float start = acc ? *acc : std::isfinite(*value) ? *value : f.mark;
    float next = start;
    if (ctx.input().modifiers().shift) {
      float dy = resp.drag_delta.y;
      // The delta is divided by the layer's zoom to match rect's units: at zoom 2, a delta of 10
      // counts as 5.
      if (auto zoom = ctx.layer_zoom(resp.layer); zoom && *zoom > 0.0f) dy /= *zoom;
      // With shift held, a full fader height covers a quarter of the range, and moving up raises
      // the value because y grows downwards. Range 2 and height 200 give 0.0025 per pixel.
      next = std::clamp(start - 0.25f * f.range * dy / std::max(rect.height(), 1.0f), f.min, f.max);
    } else if (pointer) {
      next = value_at(f, rect, pointer->y);
    }
    // Kept before rounding, or slow shift drags would stall: from 1.0, a step to 1.0025 is written
    // back as 1.00, but three such steps add up to 1.0075 and write 1.01.
    ctx.memory().insert_temp<float>(acc_key, next);
    write_value(value, next, f, out);
  } else {
    // Without a drag the stored position is stale, as the caller may change the value in the
    // meantime; dropping it makes the next drag start from the real value.
    ctx.memory().remove<float>(acc_key);
    if (resp.clicked_by_pointer && pointer) write_value(value, value_at(f, rect, pointer->y), f, out);
  }
  if (resp.drag_stopped) {
    ctx.memory().remove<float>(acc_key);
    out.drag_stopped = true;
  }
}

// --- fader painting --------------------------------------------------------------

void paint_strip_fader(const Painter& p, const Theme& theme, const Fader& f, Rect rect, float value, float meter,
                       Color32 colour, bool active) {
  const float m = rect.center().x - 6.0f;
  const Rect track{{m - 9.0f, rect.top() + 7.0f}, {m - 3.0f, rect.bottom() - 7.0f}};
  const Color32 track_colour = mix_colors(theme.background, theme.text, 0.1f);
  p.rect_filled(track, CornerRadius::same(3), track_colour);
  const float span = track.height();
  // The ticks show where the mark lies within the range: min 0, max 2 and mark 1 put them halfway
  // up.
  const float y_m = track.bottom() - std::clamp((f.mark - f.min) / f.range, 0.0f, 1.0f) * span;
  const Stroke tick{1.0f, fade_color(theme.text_muted, theme.dark ? 0.45f : 0.55f)};
  p.line_segment({track.left() - 6.0f, y_m}, {track.left() - 2.0f, y_m}, tick);
  p.line_segment({track.right() + 2.0f, y_m}, {track.right() + 6.0f, y_m}, tick);
  float t = std::clamp((value - f.min) / f.range, 0.0f, 1.0f);
  // std::clamp passes NaN through, so a NaN value is drawn as empty here instead of producing NaN
  // coordinates.
  if (std::isnan(t)) t = 0.0f;
  const float y_v = track.bottom() - t * span;
  // The fill ends 1 px above the track's bottom, so a tiny value would turn it upside down: at
  // span 100 and t 0.005 its top would lie only 0.5 px above the bottom.
  if (t > 0.01f) {
    p.rect_filled(Rect{{track.left() + 1.0f, y_v}, {track.right() - 1.0f, track.bottom() - 1.0f}}, CornerRadius::same(2),
                  active ? colour : fade_color(colour, 0.32f));
  }
  const Rect thumb = Rect::from_center_size({m, y_v}, {22, 12});
  const Color32 edge = active ? colour : theme.text_muted;
  p.rect(thumb, CornerRadius::same(4), theme.dark ? mix_colors(theme.raised, theme.hover, 0.55f) : theme.raised,
         {1.1f, edge}, StrokeKind::Inside);
  p.line_segment({thumb.left() + 4.5f, thumb.center().y}, {thumb.right() - 4.5f, thumb.center().y}, {1.5f, edge});

  // The meter is 5 px wide around c. At m + 15 it starts at m + 12.5, just clear of the thumb,
  // which ends at m + 11.
  const float c = std::min(rect.right() - 4.0f, m + 15.0f);
  p.rect_filled(Rect{{c - 2.5f, track.top()}, {c + 2.5f, track.bottom()}}, CornerRadius::same(2), track_colour);
  // Twelve segments have eleven gaps of 1.5 px, 16.5 in total: a span of 136.5 leaves 120, or 10
  // px for each segment.
  const float s = std::max((span - 16.5f) / 12.0f, 2.0f);
  const Color32 unlit = mix_colors(track_colour, theme.border, 0.35f);
  for (int i = 0; i < 12; ++i) {
    const float fi = static_cast<float>(i);
    // A segment lights once the meter reaches its middle: 0.5 lights the lowest six (5.5/12 =
    // 0.458), not the seventh (0.542). Only the top two, at 0.875 and 0.958, exceed 0.85 and use
    // the danger colour.
    const float threshold = (fi + 0.5f) / 12.0f;
    const bool lit = active && meter >= threshold;
    const Color32 on = threshold > 0.85f ? theme.danger : colour;
    p.rect_filled(Rect{{c - 1.7f, track.bottom() - (fi + 1.0f) * s - 1.5f * fi}, {c + 1.7f, track.bottom() - fi * s - 1.5f * fi}},
                  CornerRadius::same(1), lit ? on : unlit);
  }
}

// --- toggle row ----------------------------------------------------------------

bool strip_toggle_button(Region& region, const Theme& theme, Rect rect, std::string_view label, bool on,
                         Color32 on_colour, const std::optional<std::string>& tip, Id id) {
  // Interaction is registered before the visibility test, so clipping skips just the painting and
  // the cursor change, not the click result.
  const Response resp = region.interact(rect, id, Sense::clicks());
  if (region.is_visible() && rect.intersects(region.clip_rect())) {
    const Painter& p = region.painter();
    Color32 fill, text, outline;
    if (on) {
      fill = on_colour;
      // The lit fill can be any caller colour, so the label picks light or dark to stay readable
      // on it.
      text = strip_label_colour(on_colour);
      outline = on_colour;
    } else {
      fill = mix_colors(theme.background, theme.raised, theme.dark ? 0.65f : 0.85f);
      text = theme.text;
      outline = resp.hovered ? fade_color(on_colour, 0.65f) : theme.border;
    }
    p.rect(rect, CornerRadius::same(5), fill, {1.0f, outline}, StrokeKind::Inside);
    paint_text_at(p, Align2::center_center(), rect.center(), label, FontId::monospace(10.5f), text);
    if (resp.hovered && region.is_enabled()) region.ctx().set_cursor_icon(CursorIcon::PointingHand);
  }
  if (tip) show_hover_text(resp, *tip);
  return resp.clicked();
}

void strip_toggle_row(Region& region, const StripConfig& config, const Theme& theme, Rect row, Color32 colour,
                      StripResponse& out) {
  ChildSpec spec;
  spec.max_rect = row;
  // The buttons live in a child region so that a non-interactive strip can disable them while they
  // are still painted.
  spec.disabled = !config.interactive;
  Region r = region.make_child(spec);
  const Id base = Id::from_raw(config.id).with("strip-toggles");
  // The wide toggle takes the whole row and returns early, so solo and mute are ignored whenever
  // toggle_on is present, even if it holds false.
  if (config.toggle_on) {
    out.toggle_clicked = strip_toggle_button(r, theme, row, config.toggle_label, *config.toggle_on, colour,
                                             config.toggle_tip, base.with("toggle"));
    return;
  }
  const int n = (config.solo ? 1 : 0) + (config.mute ? 1 : 0);
  // Buttons share the width left after 4 px gaps: a 68 px row gives two of 32 px, or one of 68.
  // The lower bound of 1 on n avoids dividing by zero.
  const float w = std::max((row.width() - 4.0f * static_cast<float>(std::max(n - 1, 0))) / static_cast<float>(std::max(n, 1)), 18.0f);
  float x = row.left();
  if (config.solo) {
    out.solo_clicked = strip_toggle_button(r, theme, Rect::from_min_size({x, row.top()}, {w, row.height()}), "S",
                                           *config.solo, theme.warning, config.solo_tip, base.with("solo"));
    x += w + 4.0f;
  }
  if (config.mute) {
    out.mute_clicked = strip_toggle_button(r, theme, Rect::from_min_size({x, row.top()}, {w, row.height()}), "M",
                                           *config.mute, theme.danger, config.mute_tip, base.with("mute"));
  }
}

}  // namespace

Color32 strip_label_colour(Color32 c) noexcept {
  // Weights the raw 0..255 channels by perceived brightness: pure red gives about 54 and gets
  // white text, pure green about 182 and gets dark text.
  const float lum = 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b;
  return lum < 142.0f ? Color32::white() : Color32::hex(0x101218);
}

// --- strip -------------------------------------------------------------------------

StripResponse channel_strip(const StripConfig& config, Region& region) {
  StripResponse out;
  const Theme theme = current_theme(region);
  const StripMetrics sm = strip_metrics(config.compact);
  Fader f{config.min, config.max, 0.0f, config.mark};
  // Equal or reversed limits are opened by a sliver: min 1 and max 1 make max about 1.0001.
  // Written as a negation so that a NaN max is replaced too.
  if (!(f.max >= f.min + 0.0001f)) f.max = f.min + 0.0001f;
  f.range = f.max - f.min;
  // Muting only dims the strip and darkens its meter; the fader and buttons still respond, as they
  // depend on config.interactive alone.
  const bool active = config.interactive && !(config.mute && *config.mute);
  const Color32 colour = config.colour.value_or(theme.accent);
  float dummy = config.mark;
  float* value = config.value ? config.value : &dummy;

  // W and H are the inner size, without margins and a 1 px border on each side: width 84 with
  // margin 7 leaves 68. The minimums win over the request, so the allocated strip can be larger
  // than config asks for.
  const float W = std::max(config.width - 2.0f * sm.h_margin - 2.0f, 34.0f);
  const float H = std::max(config.height - 2.0f * sm.v_margin - 2.0f, 96.0f);
  auto [outer, frame_resp] =
      region.allocate_exact_size({W + 2.0f * sm.h_margin + 2.0f, H + 2.0f * sm.v_margin + 2.0f}, Sense::hover());
  const Painter& p = region.painter();
  const bool soloed = config.solo && *config.solo;
  p.rect(outer, CornerRadius::same(8), mix_colors(theme.background, theme.surface, theme.dark ? 0.45f : 0.72f),
         {1.0f, soloed ? theme.warning : theme.border}, StrokeKind::Inside);
  const Rect content{{outer.left() + sm.h_margin + 1.0f, outer.top() + sm.v_margin + 1.0f},
                     {outer.left() + sm.h_margin + 1.0f + W, outer.top() + sm.v_margin + 1.0f + H}};
  const float cx = content.center().x;
  float y = content.top();

  const float bar_w = std::max(W - 8.0f, 24.0f);
  p.rect_filled(Rect::from_min_size({cx - bar_w / 2.0f, y}, {bar_w, 3.0f}), CornerRadius::same(2),
                active ? colour : theme.border);
  y += 3.0f + sm.spacing + sm.after_bar;
  if (config.icon != ICON_NONE) {
    paint_icon(config.icon, p, Rect::from_min_size({cx - sm.icon / 2.0f, y}, {sm.icon, sm.icon}),
               active ? colour : theme.text_muted);
    y += sm.icon + sm.spacing;
  }
  const FontFamily body = region.style().text_style_font(TextStyle::Body).family;
  const Rect title = paint_text_at(p, {Align::Center, Align::Min}, {cx, y}, config.label, {sm.title, body},
                                   active ? theme.text : theme.text_muted);
  // Advance by the painted text's real bottom, so a taller title font takes its room from the
  // fader.
  y = title.bottom() + sm.spacing;
  // The percentage is relative to 1.0, not to the range: a value of 2 reads 200%. A non-finite
  // value reads 0%.
  const float pct = std::isfinite(*value) ? *value * 100.0f : 0.0f;
  const Rect readout = paint_text_at(p, {Align::Center, Align::Min}, {cx, y}, fmt::format("{:.0f}%", pct),
                                     FontId::monospace(10.0f), active ? theme.text_muted : theme.border);
  y = readout.bottom();

  const bool has_row = config.solo || config.mute || config.toggle_on;
  float remaining = std::max(content.bottom() - y, 0.0f);
  // Reserve the button row before sizing the fader. This can push remaining below zero, which the
  // clamp on the next line lifts to 20.
  if (has_row) remaining -= sm.row_gap + sm.row_height;
  const float fader_h = std::clamp(remaining, 20.0f, 210.0f);
  const float fader_w = std::max(W, 32.0f);  // the column is W wide
  const Rect fader = Rect::from_min_size({cx - fader_w / 2.0f, y}, {fader_w, fader_h});
  if (config.interactive) {
    const Response fr = region.interact(fader, region.id().with(config.id).with("fader"), Sense::click_and_drag());
    // Runs before the fader is painted, so the thumb already shows a value changed in this frame.
    fader_interact(region, config, f, fader, fr, out);
  }
  paint_strip_fader(p, theme, f, fader, *value, config.meter, colour, active);
  y = fader.bottom();
  if (has_row) {
    y += round_to_32nd(sm.row_gap);
    strip_toggle_row(region, config, theme, Rect::from_min_size({cx - W / 2.0f, y}, {W, sm.row_height}), colour, out);
  }
  return out;
}

// Paints back to front: shadow, body, recess, grips, highlight, outline, centre line. In the
// outline and the centre line, dragged outranks hovered. The thumb is 18 px wide, so its centre
// stays 9 px inside the track ends: a track from 100 to 200 allows 109 to 191.
void paint_fader_thumb(const Painter& p, const Theme& theme, Rect track, float thumb_x, float centre_y,
                       const Response& slider) {
  // A track narrower than the thumb cannot hold it: centre it instead.
  const float x = track.width() >= 18.0f ? std::clamp(thumb_x, track.left() + 9.0f, track.right() - 9.0f)
                                         : track.center().x;
  const Rect thumb = Rect::from_center_size({x, centre_y}, {18, 17});
  const bool hovered = slider.hovered;
  const bool dragged = slider.dragged;
  const Color32 base = theme.dark ? mix_colors(theme.raised, theme.hover, hovered || dragged ? 0.85f : 0.55f) : theme.raised;
  const Color32 outline = dragged ? theme.accent : hovered ? fade_color(theme.accent, 0.82f) : mix_colors(base, theme.border, 0.8f);
  const CornerRadius r3 = CornerRadius::same(3);
  paint_rect_shadow(p, thumb, r3,
                    theme.dark ? Shadow{{0, 1}, 4, 0, Color32::premultiplied(0, 0, 0, 64)}
                               : Shadow{{0, 1}, 3, 0, Color32::premultiplied(0, 0, 0, 13)});
  // Both gradient stops are base, so the body is flat.
  paint_gradient_rect(p, thumb, r3, base, base);
  p.rect_filled(Rect::from_center_size(thumb.center(), {7, 14}), CornerRadius::same(2),
                Color32::premultiplied(0, 0, 0, theme.dark ? 52 : 18));
  const Color32 grip = theme.dark ? Color32::premultiplied(26, 26, 26, 26) : Color32::premultiplied(0, 0, 0, 28);
  for (float gx : {x - 5.0f, x + 5.0f}) p.line_segment({gx, thumb.top() + 3.0f}, {gx, thumb.bottom() - 3.0f}, {1.0f, grip});
  const std::uint8_t hl = theme.dark ? 28 : 120;
  // Premultiplied channels equal to the alpha mean white at that opacity, so all four must change
  // together.
  paint_top_highlight(p, thumb, r3, Color32::premultiplied(hl, hl, hl, hl));
  p.rect_stroke(thumb, r3, {1.0f, outline}, StrokeKind::Inside);
  Color32 line;
  if (dragged) line = theme.accent;
  else if (hovered) line = theme.dark ? mix_colors(theme.accent, Color32::white(), 0.35f) : theme.accent;
  else line = theme.dark ? Color32::unmultiplied(0xF5, 0xF8, 0xFC, 235) : theme.text;
  p.line_segment({x, thumb.top() + 2.0f}, {x, thumb.bottom() - 2.0f}, {1.8f, line});
}

// Builds one mesh of 57 vertices: the centre at 0, the inner ring at 1..28 and the outer ring at
// 29..56. Opacity drops from 0.44 to 0.16 by 52% of the radius and then more gently to the rim,
// which looks softer than a straight fade.
void paint_radial_glow(const Painter& p, Vec2 centre, float radius, float intensity, Color32 colour) {
  // The negated tests also reject NaN.
  if (!(radius > 1.0f) || !(intensity > 0.002f)) return;
  intensity = std::min(intensity, 1.0f);
  constexpr int n = 28;
  MeshShape mesh;
  mesh.vertices.reserve(1 + 2 * n);
  mesh.indices.reserve(3 * 3 * n);
  mesh.vertices.push_back({centre, fade_color(colour, 0.44f * intensity)});
  const Color32 ring = fade_color(colour, 0.16f * intensity);
  for (int k = 0; k < n; ++k) {
    const float a = 2.0f * std::numbers::pi_v<float> * static_cast<float>(k) / n;
    mesh.vertices.push_back({centre + Vec2{std::cos(a), std::sin(a)} * (0.52f * radius), ring});
  }
  for (int k = 0; k < n; ++k) {
    const float a = 2.0f * std::numbers::pi_v<float> * static_cast<float>(k) / n;
    mesh.vertices.push_back({centre + Vec2{std::cos(a), std::sin(a)} * radius, Color32{}});
  }
  for (std::uint32_t k = 0; k < n; ++k) {
    // The last sector wraps to the first: k = 27 joins inner 28 to 1 and outer 56 to 29. Each
    // sector is one triangle at the centre and two in the outer band.
    const std::uint32_t next = (k + 1) % n;
    const std::uint32_t i0 = 1 + k, i1 = 1 + next, o0 = 1 + n + k, o1 = 1 + n + next;
    mesh.indices.insert(mesh.indices.end(), {0, i0, i1, i0, o0, o1, i0, o1, i1});
  }
  p.mesh(std::move(mesh));
}

void paint_edge_sheen(const Painter& p, Rect rect, Color32 colour, float intensity) {
  if (!(intensity > 0.002f)) return;
  const float w = rect.width();
  // The sheen is inset by 8% of the width, within 8..18 px: a width of 150 gives 12. The next test
  // then skips boxes 20 px wide or less.
  const float f = std::clamp(0.08f * w, 8.0f, 18.0f);
  if (!(2.0f * f + 4.0f < w)) return;
  const float yc = rect.top() + 1.0f;
  const float y0 = yc - 0.55f, y1 = yc + 0.55f;
  const float x0 = rect.left() + f, x1 = rect.right() - f, xm = (x0 + x1) / 2.0f;
  const Color32 mid = fade_color(colour, std::min(intensity, 1.0f));
  MeshShape mesh;
  // Vertices come in top and bottom pairs at the left, middle and right; only the middle pair has
  // the colour, so the line fades towards both ends.
  mesh.vertices = {{{x0, y0}, {}}, {{x0, y1}, {}}, {{xm, y0}, mid}, {{xm, y1}, mid}, {{x1, y0}, {}}, {{x1, y1}, {}}};
  mesh.indices = {0, 1, 3, 0, 3, 2, 2, 3, 5, 2, 5, 4};
  p.mesh(std::move(mesh));
}

std::optional<Vec2> strip_pointer_latest_pos(const Context& ctx) { return pointer_latest_pos(ctx); }

// Arms on a press inside the widget and reports once, on release. The caller must pass the same
// state object every frame, since the press position is remembered there.
std::optional<std::pair<Vec2, Vec2>> track_press_drag(Region& region, const Response& response, PressDragState& state) {
  Context& ctx = region.ctx();
  // A repeated pass of the frame sees the same events: leave them to the first.
  if (ctx.pass_nr() > 0) return std::nullopt;
  const InputState& in = ctx.input();
  if (in.key_pressed(Key::Escape) || !in.window_focused() || !response.enabled) {
    state.armed = 0;
    return std::nullopt;
  }
  const bool released = in.button_released(PointerButton::Primary);
  if (auto p = in.press_pos_this_pass(PointerButton::Primary)) {
    // When press and release arrive in the same pass, the button may no longer count as held on
    // the widget, so the layer under the press decides instead.
    const bool own = response.is_pointer_button_down_on || (released && ctx.layer_at(*p) == response.layer);
    state.armed = response.rect.contains(*p) && own ? 1 : 0;
    state.press = *p;
  }
  // A release followed by a new press in the same pass leaves the button down and does not end the
  // gesture here.
  if (released && !in.button_down(PointerButton::Primary)) {
    const bool armed = state.armed != 0;
    state.armed = 0;
    const std::optional<Vec2> q = in.last_release_pos(PointerButton::Primary);
    // Travel within the click distance remains a click, and a release already reported as
    // drag_stopped is not reported a second time.
    if (armed && q && !response.drag_stopped && (*q - state.press).length() > click_distance(ctx)) {
      return std::pair{state.press, *q};
    }
    return std::nullopt;
  }
  bool any_down = false;
  for (int b = 0; b < pointer_button_count; ++b) any_down |= in.button_down(static_cast<PointerButton>(b));
  // With no button held, an armed state can only be left over from a release that was not seen, so
  // it is dropped.
  if (!any_down) state.armed = 0;
  return std::nullopt;
}

}  // namespace tessel
