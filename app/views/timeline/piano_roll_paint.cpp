// Painting of the piano roll, back to front: backgrounds, pitch rows and
// key labels, the time grid and loop, notes, velocity stems, the drag
// preview, the playhead, separators and the corner labels.

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "app/state/text_catalog.hpp"
#include "app/state/editor_app.hpp"
#include "app/views/timeline/piano_roll.hpp"
#include "app/views/workbench/view_colors.hpp"
#include "engine/domain/tuning.hpp"
#include "kit/tessel/theme/colors.hpp"

namespace mln::app {

namespace {

using tessel::Color32;
using tessel::CornerRadius;
using tessel::FontId;
using tessel::Rect;
using tessel::Stroke;
using tessel::Vec2;

Color32 pick(bool dark, Color32 d, Color32 l) noexcept { return dark ? d : l; }
// Premultiplied, so equal channels and alpha mean white at an opacity of v / 255, which lightens
// whatever lies beneath.
Color32 grey(std::uint8_t v) noexcept { return Color32::premultiplied(v, v, v, v); }
Color32 black_at(std::uint8_t a) noexcept { return Color32::premultiplied(0, 0, 0, a); }

bool black_key(std::int32_t pitch) noexcept {
  // The remainder of a negative number is negative in C++; adding 12 and reducing again maps -1 to
  // 11 instead of missing the cases.
  switch (((pitch % 12) + 12) % 12) {
    case 1: case 3: case 6: case 8: case 10: return true;
    default: return false;
  }
}

std::int32_t pitch_class(std::int32_t pitch) noexcept { return ((pitch % 12) + 12) % 12; }

// The end is exclusive: with notes at 1000 to 1500 and 1500 to 2000, a playhead at 1500 sounds the
// second alone.
bool sounding(const domain::Note& note, std::uint64_t playhead) noexcept {
  return note.start_ms <= playhead && playhead < note.end_ms;
}

// The pitch the rows mark: the sounding note while playing, else the one
// selected note.
std::optional<std::int32_t> marked_pitch(const domain::SessionDocument& doc, const FrameView& view) {
  // During playback the selection is ignored, even in a rest, when the result is empty and no row
  // is marked.
  if (is_playing(doc)) {
    std::optional<std::int32_t> pitch;
    for (const domain::Note& note : doc.notes) {
      // No early exit: of several notes sounding together, the last in document order sets the
      // mark.
      if (sounding(note, doc.transport_status.position_ms)) pitch = note.pitch;
    }
    return pitch;
  }
  // A null selection is treated like an empty one. With two or more notes selected there is no
  // single pitch to mark either.
  if (view.selection == nullptr || view.selection->size() != 1) return std::nullopt;
  for (const domain::Note& note : doc.notes) {
    if (note.id == *view.selection->begin()) return note.pitch;
  }
  return std::nullopt;
}

void paint_rows(const tessel::Painter& p, const RollLayout& l, std::optional<std::int32_t> marked,
                std::optional<std::int32_t> hovered, const tessel::Theme& theme) {
  const bool dark = theme.dark;
  const float h = l.row_height();
  const float label_size = h < 10.0f ? 7.5f : 8.5f;
  for (std::int32_t pitch = l.low_pitch; pitch <= l.high_pitch; ++pitch) {
    const Rect row = l.row_rect(pitch);
    // An empty optional compares unequal to any pitch, so no separate test is needed. The marked
    // and the hovered row can both be lit at once.
    const bool lit = pitch == marked || pitch == hovered;
    const bool black = black_key(pitch);
    const std::int32_t pc = pitch_class(pitch);
    if (lit) {
      p.rect_filled(row, {}, tessel::fade_color(theme.accent, dark ? 0.14f : 0.1f));
    } else if (black) {
      p.rect_filled(row, {}, pick(dark, black_at(38), black_at(12)));
    }
    // The line under pitch class 0 is stronger than the others, which makes the octaves readable
    // in a tall grid.
    const Color32 rule = pc == 0 ? pick(dark, grey(20), black_at(22)) : pick(dark, grey(6), black_at(7));
    p.line_segment({row.min.x, row.max.y}, {row.max.x, row.max.y}, Stroke{0.7f, rule});

    const Rect cell = Rect::from_min_size({l.gutter.min.x + 1.0f, row.min.y + 0.5f},
                                          {l.gutter.width() - 2.0f, std::max(h - 1.0f, 2.0f)});
    const Color32 cell_fill = lit     ? tessel::fade_color(theme.accent, dark ? 0.35f : 0.24f)
                              : black ? pick(dark, Color32::rgb(20, 24, 34), Color32::rgb(206, 214, 226))
                                      : pick(dark, Color32::rgb(28, 34, 46), Color32::rgb(245, 248, 252));
    p.rect_filled(cell, CornerRadius::same(2), cell_fill);
    // Low rows label just pitch classes 0, 4 and 9 and the lit rows, so that the names do not run
    // into each other; from 11.5 px upward there is room for all.
    if (pc == 0 || pc == 4 || pc == 9 || lit || h >= 11.5f) {
      const Color32 ink = lit ? theme.text : pc == 0 ? theme.accent : theme.text_muted;
      p.text({l.gutter.max.x - 5.0f, row.center().y}, tessel::Align2::right_center(), domain::midi_note_name(pitch),
             FontId::proportional(label_size), ink);
    }
  }
}

void paint_time_grid(const tessel::Painter& painter, const RollLayout& l, const domain::SessionDocument& doc,
                     const tessel::Theme& theme) {
  const bool dark = theme.dark;
  // Bar lines may stand up to 2 px outside the axis and the loop's ends are not clamped to the
  // view, so the clip keeps both off the key labels.
  const tessel::Painter p = painter.with_clip_rect({{l.gutter.max.x, l.full.min.y}, l.full.max});
  const float top = l.header.min.y;
  const float bottom = l.full.max.y;
  if (doc.loop_region) {
    const Color32 amber = Color32::rgb(245, 166, 35);
    const float xa = l.x_of(doc.loop_region->start_ms);
    const float xb = l.x_of(doc.loop_region->end_ms);
    // A disabled loop keeps a faint tint over the notes and the velocity lane but loses its strip
    // in the header.
    p.rect_filled({{xa, l.notes.min.y}, {xb, bottom}}, {}, amber.gamma_multiply(doc.loop_region->enabled ? 0.11f : 0.04f));
    if (doc.loop_region->enabled) p.rect_filled({{xa, top}, {xb, top + 2.5f}}, {}, amber);
  }
  // The axis comes from the same layout as the notes, so a line and a note at the same millisecond
  // share one x.
  const TimeGrid grid = time_grid_lines(l.time_axis(), domain::document_bar_grid(doc), doc.quantize_grid);
  std::optional<float> last_label;
  for (const GridLine& g : grid.lines) {
    if (g.kind == GridLineKind::Bar) {
      p.line_segment({g.x, top}, {g.x, bottom}, Stroke{1.0f, pick(dark, grey(22), black_at(24))});
      // The distance is taken from the last label drawn, not from the last bar. With bars 20 px
      // apart, labels at 0, 40 and 80 px remain, one for every second bar.
      if (!last_label || g.x >= *last_label + 38.0f) {
        // GridLine counts bars from 0, the label from 1; the word itself appears once bars are
        // wide enough to hold it.
        const std::string label = grid.bar_px >= 68.0 ? fmt::format("Bar {}", g.bar + 1) : fmt::format("{}", g.bar + 1);
        p.text({g.x + 4.0f, l.header.center().y}, tessel::Align2::left_center(), label, FontId::proportional(9.0f),
               theme.text_muted);
        last_label = g.x;
      }
    } else if (g.kind == GridLineKind::Beat) {
      p.line_segment({g.x, l.notes.min.y}, {g.x, bottom}, Stroke{0.75f, pick(dark, grey(10), black_at(12))});
    } else {
      // Subdivisions end with the notes area, whereas bars and beats run on through the velocity
      // lane.
      p.line_segment({g.x, l.notes.min.y}, {g.x, l.notes.max.y}, Stroke{0.6f, pick(dark, grey(5), black_at(7))});
    }
  }
}

// The colours of a note by velocity and ghost flag, worked out once per
// frame for each pair: fading goes through linear light and thousands of
// notes share a few hundred colours.
struct NoteColours {
  Color32 base;
  Color32 unselected;  // base x 0.88
  Color32 outline;     // base x 0.55
  Color32 stem;        // base x 0.92
};

// Built anew by paint_piano_roll for each painting and shared by the notes and the stems. A filled
// slot is never written again, so the references that of() returns hold for as long as the palette
// lives.
class NotePalette {
 public:
  explicit NotePalette(bool dark) : dark_(dark) {}
  const NoteColours& of(const domain::Note& note) {
    const bool ghost = note.technique == domain::Technique::Ghost;
    // Velocity 100 uses slot 100, or 228 as a ghost note. The mask keeps the index inside the 256
    // slots for any velocity.
    std::optional<NoteColours>& slot = cache_[(ghost ? 128u : 0u) + (note.velocity & 127u)];
    if (!slot) {
      const Color32 base = velocity_color(note.velocity, ghost, dark_);
      slot = NoteColours{base, tessel::fade_color(base, 0.88f), tessel::fade_color(base, 0.55f),
                         tessel::fade_color(base, 0.92f)};
    }
    return *slot;
  }

