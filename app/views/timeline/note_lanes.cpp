/*
 * Places notes on string rows, finds the note under a point, snaps times to the grid, and paints
 * the lanes and gesture previews. Painting and hit testing both take their rectangles from
 * note_rect and skip notes through note_in_view, so a click lands on what was drawn. Notes are
 * painted in document order and searched in reverse, which gives the topmost one the click. The
 * previews read the gesture held in the UI state and leave the document alone. The row arithmetic
 * needs a layout with at least one string.
 */
#include "app/views/timeline/note_lanes.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "app/views/workbench/view_colors.hpp"
#include "core/base/numeric.hpp"
#include "engine/domain/note_ops.hpp"
#include "engine/domain/tuning.hpp"

namespace mln::app {

namespace {

using tessel::Color32;
using tessel::CornerRadius;
using tessel::FontId;
using tessel::Rect;
using tessel::Stroke;
using tessel::Vec2;

// Takes the gap on each axis, which is 0 when the point lies within that side's range. For a
// rectangle spanning x 10 to 30 and a point at x = 33 level with it, the gaps are 3 and 0, giving
// 9. The root is left out because the results are only compared with each other.
float squared_distance(Rect r, Vec2 p) noexcept {
  const float dx = std::max({r.min.x - p.x, 0.0f, p.x - r.max.x});
  const float dy = std::max({r.min.y - p.y, 0.0f, p.y - r.max.y});
  return dx * dx + dy * dy;
}

// Empty for a normal note and for a ghost, which paint_note marks with a cross in the fret pill
// instead.
std::string_view technique_letter(domain::Technique t) noexcept {
  switch (t) {
    case domain::Technique::HammerOn: return "H";
    case domain::Technique::PullOff: return "P";
    case domain::Technique::Slide: return "/";
    case domain::Technique::Slap: return "S";
    case domain::Technique::Normal:
    case domain::Technique::Ghost: break;
  }
  return {};
}

// Dark ink on light bodies, light ink on dark ones.
Color32 label_colour(Color32 body) noexcept {
  // The weights add up to 1, so luma runs from 0 to 255. A body of (200, 180, 60) gives about 172
  // and gets the dark ink.
  const double luma = 0.299 * body.r + 0.587 * body.g + 0.114 * body.b;
  return Color32::hex(luma > 142.0 ? 0x0C1018 : 0xF8FAFF);
}

// Adds a signed delta and keeps the result within [0, hi] without wrapping. The negative branch
// adds 1 before negating, since the lowest int64 has no positive counterpart: -130 becomes 129 + 1
// = 130, and a base of 100 then stops at 0. The other branch tests `base > hi` first so that `hi -
// base` can't wrap: 900 + 200 with hi 1000 gives 1000.
std::uint64_t clamp_add(std::uint64_t base, std::int64_t delta, std::uint64_t hi) noexcept {
  if (delta < 0) {
    const auto back = static_cast<std::uint64_t>(-(delta + 1)) + 1;
    return base > back ? std::min(base - back, hi) : 0;
  }
  const auto fwd = static_cast<std::uint64_t>(delta);
  return base > hi || fwd > hi - base ? hi : base + fwd;
}

void paint_note(const tessel::Painter& p, const TimelineLayout& l, const domain::Note& note, bool selected,
                bool playing, bool hovered, const tessel::Theme& theme) {
  const bool dark = theme.dark;
  const bool ghost = note.technique == domain::Technique::Ghost;
  const Color32 c = velocity_color(note.velocity, ghost, dark);
  const Rect r = note_rect(l, note);
  // A playing note is blended towards white, a selected one keeps its full colour, and the rest
  // are dimmed.
  const Color32 body = selected || playing ? (playing ? lerp_color(c, Color32::white(), dark ? 0.30f : 0.16f) : c)
                        : c.gamma_multiply(ghost ? (dark ? 0.72f : 0.80f) : (dark ? 0.90f : 0.94f));
  // The halo goes down before the body, so just its 2 px rim shows around the note.
  if (selected || playing) p.rect_filled(r.expand(2.0f), CornerRadius::same(6), c.gamma_multiply(0.24f));
  const Stroke outline = selected  ? Stroke{1.8f, dark ? Color32::white() : Color32::hex(0x0F172A)}
                         : hovered ? Stroke{1.0f, theme.text}
                                   : Stroke{1.0f, c.gamma_multiply(0.60f)};
  // Body and outline in one shape: thousands of notes may be in view.
  p.rect(r, CornerRadius::same(5), body, outline, tessel::StrokeKind::Inside);

  // Two-digit frets get a wider pill, but never one that spills out of the note: at the minimum
  // width of 22 px, both kinds come to 18.
  const float pill_w = std::min(r.width() - 4.0f, note.fret < 10 ? 18.0f : 22.0f);
  const Rect pill{{r.min.x + 2.0f, r.min.y + 2.0f}, {r.min.x + 2.0f + pill_w, r.max.y - 2.0f}};
  p.rect_filled(pill, CornerRadius::same(4), Color32::hex(dark ? 0x0E121A : 0xFAFCFF));
  p.text(pill.center(), tessel::Align2::center_center(), ghost ? std::string("\u00D7") : fmt::format("{}", note.fret),
         FontId::proportional(11.0f), dark ? Color32::white() : Color32::hex(0x0F172A));

  const Color32 ink = label_colour(body);
  const std::string_view letter = technique_letter(note.technique);
  // The space right of the pill decides the label. With fret 7, a 60 px note leaves 36 and shows
  // the pitch name, a 40 px note leaves 16 and shows just a technique letter if it has one, and a
  // 22 px note shows neither.
  const float room = r.max.x - pill.max.x - 4.0f;
  if (room >= 26.0f) {
    const std::string name = domain::midi_note_name(note.pitch);
    p.text({pill.max.x + 5.0f, r.center().y}, tessel::Align2::left_center(),
           letter.empty() ? name : fmt::format("{} {}", letter, name), FontId::proportional(9.5f), ink);
  } else if (room >= 11.0f && !letter.empty()) {
    p.text({pill.max.x + 4.0f, r.center().y}, tessel::Align2::left_center(), letter, FontId::proportional(9.5f), ink);
  }
  // The grip uses the same width limit as hit_test_note, so it appears just on notes whose edge
  // can be grabbed.
  if ((selected || hovered) && r.width() >= kMinResizableWidth) {
    const float x = r.max.x - 4.5f;
    // Premultiplied colour needs the channels scaled by the opacity too: 0.65 of 255 is about 166,
    // the alpha given here. Adding 0.5 makes the cast round instead of truncate.
    const Color32 grip = Color32::premultiplied(static_cast<std::uint8_t>(ink.r * 0.65f + 0.5f),
                                                static_cast<std::uint8_t>(ink.g * 0.65f + 0.5f),
                                                static_cast<std::uint8_t>(ink.b * 0.65f + 0.5f), 166);
    p.line_segment({x, r.min.y + 5.0f}, {x, r.max.y - 5.0f}, Stroke{1.5f, grip});
  }
}

}  // namespace

tessel::Rect note_rect(const TimelineLayout& l, const domain::Note& note) noexcept {
  const float x0 = l.x_of(note.start_ms);
  const float x1 = l.x_of(note.end_ms);
  // A note whose end is at x = 105 and start at x = 100 is still drawn to 122. An end that is not
  // a number falls back to the same minimum.
  const float right = std::isnan(x1) ? x0 + kMinNoteWidth : std::max(x0 + kMinNoteWidth, x1);
  // A string number past the last row is drawn on the last row.
  const std::uint64_t row = std::min<std::uint64_t>(note.string, l.string_count - 1);
  const float centre = l.row_center(row);
  // A row 18 px high gives a 16 px note. Rows over 24 px stop at 22, and very low rows still get
  // 12.
  const float h = std::clamp(l.row_height() - 2.0f, 12.0f, 22.0f);
  return {{x0, centre - h / 2.0f}, {right, centre + h / 2.0f}};
}

bool note_in_view(const TimelineLayout& l, const domain::Note& note) noexcept {
  // The cap keeps the cast to a signed delta from turning a huge span negative.
  const std::uint64_t span = std::min<std::uint64_t>(l.span_ms, std::numeric_limits<std::int64_t>::max());
  const std::uint64_t view_end =
      clamp_add(l.view_start_ms, static_cast<std::int64_t>(span), l.total_ms);
  // Judged by time, with both ends included: a note that ends exactly at the view's start still
  // counts.
  return note.end_ms >= l.view_start_ms && note.start_ms <= view_end;
}

std::uint64_t row_under(const TimelineLayout& l, float y) noexcept {
  const float top = l.strings_area.min.y;
  // Written as a negation so that a y that is not a number also gives row 0. With the top at 100
  // and rows of 20 px, y = 165 is floor(3.25), row 3.
  if (!(y > top)) return 0;
  const auto row = saturating_cast<std::uint64_t>(std::floor((y - top) / l.row_height()));
  return std::min<std::uint64_t>(row, l.string_count - 1);
}

std::optional<NoteHit> hit_test_note(const TimelineLayout& l, std::span<const domain::Note> notes,
                                     Vec2 point) noexcept {
  if (!l.strings_area.contains(point)) return std::nullopt;
  std::optional<std::size_t> found;
  float best = std::numeric_limits<float>::infinity();
  // Runs from the last drawn note to the first. A note that contains the point ends the search at
  // once, even when a near miss was already found.
  for (std::size_t i = notes.size(); i-- > 0;) {
    if (!note_in_view(l, notes[i])) continue;
    const Rect r = note_rect(l, notes[i]);
    if (r.contains(point)) {
      found = i;
      break;
    }
    if (!r.expand(2.0f).contains(point)) continue;
    const float d = squared_distance(r, point);
    // The strict comparison keeps the later drawn note when two near misses are equally far away.
    if (d < best) {
      best = d;
      found = i;
    }
  }
  if (!found) return std::nullopt;
  const Rect r = note_rect(l, notes[*found]);
  // For a note 40 px wide ending at x = 140, the edge zone starts at 132. A near miss just right
  // of the note also counts as the edge.
  const bool edge = point.x >= r.max.x - kResizeEdge && r.width() >= kMinResizableWidth;
  return NoteHit{*found, edge ? NoteZone::ResizeEdge : NoteZone::Body};
}

std::optional<double> snap_step_ms(const domain::SessionDocument& doc) {
  if (!doc.snap_to_grid) return std::nullopt;
  // A 500 ms period with a grid step of a quarter beat gives 125 ms. A step that is zero, negative
  // or not finite is reported as none, so snap_delta never divides by it.
  const double g = domain::document_bar_grid(doc).period_ms() * domain::grid_step_beats(doc.quantize_grid);
  if (!std::isfinite(g) || !(g > 0.0)) return std::nullopt;
  return g;
}

std::uint64_t snap_time(std::uint64_t ms, const domain::SessionDocument& doc) {
  if (!doc.snap_to_grid) return ms;
  return domain::snap_to_grid_line(ms, domain::document_bar_grid(doc), doc.quantize_grid);
}

std::int64_t snap_delta(std::int64_t ms, std::optional<double> step) noexcept {
  if (!step) return ms;
  // Rounds the distance moved, not the position, so notes keep their offset from the grid. With a
  // 125 ms step, 180 becomes 125 and 190 becomes 250; -180 becomes -125, the same in both
  // directions.
  return round_saturating<std::int64_t>(std::round(static_cast<double>(ms) / *step) * *step);
}

std::optional<tessel::Rect> loop_close_box(const TimelineLayout& l, const domain::LoopRegion& loop) noexcept {
  const float xa = l.x_of(loop.start_ms);
  const float xb = l.x_of(loop.end_ms);
  const Rect box = Rect::from_center_size({xb - 16.0f, l.bar_lane.min.y + 9.0f}, {13.0f, 13.0f});
  // The box reaches from 22.5 to 9.5 px left of the loop's end. It is dropped when the loop is
  // under 42 px wide or when either corner falls outside the content, so it is never cut in half.
  if (!(xb - xa >= 42.0f) || !l.content.contains(box.min) || !l.content.contains(box.max)) return std::nullopt;
  return box;
}

void paint_note_lanes(const tessel::Painter& painter, const TimelineLayout& l, const FrameView& view,
                      const ShellUiState& ui_state, const tessel::Theme& theme) {
  const tessel::Painter p = painter.with_clip_rect(l.strings_area);
  const bool dark = theme.dark;
  const float top = l.strings_area.min.y;
  const float r = l.row_height();
  for (std::uint32_t i = 1; i < l.string_count; i += 2) {
    p.rect_filled(Rect{{l.strings_area.min.x, top + static_cast<float>(i) * r},
                       {l.strings_area.max.x, top + static_cast<float>(i + 1) * r}},
                  {}, dark ? Color32::premultiplied(4, 4, 4, 4) : Color32::premultiplied(0, 0, 0, 6));
  }
  for (std::uint32_t i = 0; i < l.string_count; ++i) {
    const float y = l.row_center(i);
    p.line_segment({l.strings_area.min.x, y}, {l.strings_area.max.x, y},
                   Stroke{1.0f + 0.42f * static_cast<float>(i), Color32::hex(dark ? 0x4C566C : 0xA0ACBE)});
  }
  // Checked after the lanes are drawn, so they show even without a document.
  if (view.document == nullptr) return;
  const domain::SessionDocument& doc = *view.document;
  const std::uint64_t playhead = doc.transport_status.position_ms;
  for (const domain::Note& note : doc.notes) {
    if (!note_in_view(l, note)) continue;
    const bool selected = view.selection != nullptr && view.selection->contains(note.id);
    // The end is excluded, so of two notes that touch, just the later one lights up at the join.
    const bool playing = playhead >= note.start_ms && playhead < note.end_ms;
    const bool hovered = ui_state.timeline_hover_note && *ui_state.timeline_hover_note == note.id;
    paint_note(p, l, note, selected, playing, hovered, theme);
  }
}

void paint_drag_preview(const tessel::Painter& painter, const TimelineLayout& l, const FrameView& view,
                        const ShellUiState& ui_state, const tessel::Theme& theme) {
  if (view.document == nullptr) return;
  const domain::SessionDocument& doc = *view.document;
  const tessel::Painter p = painter.with_clip_rect(l.strings_area);
  // Fixed at the tallest height note_rect gives a note.
  const float h = 22.0f;
  if (const auto* move = std::get_if<timeline_drag::DragMove>(&ui_state.timeline_drag)) {
    if (move->time_delta_ms == 0 && move->string_delta == 0) return;
    for (const domain::Note& note : doc.notes) {
      if (!move->moved_ids.contains(note.id)) continue;
      // The end is worked out from the clamped start, so a note pushed past the beginning keeps
      // its length: 100 to 150 moved by -300 previews as 0 to 50. At the song's end the preview is
      // cut short instead.
      const std::uint64_t start = clamp_add(note.start_ms, move->time_delta_ms, l.total_ms);
      // An empty or reversed note counts as 1 ms, which keeps the unsigned subtraction from
      // wrapping.
      const std::uint64_t length = note.end_ms > note.start_ms ? note.end_ms - note.start_ms : 1;
      const std::uint64_t end = clamp_add(start, static_cast<std::int64_t>(std::min<std::uint64_t>(
                                                     length, std::numeric_limits<std::int64_t>::max())),
                                          l.total_ms);
      const std::int64_t last = static_cast<std::int64_t>(l.string_count) - 1;
      // Signed arithmetic lets an upward move go below 0 before the clamp. With 6 strings, row 4
      // moved by 3 gives 7 and is held at row 5.
      const auto row = static_cast<std::uint64_t>(
          std::clamp(static_cast<std::int64_t>(std::min<std::uint64_t>(note.string, l.string_count)) +
                         move->string_delta,
                     std::int64_t{0}, last));
      const float x0 = l.x_of(start);
      const float cy = l.row_center(row);
      const Rect r{{x0, cy - h / 2.0f}, {std::max(l.x_of(end), x0 + kMinNoteWidth), cy + h / 2.0f}};
      p.rect(r, CornerRadius::same(5),
             velocity_color(note.velocity, note.technique == domain::Technique::Ghost, theme.dark).gamma_multiply(0.35f),
             Stroke{1.5f, Color32::white()}, tessel::StrokeKind::Inside);
    }
  } else if (const auto* resize = std::get_if<timeline_drag::DragResize>(&ui_state.timeline_drag)) {
    const auto it = std::find_if(doc.notes.begin(), doc.notes.end(),
                                 [&](const domain::Note& n) { return n.id == resize->note_id; });
    // The note can disappear while its edge is being dragged; then there is nothing to preview.
    if (it == doc.notes.end()) return;
    const float x0 = l.x_of(it->start_ms);
    const float cy = l.row_center(std::min<std::uint64_t>(it->string, l.string_count - 1));
    const Rect r{{x0, cy - h / 2.0f}, {std::max(l.x_of(resize->new_end_ms), x0 + 18.0f), cy + h / 2.0f}};
    p.rect_stroke(r, CornerRadius::same(5), Stroke{1.8f, theme.accent}, tessel::StrokeKind::Inside);
  } else if (const auto* band = std::get_if<timeline_drag::DragBand>(&ui_state.timeline_drag)) {
    // The corners are sorted because the band can be dragged in any direction from its anchor.
    const Rect r{{std::min(band->anchor.x, band->current.x), std::min(band->anchor.y, band->current.y)},
                 {std::max(band->anchor.x, band->current.x), std::max(band->anchor.y, band->current.y)}};
    p.rect(r, CornerRadius::same(3), theme.accent.gamma_multiply(0.16f), Stroke{1.2f, theme.accent},
           tessel::StrokeKind::Inside);
  }
}

}  // namespace mln::app
