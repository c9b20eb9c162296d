/*
 * Draws the timeline and turns the wheel into zoom and scroll. show_timeline_canvas runs once per
 * pass: it reserves the space, builds a layout from the document, reads the wheel, hands the
 * pointer to timeline_interact, paints and finally shows the context menu. The document is
 * read-only here; changes leave as entries in the actions vector. One layout serves input and
 * painting within a pass, so both work with the same zoom and scroll. paint_timeline stacks the
 * lanes back to front.
 */
#include "app/views/timeline/timeline_canvas.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "app/state/text_catalog.hpp"
#include "app/views/timeline/note_context_menu.hpp"
#include "app/views/timeline/note_lanes.hpp"
#include "app/views/timeline/timeline_interaction.hpp"
#include "app/views/workbench/view_colors.hpp"
#include "core/base/numeric.hpp"
#include "engine/domain/chord_naming.hpp"
#include "kit/tessel/theme/theme.hpp"

namespace mln::app {

namespace {

using tessel::Color32;
using tessel::FontId;
using tessel::Rect;
using tessel::Stroke;
using tessel::Vec2;

Color32 pick(bool dark, std::uint32_t d, std::uint32_t l) noexcept { return Color32::hex(dark ? d : l); }
// White on a dark theme, black on a light one, with a separate opacity for each; the colours are
// premultiplied, so white at alpha 26 has 26 in all channels.
Color32 ink(bool dark, std::uint8_t dark_alpha, std::uint8_t light_alpha) noexcept {
  return dark ? Color32::premultiplied(dark_alpha, dark_alpha, dark_alpha, dark_alpha)
              : Color32::premultiplied(0, 0, 0, light_alpha);
}

// Points per wheel line: the kit hands lines through unscaled.
constexpr float kWheelLineHeight = 40.0f;

void paint_lane_labels(const tessel::Painter& p, const TimelineLayout& l, const tessel::Theme& theme) {
  const float cx = (l.gutter.min.x + l.gutter.max.x) * 0.5f;
  const auto label = [&](const Rect& lane, std::string_view text, float size) {
    p.text({cx, lane.center().y}, tessel::Align2::center_center(), text, FontId::proportional(size), theme.text_muted);
  };
  label(l.bar_lane, "BAR", 9.5f);
  label(l.wave_lane, "WAVE", 9.5f);
  label(l.chord_lane, "CHORD", 9.0f);
  label(l.nav_lane, "NAV", 8.5f);
}

void paint_string_badges(const tessel::Painter& p, const TimelineLayout& l, domain::Tuning tuning,
                         const tessel::Theme& theme) {
  const float cx = (l.gutter.min.x + l.gutter.max.x) * 0.5f;
  const float r = l.row_height();
  // A badge leaves 2 px of its row free, within 11 to 20 px: a row of 14 px gives 12, which also
  // selects the smaller lettering below.
  const float h = std::clamp(r - 2.0f, 11.0f, 20.0f);
  for (std::uint32_t i = 0; i < l.string_count; ++i) {
    const Color32 lane = string_lane_colors(i, theme.dark);
    const Rect box = Rect::from_center_size({cx, l.row_center(i)}, {26.0f, h});
    p.rect(box, tessel::CornerRadius::same(4), lane.gamma_multiply(theme.dark ? 0.22f : 0.16f),
           Stroke{1.0f, lane.gamma_multiply(0.75f)}, tessel::StrokeKind::Inside);
    p.text(box.center(), tessel::Align2::center_center(), string_badge_name(tuning, i),
           FontId::proportional(h < 15.0f ? 9.5f : 11.5f), theme.dark ? lane : theme.text);
  }
}

void paint_grid(const tessel::Painter& painter, const TimelineLayout& l, const domain::SessionDocument& doc,
                const tessel::Theme& theme) {
  const tessel::Painter p = painter.with_clip_rect(l.content);
  const bool dark = theme.dark;
  const float top = l.bar_lane.min.y;
  const float bottom = l.strings_area.max.y;
  const bar_grid::BarGrid beats = domain::document_bar_grid(doc);
  const double bar_ms = bar_grid::kBeatsPerBar * beats.period_ms();
  // A mean bar width taken from the beat period, used just to decide on timecodes; the lines
  // themselves come from timeline_grid_lines.
  const double bar_px = bar_ms / static_cast<double>(l.span_ms) * l.content.width();
  for (const GridLine& g : timeline_grid_lines(l, doc)) {
    if (g.kind == GridLineKind::Bar) {
      p.line_segment({g.x, top}, {g.x, bottom}, Stroke{1.0f, ink(dark, 26, 28)});
      p.text({g.x + 4.0f, l.bar_lane.center().y}, tessel::Align2::left_center(), fmt::format("{}", g.bar + 1),
             FontId::proportional(10.0f), theme.text);
      // The timecode starts 22 px right of the line, after the bar number, and needs wide bars as
      // well as 58 px before the content's right edge.
      if (bar_px > 48.0 && g.x + 58.0f < l.content.max.x) {
        // GridLine counts bars from 0, so the call gets the same number that the label shows.
        const auto start = round_saturating<std::uint64_t>(beats.bar_start_ms(g.bar + 1));
        p.text({g.x + 22.0f, l.bar_lane.center().y}, tessel::Align2::left_center(), format_timecode(start),
               FontId::proportional(9.0f), theme.text_muted);
      }
    } else if (g.kind == GridLineKind::Beat) {
      // Beats begin as a 6 px tick at the foot of the bar lane and run down through the strings.
      p.line_segment({g.x, l.bar_lane.max.y - 6.0f}, {g.x, bottom}, Stroke{0.85f, ink(dark, 13, 15)});
    } else {
      // A subdivision is drawn in two pieces, a short tick in the bar lane and a faint line over
      // the strings, which leaves the lanes between them free of it.
      p.line_segment({g.x, l.bar_lane.max.y - 3.5f}, {g.x, l.bar_lane.max.y}, Stroke{0.8f, ink(dark, 22, 22)});
      p.line_segment({g.x, l.strings_area.min.y}, {g.x, bottom}, Stroke{0.65f, ink(dark, 6, 8)});
    }
  }
}

void paint_waveform(const tessel::Painter& painter, const TimelineLayout& l, const domain::SessionDocument& doc,
                    const tessel::Theme& theme) {
  const Rect lane = l.wave_lane;
  const float width = lane.width();
  if (width <= 6.0f) return;
  // The full waveform is the fallback. The first level with at least one column per pixel of the
  // lane replaces it: a lane 800 px wide accepts 1000 columns but not 500.
  const std::vector<waveform::WaveformColumn>* columns = &doc.waveform;
  for (const auto& level : doc.waveform_levels) {
    if (static_cast<double>(level.size()) >= std::floor(width)) {
      columns = &level;
      break;
    }
  }
  // Has to come before the loop, where count - 1 would wrap around for an empty waveform.
  if (columns->empty()) return;
  const tessel::Painter p = painter.with_clip_rect(lane);
  // About one stroke per 2.5 px: a lane of 100 px gets 40. Rounding the number down and dividing
  // the width by it spreads the strokes evenly over the whole lane.
  const auto n = std::max<std::size_t>(static_cast<std::size_t>(std::floor(width / 2.5f)), 1);
  const float pitch = width / static_cast<float>(n);
  const float half = std::max(lane.height() / 2.0f - 4.0f, 4.0f);
  const float mid = lane.center().y;
  const Color32 peak_colour = theme.dark ? lerp_color(theme.accent, Color32::white(), 0.12f).gamma_multiply(0.55f)
                                         : theme.accent.gamma_multiply(0.45f);
  const Color32 body_colour = theme.dark ? theme.accent : theme.accent_text;
  const std::size_t count = columns->size();
  // The columns cover the whole song, not the view. With 2000 columns over 100000 ms, the instant
  // 30000 falls on column 600.
  const double per_ms = static_cast<double>(count) / static_cast<double>(l.total_ms);
  for (std::size_t j = 0; j < n; ++j) {
    const float x = lane.min.x + (static_cast<float>(j) + 0.5f) * pitch;
    // The stroke stands for the time from 1.25 px left to 1.25 px right of its centre, whatever
    // the zoom.
    const auto first = static_cast<std::size_t>(std::floor(static_cast<double>(time_at_x(l, x - 1.25f)) * per_ms));
    const auto last = static_cast<std::size_t>(std::ceil(static_cast<double>(time_at_x(l, x + 1.25f)) * per_ms));
    const std::size_t from = std::min(first, count - 1);
    // At least one column is read even when zoomed in so far that both ends fall on the same one.
    // As from is at most count - 1, the clamp's lower bound cannot pass its upper one.
    const std::size_t to = std::clamp(last, from + 1, count);
    float peak = 0.0f;
    float rms = 0.0f;
    for (std::size_t k = from; k < to; ++k) {
      // Maxima rather than means, so that a short attack does not vanish when many columns share a
      // stroke.
      peak = std::max(peak, (*columns)[k].peak);
      rms = std::max(rms, (*columns)[k].rms);
    }
    // The minimum heights leave a thin line where the audio is silent.
    const float hp = std::max(peak * half, 1.2f);
    const float hr = std::max(rms * half, 1.0f);
    p.line_segment({x, mid - hp}, {x, mid + hp}, Stroke{1.5f, peak_colour});
    // Painted second, so the stronger body colour lies over the peak.
    p.line_segment({x, mid - hr}, {x, mid + hr}, Stroke{1.5f, body_colour});
  }
}

void paint_loop(const tessel::Painter& p, const TimelineLayout& l, const domain::LoopRegion& loop,
                const tessel::Theme& theme) {
  const Color32 loop_colour = Color32::hex(0xF5A623);
  const float xa = l.x_of(loop.start_ms);
  const float xb = l.x_of(loop.end_ms);
  const float top = l.bar_lane.min.y;
  p.rect_filled(Rect{{xa, top}, {xb, l.strings_area.max.y}}, {}, loop_colour.gamma_multiply(loop.enabled ? 0.16f : 0.06f));
  const Color32 strip = loop.enabled ? loop_colour : Color32::premultiplied(110, 75, 16, 115);
  p.rect_filled(Rect{{xa, top}, {xb, top + 3.0f}}, {}, strip);
  const auto handle = [&](float x, std::string_view letter) {
    // The box reaches 7 px to either side of x, so beyond 8 px outside the content nothing of it
    // could show there.
    if (x < l.content.min.x - 8.0f || x > l.content.max.x + 8.0f) return;
    p.line_segment({x, top}, {x, l.wave_lane.max.y}, Stroke{1.5f, strip});
    const Rect box = Rect::from_center_size({x, top + 9.0f}, {14.0f, 14.0f});
    p.rect_filled(box, tessel::CornerRadius::same(3),
                  loop.enabled ? loop_colour : lerp_color(theme.surface, loop_colour, 0.4f));
    p.text(box.center(), tessel::Align2::center_center(), letter, FontId::proportional(9.0f), Color32::hex(0x101218));
  };
  handle(xa, "A");
  handle(xb, "B");
  // The close box exists only when loop_close_box returns one; asking that function rather than
  // working out the place here keeps the rule in a single spot.
  if (const auto close = loop_close_box(l, loop)) {
    p.rect(*close, tessel::CornerRadius::same(3), pick(theme.dark, 0x2A1E1A, 0xF5E0D6),
           Stroke{1.0f, Color32::premultiplied(208, 141, 30, 217)}, tessel::StrokeKind::Inside);
    p.text(close->center(), tessel::Align2::center_center(), "\u00D7", FontId::proportional(9.5f),
           pick(theme.dark, 0xF5A623, 0xA04A0A));
  }
}

void paint_chords(const tessel::Painter& painter, const TimelineLayout& l, const domain::SessionDocument& doc,
                  const tessel::Theme& theme) {
  const Rect lane = l.chord_lane;
  const tessel::Painter p = painter.with_clip_rect(lane);
  const auto key = domain::effective_key(doc.chord_regions, doc.key_signature);
  const auto labels = domain::chord_lane_labels(doc.chord_regions, l.total_ms, key, doc.show_degrees, doc.pitch_shift,
                                                doc.transport_status.position_ms);
  const std::uint64_t view_end = std::min(l.total_ms, l.view_start_ms + l.span_ms);
  // The right end of the last label drawn, as an estimate. Starting 10 px left of the lane lets
  // the first label pass the test below.
  float reserved_end = lane.min.x - 10.0f;
  for (std::size_t k = 0; k < labels.size(); ++k) {
    const auto& item = labels[k];
    if (item.end_ms < l.view_start_ms || item.start_ms > view_end) continue;
    const float x0 = std::max(l.x_of(item.start_ms), lane.min.x);
    const float x1 = std::min(l.x_of(item.end_ms), lane.max.x);
    // Both ends were cut to the lane, so this drops slivers at the edges as well as chords too
    // short for the zoom.
    if (x1 - x0 < 1.5f) continue;
    const float e = x1 - x0 >= 8.0f ? 1.5f : 0.5f;
    // The inset separates neighbouring blocks. A chord 2 px wide is inset by 0.5 px on the left,
    // and the max keeps the block 1.5 px wide where an inset on the right would leave 1.
    const Rect block{{x0 + e, lane.min.y + 3.0f}, {std::max(x1 - e, x0 + e + 1.5f), lane.max.y - 3.0f}};
    const float bw = block.width();
    // The shade alternates by position in the full label list, counting the skipped ones, so a
    // chord keeps its shade while the view scrolls.
    const Color32 fill = item.active ? theme.accent.gamma_multiply(theme.dark ? 0.32f : 0.22f)
                         : k % 2 == 0 ? pick(theme.dark, 0x181E2A, 0xE1E8F2)
                                      : pick(theme.dark, 0x1E2636, 0xD6E0EE);
    const Stroke outline = bw >= 5.0f || item.active ? Stroke{1.0f, item.active ? theme.accent : theme.border} : Stroke{};
    p.rect(block, tessel::CornerRadius::same(bw >= 8.0f ? 5 : 2), fill, outline, tessel::StrokeKind::Inside);
    // Too narrow for text; the active chord is the exception and keeps its label.
    if (bw < 20.0f && !item.active) continue;
    const float size = bw < 34.0f ? 9.5f : 11.0f;
    const float x = block.min.x + (bw < 26.0f ? 3.0f : 6.0f);
    // A label that would touch the one before is dropped. The active chord gets no exception here.
    if (x < reserved_end + 4.0f) continue;
    // An active block under 20 px lets its label run on into the lane; other labels are cut at the
    // block's edge.
    const tessel::Painter clipped = painter.with_clip_rect(item.active && bw < 20.0f ? lane : block.intersect(lane));
    clipped.text({x, lane.center().y}, tessel::Align2::left_center(), item.label, FontId::proportional(size),
                 item.active ? (theme.dark ? Color32::white() : theme.accent_text) : theme.text);
    // Estimated from the label's length in bytes, not measured: four characters at size 11 reserve
    // about 27 px, and a short label reserves 20.
    reserved_end = x + std::max(static_cast<float>(item.label.size()) * size * 0.62f, 20.0f);
  }
}

void paint_navigator(const tessel::Painter& p, const TimelineLayout& l, const domain::SessionDocument& doc,
                     bool dragging, const tessel::Theme& theme) {
  const bool dark = theme.dark;
  p.rect_filled(l.nav_lane, {}, pick(dark, 0x10141D, 0xE4EAF4));
  const Rect inner = l.nav_inner();
  // The navigator shows the whole song at any zoom, so it reads the full waveform rather than one
  // of the levels.
  const std::size_t count = doc.waveform.size();
  if (count > 0 && inner.width() > 24.0f) {
    // One stroke per 4 px, at most 240 however wide the lane is.
    const auto n = static_cast<std::size_t>(std::clamp(std::floor(inner.width() / 4.0f), 1.0f, 240.0f));
    const float half_base = std::max(inner.height() * 0.42f, 1.5f);
    const Color32 c = theme.text_muted.gamma_multiply(dark ? 0.30f : 0.35f);
    for (std::size_t j = 0; j < n; ++j) {
      const float x = inner.min.x + (static_cast<float>(j) + 0.5f) * inner.width() / static_cast<float>(n);
      // Takes a single column per stroke, not the maximum over a stretch: with 1000 columns and
      // 100 strokes, stroke 50 reads column 500. As j stays below n, the index stays below count.
      const float half = std::max(doc.waveform[j * count / n].peak * half_base, 1.0f);
      p.line_segment({x, inner.center().y - half}, {x, inner.center().y + half}, Stroke{1.5f, c});
    }
  }
  if (doc.loop_region && doc.loop_region->enabled) {
    const float xa = l.nav_x_of(doc.loop_region->start_ms);
    // Keeps a short loop in a long song at least 2 px wide.
    const float xb = std::max(l.nav_x_of(doc.loop_region->end_ms), xa + 2.0f);
    p.rect_filled(Rect{{xa, inner.min.y}, {xb, inner.max.y}}, tessel::CornerRadius::same(2),
                  Color32::premultiplied(78, 53, 11, 82));
  }
  const Rect box = nav_viewport_rect(l);
  // When the whole song is in view there is nothing to scroll, and the box takes the border's
  // colour instead of the accent unless it is being dragged.
  const bool partial = l.span_ms < l.total_ms;
  const Color32 fill = dragging  ? theme.accent.gamma_multiply(0.55f)
                       : partial ? theme.accent.gamma_multiply(dark ? 0.34f : 0.28f)
                                 : theme.border.gamma_multiply(0.45f);
  const Color32 outline = !partial && !dragging ? theme.border : theme.accent;
  p.rect(box, tessel::CornerRadius::same(4), fill, Stroke{1.0f, outline}, tessel::StrokeKind::Inside);
  if (box.width() >= 28.0f) {
    const Color32 grip = dark ? Color32::premultiplied(120, 120, 120, 120) : theme.accent_text;
    for (float dx : {-3.0f, 0.0f, 3.0f})
      p.line_segment({box.center().x + dx, box.min.y + 2.5f}, {box.center().x + dx, box.max.y - 2.5f}, Stroke{1.0f, grip});
  }
  // A position past the song's end keeps the marker at the right edge.
  const double share = std::min(static_cast<double>(doc.transport_status.position_ms) / static_cast<double>(l.total_ms), 1.0);
  const float x = inner.min.x + inner.width() * static_cast<float>(share);
  p.line_segment({x, l.nav_lane.min.y + 1.0f}, {x, l.nav_lane.max.y - 1.0f}, Stroke{1.5f, theme.text});
}

// Horizontal rules lie at the foot of the bar, wave, chord and string lanes and span the gutter
// too.
void paint_separators(const tessel::Painter& p, const TimelineLayout& l, const tessel::Theme& theme) {
  const Stroke s{1.0f, theme.border.gamma_multiply(theme.dark ? 0.72f : 0.85f)};
  for (float y : {l.bar_lane.max.y, l.wave_lane.max.y, l.chord_lane.max.y, l.strings_area.max.y})
    p.line_segment({l.full.min.x, y}, {l.full.max.x, y}, s);
  p.line_segment({l.gutter.max.x, l.full.min.y}, {l.gutter.max.x, l.full.max.y}, s);
}

}  // namespace

// The index counts from the G string downward, so a fifth string is appended at the end. An index
// past the tuning's strings gives a question mark.
std::string_view string_badge_name(domain::Tuning tuning, std::uint64_t string) noexcept {
  static constexpr std::array<std::string_view, 4> standard{"G", "D", "A", "E"};
  static constexpr std::array<std::string_view, 4> drop_d{"G", "D", "A", "D"};
  static constexpr std::array<std::string_view, 5> five{"G", "D", "A", "E", "B"};
  // Without a default case a compiler can warn when a tuning is added. The return after the switch
  // serves a value that matches none of the enumerators.
  switch (tuning) {
    case domain::Tuning::Standard: return string < standard.size() ? standard[string] : "?";
    case domain::Tuning::DropD: return string < drop_d.size() ? drop_d[string] : "?";
    case domain::Tuning::FiveString: return string < five.size() ? five[string] : "?";
  }
  return "?";
}

// The axis takes its edges and time window from the layout, so the lines stand where the rest of
// the canvas puts the same instants.
std::vector<GridLine> timeline_grid_lines(const TimelineLayout& l, const domain::SessionDocument& doc) {
  const TimeAxis axis{l.content.min.x, l.content.max.x, l.view_start_ms, l.span_ms, l.total_ms};
  return time_grid_lines(axis, domain::document_bar_grid(doc), doc.quantize_grid).lines;
}

void paint_playhead(const tessel::Painter& painter, const TimelineLayout& l, const domain::SessionDocument& doc,
                    const tessel::Theme& theme) {
  const float x = l.x_of(doc.transport_status.position_ms);
  // The margin of 2 px lets part of the wide line show when the playhead is right at an edge.
  if (x < l.content.min.x - 2.0f || x > l.content.max.x + 2.0f) return;
  const tessel::Painter p = painter.with_clip_rect(l.content);
  const float top = l.bar_lane.min.y;
  const float bottom = l.strings_area.max.y;
  p.line_segment({x, top}, {x, bottom}, Stroke{4.0f, theme.accent.gamma_multiply(0.22f)});
  p.line_segment({x, top}, {x, bottom}, Stroke{1.6f, theme.text});
  p.path({{x, top + 11.0f}, {x - 5.5f, top + 2.0f}, {x + 5.5f, top + 2.0f}}, true, theme.accent, {});
}

ZoomScroll timeline_zoom_scroll_input(const tessel::Region& ui, float line_height, const tessel::Response& response) {
  const tessel::InputState& input = ui.ctx().input();
  ZoomScrollInput record;
  for (int b = 0; b < tessel::pointer_button_count; ++b) {
    const auto button = static_cast<tessel::PointerButton>(b);
    // A release counts as busy as well, so the frame that ends a drag is still reported as part of
    // it.
    if (input.button_down(button) || input.button_released(button)) record.pointer_busy = true;
  }
  for (const tessel::Event& event : input.events()) {
    if (const auto* wheel = std::get_if<tessel::WheelEvent>(&event))
      record.events.push_back(WheelEvent{wheel->delta, wheel->unit, true, wheel->modifiers.command(), wheel->modifiers.shift});
  }
  return timeline_zoom_scroll(record, line_height, response.rect.height());
}

ZoomScroll canvas_wheel_input(const tessel::Region& ui, const tessel::Response& response, bool first_pass) {
  // The wheel is read on the first pass alone, so that one turn is not applied twice when a frame
  // takes several passes.
  if (!first_pass || !response.hovered) return std::monostate{};
  return timeline_zoom_scroll_input(ui, kWheelLineHeight, response);
}

void show_timeline_canvas(tessel::Region& ui, const FrameView& view, ShellUiState& ui_state,
                          std::vector<AppAction>& actions, float height) {
  // Without a document no space is reserved and no input is read.
  if (view.document == nullptr) return;
  const domain::SessionDocument& doc = *view.document;
  // The canvas asks for at least 320 by 108 px even if less is available.
  const auto [rect, response] =
      ui.allocate_exact_size({std::max(ui.available_width(), 320.0f), std::max(height, 108.0f)},
                             ui.make_id("timeline"), tessel::Sense::click_and_drag());
  const TimelineLayout layout = build_timeline_layout(rect, doc);
  const tessel::Theme theme = tessel::current_theme(ui);

  const ZoomScroll input = canvas_wheel_input(ui, response, view.first_pass);
  if (const auto* zoom = std::get_if<ZoomBy>(&input)) {
    const auto pos = ui.ctx().input().latest_pos();
    // The zoom is anchored at the pointer; the middle of the content stands in when no position is
    // known.
    const float anchor = response.hovered && pos ? pos->x : layout.content.center().x;
    apply_timeline_zoom(layout, doc.zoom, zoom->factor, anchor, actions);
  } else if (const auto* scroll = std::get_if<ScrollBy>(&input)) {
    apply_timeline_scroll(layout, doc.scroll_ms, scroll->amount, actions);
  }
  // Runs even when the canvas is clipped away, unlike the painting below. Both still use the
  // layout built above, so a zoom or scroll requested in this pass shows once its action has been
  // applied.
  timeline_interact(ui, response, layout, view, ui_state, actions);
  if (ui.is_visible() && ui.clip_rect().intersects(rect)) paint_timeline(ui, layout, view, ui_state, theme);
  // Kept outside the visibility test, so the menu does not depend on whether the canvas was
  // painted.
  show_note_context_menu(ui.ctx(), view, ui_state, actions);
}

// Dereferences view.document without a test; show_timeline_canvas has returned by then if it is
// null. The grid goes beneath waveform, chords and notes, while the playhead follows the drag
// preview and so stays visible during a drag.
void paint_timeline(tessel::Region& ui, const TimelineLayout& layout, const FrameView& view,
                    const ShellUiState& ui_state, const tessel::Theme& theme) {
  const domain::SessionDocument& doc = *view.document;
  const tessel::Painter& p = ui.painter();
  p.rect_filled(layout.full, {}, pick(theme.dark, 0x0D1017, 0xF1F5FA));
  p.rect_filled(layout.gutter, {}, pick(theme.dark, 0x12161F, 0xE9EFF7));
  paint_lane_labels(p, layout, theme);
  paint_string_badges(p, layout, doc.tuning, theme);
  paint_grid(p, layout, doc, theme);
  const tessel::Painter wave = p.with_clip_rect(layout.wave_lane);
  wave.line_segment({layout.wave_lane.min.x, layout.wave_lane.center().y},
                    {layout.wave_lane.max.x, layout.wave_lane.center().y}, Stroke{1.0f, theme.border.gamma_multiply(0.35f)});
  // The prompt needs both to be missing: notes without audio already count as content.
  if (!doc.audio_metadata && doc.notes.empty())
    wave.text(layout.wave_lane.center(), tessel::Align2::center_center(), app_text(ui.ctx(), "timeline.empty_prompt"),
              FontId::proportional(11.5f), theme.text_muted);
  paint_waveform(p, layout, doc, theme);
  if (doc.loop_region) paint_loop(p, layout, *doc.loop_region, theme);
  paint_chords(p, layout, doc, theme);
  paint_note_lanes(p, layout, view, ui_state, theme);
  paint_drag_preview(p, layout, view, ui_state, theme);
  paint_playhead(p, layout, doc, theme);
  paint_navigator(p, layout, doc, std::holds_alternative<timeline_drag::DragNavigator>(ui_state.timeline_drag), theme);
  // Last, so that no lane's fill covers the borders.
  paint_separators(p, layout, theme);
}

}  // namespace mln::app