 private:
  bool dark_;
  std::array<std::optional<NoteColours>, 256> cache_{};
};

void paint_notes(const tessel::Painter& painter, const RollLayout& l, const domain::SessionDocument& doc,
                 const FrameView& view, const tessel::Theme& theme, NotePalette& palette) {
  // Note rectangles are not cut to the view: one that began earlier starts left of the grid, and
  // the 8 px minimum can push one past the right edge.
  const tessel::Painter p = painter.with_clip_rect(l.notes);
  const bool playing = is_playing(doc);
  const std::uint64_t playhead = doc.transport_status.position_ms;
  for (const domain::Note& note : doc.notes) {
    if (!l.is_visible(note)) continue;
    const Rect r = piano_roll_note_rect(l, note);
    const NoteColours& colours = palette.of(note);
    const bool is_selected = view.selection != nullptr && view.selection->contains(note.id);
    // Sounding outranks selection for the fill. The outline below depends on selection alone, so a
    // selected note stays recognisable while it plays.
    const Color32 fill = playing && sounding(note, playhead) ? lerp_color(colours.base, Color32::white(), 0.28f)
                         : is_selected                       ? colours.base
                                                             : colours.unselected;
    const Stroke outline = is_selected ? Stroke{1.6f, theme.dark ? Color32::white() : theme.text}
                                       : Stroke{0.8f, colours.outline};
    p.rect(r, CornerRadius::same(3), fill, outline, tessel::StrokeKind::Inside);
    if (r.width() >= 24.0f && r.height() >= 7.5f) {
      // Perceived brightness from 0 to 255, weighted towards green, picks dark or light text: a
      // fill of 60, 200, 120 comes to about 149 and gets dark ink.
      const float luma = 0.299f * fill.r + 0.587f * fill.g + 0.114f * fill.b;
      const Color32 ink = luma > 142.0f ? Color32::rgb(12, 16, 24) : Color32::rgb(248, 250, 255);
      p.text({r.min.x + 4.0f, r.center().y}, tessel::Align2::left_center(), domain::midi_note_name(note.pitch),
             FontId::proportional(8.0f), ink);
    }
  }
}

void paint_stems(const tessel::Painter& painter, const RollLayout& l, const domain::SessionDocument& doc,
                 const FrameView& view, const tessel::Theme& theme, NotePalette& palette) {
  const tessel::Painter p = painter.with_clip_rect(l.velocity);
  // The foot and reach must match roll_velocity_at_y; if one changes without the other, a stem's
  // head no longer sits under the pointer that sets it.
  const float foot = l.velocity.max.y - 4.0f;
  const float reach = std::max(l.velocity.height() - 10.0f, 8.0f);
  for (const domain::Note& note : doc.notes) {
    if (!l.is_visible(note)) continue;
    // A visible note that started before the window has its stem held 2 px inside the left edge
    // instead of losing it.
    const float x = std::clamp(l.x_of(note.start_ms), l.velocity.min.x + 2.0f, l.velocity.max.x - 2.0f);
    // The reverse of roll_velocity_at_y. Velocity 20 would give 0.036 and is raised to 0.06, a
    // stub of 3 px at a reach of 50. Converting to float first lets velocities under 16 go
    // negative rather than wrap.
    const float share = std::max(std::min((static_cast<float>(note.velocity) - 16.0f) / 111.0f, 1.0f), 0.06f);
    const float head = foot - share * reach;
    const NoteColours& colours = palette.of(note);
    const bool is_selected = view.selection != nullptr && view.selection->contains(note.id);
    p.line_segment({x, foot}, {x, head}, is_selected ? Stroke{2.6f, theme.text} : Stroke{1.8f, colours.stem});
    p.circle_filled({x, head}, is_selected ? 3.6f : 2.6f, is_selected ? theme.text : colours.base);
  }
}

void paint_drag_preview(const tessel::Painter& painter, const RollLayout& l, const domain::SessionDocument& doc,
                        const RollDrag& gesture, const tessel::Theme& theme) {
  const tessel::Painter p = painter.with_clip_rect(l.notes);
  const Stroke outline{1.5f, theme.accent};
  // Gestures other than a move or a band draw nothing here.
  if (const auto* move = std::get_if<roll_drag::Move>(&gesture)) {
    // One shift serves all the moved notes: 500 ms in a 4000 ms span across 800 px is 100 px. The
    // pitch part is negated because y grows downward while pitch grows upward.
    const Vec2 shift{static_cast<float>(static_cast<double>(move->time_offset_ms) / static_cast<double>(l.span_ms)) *
                         l.notes.width(),
                     -static_cast<float>(move->pitch_offset) * l.row_height()};
    for (const domain::Note& note : doc.notes) {
      // No visibility test, since a note outside the window may be dragged into it; the clip
      // removes what stays outside. The originals remain painted beneath the preview.
      if (!move->ids.contains(note.id)) continue;
      p.rect(piano_roll_note_rect(l, note).translate(shift), CornerRadius::same(3),
             tessel::fade_color(theme.accent, 0.45f), outline, tessel::StrokeKind::Inside);
    }
  } else if (const auto* band = std::get_if<roll_drag::Band>(&gesture)) {
    // A band can be dragged in any direction, so the anchor may be any corner and the edges have
    // to be sorted.
    const Rect r{{std::min(band->anchor.x, band->current.x), std::min(band->anchor.y, band->current.y)},
                 {std::max(band->anchor.x, band->current.x), std::max(band->anchor.y, band->current.y)}};
    p.rect(r, CornerRadius::same(2), tessel::fade_color(theme.accent, 0.18f), outline, tessel::StrokeKind::Inside);
  }
}

void paint_playhead(const tessel::Painter& painter, const RollLayout& l, const domain::SessionDocument& doc,
                    const tessel::Theme& theme) {
  const float x = l.x_of(doc.transport_status.position_ms);
  // The 2 px margin lets the line show partly at either edge. Written as a negation, the test also
  // rejects an x that is not a number.
  if (!(x >= l.notes.min.x - 2.0f && x <= l.notes.max.x + 2.0f)) return;
  const tessel::Painter p = painter.with_clip_rect({{l.gutter.max.x, l.full.min.y}, l.full.max});
  const float top = l.header.min.y;
  const float bottom = l.full.max.y;
  // The wide faint line goes first and serves as a glow around the thin one.
  p.line_segment({x, top}, {x, bottom}, Stroke{3.5f, tessel::fade_color(theme.accent, 0.22f)});
  p.line_segment({x, top}, {x, bottom}, Stroke{1.5f, theme.accent});
  p.path({{x - 4.5f, top}, {x + 4.5f, top}, {x, top + 7.5f}}, true, theme.accent, {});
}

}  // namespace

// Needs a non-null view.document, which is dereferenced without a test. The order of the calls is
// the order of the layers: the grid has to come before the notes, and the playhead after the drag
// preview.
void paint_piano_roll(const tessel::Painter& p, const RollLayout& l, const FrameView& view,
                      const ShellUiState& ui_state, const tessel::Theme& theme) {
  const domain::SessionDocument& doc = *view.document;
  const bool dark = theme.dark;
  p.rect_filled(l.full, {}, pick(dark, Color32::rgb(13, 16, 23), Color32::rgb(241, 245, 250)));
  const Color32 lane = pick(dark, Color32::rgb(16, 20, 29), Color32::rgb(233, 239, 247));
  p.rect_filled(l.header, {}, lane);
  p.rect_filled(l.velocity, {}, lane);
  p.rect_filled(l.gutter, {}, lane);
  const Stroke separator{1.0f, tessel::fade_color(theme.border, dark ? 0.75f : 0.85f)};

  paint_rows(p, l, marked_pitch(doc, view), ui_state.roll_hover_pitch, theme);
  paint_time_grid(p, l, doc, theme);
  // Declared out here so that the stems reuse the colours worked out for the notes.
  NotePalette palette(dark);
  paint_notes(p, l, doc, view, theme, palette);
  paint_stems(p, l, doc, view, theme, palette);
  paint_drag_preview(p, l, doc, ui_state.roll_gesture, theme);
  paint_playhead(p, l, doc, theme);

  // Drawn after the lanes, so that fills and grid lines do not cover the borders between them.
  p.line_segment({l.full.min.x, l.header.max.y}, {l.full.max.x, l.header.max.y}, separator);
  p.line_segment({l.full.min.x, l.velocity.min.y}, {l.full.max.x, l.velocity.min.y}, separator);
  p.line_segment({l.gutter.max.x, l.full.min.y}, {l.gutter.max.x, l.full.max.y}, separator);

  const std::string_view pitch_label = app_text(view.locale, "roll.pitch");
  const std::string_view velocity_label = app_text(view.locale, "roll.velocity");
  const float cx = l.gutter.center().x;
  p.text({cx, l.header.center().y}, tessel::Align2::center_center(), pitch_label, FontId::proportional(8.5f),
         theme.text_muted);
  p.text({cx, l.velocity.center().y}, tessel::Align2::center_center(), velocity_label, FontId::proportional(8.5f),
         theme.text_muted);
}

}  // namespace mln::app
