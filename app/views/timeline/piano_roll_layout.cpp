/*
 * Works out the piano roll's geometry and maps between pixels and notes both ways.
 * build_roll_layout fixes the rectangles, the time window and the pitch window from one pane and
 * one document; the other functions read that RollLayout and change nothing in it. Pitch becomes a
 * row counted down from high_pitch, and time becomes x through the TimeAxis that the layout hands
 * out. Painting and hit tests agree as long as both are given the same layout, so a change of
 * zoom, scroll or notes needs a new one.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "app/state/view_span.hpp"
#include "app/views/timeline/piano_roll.hpp"
#include "core/base/numeric.hpp"
#include "core/base/saturating_add.hpp"
#include "engine/domain/tuning.hpp"

namespace mln::app {

namespace {

// Zero inside the rectangle. On each axis at most one of the two differences is positive, so a
// point 2 px right of the edge and 1 px below it gives 4 + 1 = 5. Callers compare the results,
// which needs no square root.
float squared_distance(const tessel::Rect& r, tessel::Vec2 p) noexcept {
  const float dx = std::max({r.min.x - p.x, 0.0f, p.x - r.max.x});
  const float dy = std::max({r.min.y - p.y, 0.0f, p.y - r.max.y});
  return dx * dx + dy * dy;
}

}  // namespace

// The floor of 1 keeps row_height from dividing by zero should high_pitch lie below low_pitch.
std::int32_t RollLayout::rows() const noexcept { return std::max(high_pitch - low_pitch + 1, 1); }

float RollLayout::row_height() const noexcept { return notes.height() / static_cast<float>(rows()); }

tessel::Rect RollLayout::row_rect(std::int32_t pitch) const noexcept {
  // Row 0 is high_pitch at the top: with high_pitch 50, pitch 48 lies in row 2. A pitch outside
  // the view lands on the nearest edge row.
  const std::int32_t k = std::clamp(high_pitch - pitch, 0, rows() - 1);
  const float h = row_height();
  const float top = notes.min.y + static_cast<float>(k) * h;
  return {{notes.min.x, top}, {notes.max.x, top + h}};
}

float RollLayout::x_of(std::uint64_t ms) const noexcept { return time_axis().x_of(ms); }

TimeAxis RollLayout::time_axis() const noexcept {
  return {notes.min.x, notes.max.x, view_start_ms, span_ms, total_ms};
}

bool RollLayout::is_visible(const domain::Note& note) const noexcept {
  // A note that merely touches an edge of the window counts as visible. The saturating sum keeps a
  // late view start from wrapping to a small end time.
  return note.end_ms >= view_start_ms && note.start_ms <= std::min(total_ms, saturating_add(view_start_ms, span_ms));
}

RollLayout build_roll_layout(tessel::Rect pane, const domain::SessionDocument& document) noexcept {
  RollLayout l;
  const float left = pane.min.x;
  const float top = pane.min.y;
  const float right = pane.max.x;
  const float bottom = pane.max.y;
  // The velocity lane takes 27 % of the height within 42 to 60 px, but the notes keep at least 64
  // px. A pane 200 px high gives a lane of 54 px; one of 100 px splits at 82 and leaves 18.
  float split = std::max(top + kRollHeader + 64.0f, bottom - std::clamp(0.27f * (bottom - top), 42.0f, 60.0f));
  if (std::isnan(split)) split = top + kRollHeader + 64.0f;
  l.full = pane;
  l.gutter = {{left, top}, {left + kRollGutter, bottom}};
  l.header = {{left + kRollGutter, top}, {right, top + kRollHeader}};
  l.notes = {{left + kRollGutter, top + kRollHeader}, {right, split}};
  l.velocity = {{left + kRollGutter, split}, {right, bottom}};

  l.total_ms = std::max<std::uint64_t>(domain::session_length_ms(document), 1000);
  l.span_ms = view_span_ms(l.total_ms, document.zoom);
  // Scrolling stops where the window's end meets the song's end: 10000 ms with a span of 4000
  // starts at 6000 at the latest. The unsigned subtraction relies on span_ms being no larger than
  // total_ms.
  l.view_start_ms = std::min(l.total_ms - l.span_ms, document.scroll_ms);

  const domain::PitchRange range = domain::tuning_pitch_range(document.tuning);
  if (document.notes.empty()) {
    l.low_pitch = range.lowest;
    l.high_pitch = range.lowest + 15;
  } else {
    const auto [lo, hi] = std::minmax_element(document.notes.begin(), document.notes.end(),
                                              [](const domain::Note& a, const domain::Note& b) { return a.pitch < b.pitch; });
    // One spare row on either side of the notes, unless the tuning's range ends there.
    l.low_pitch = std::max(lo->pitch - 1, range.lowest);
    l.high_pitch = std::min(hi->pitch + 1, range.highest);
  }
  // At least 14 rows where the tuning allows, growing upward first.
  while (l.high_pitch - l.low_pitch < 13) {
    // A single note at pitch 40 starts as rows 39 to 41; high_pitch then climbs to 52, and
    // low_pitch moves only once the top of the range is reached.
    if (l.high_pitch < range.highest) {
      ++l.high_pitch;
    } else if (l.low_pitch > range.lowest) {
      --l.low_pitch;
    } else {
      break;
    }
  }
  return l;
}

std::int32_t roll_pitch_at_y(const RollLayout& l, float y) noexcept {
  // Floor rather than truncation, so that a y just above the grid counts as row -1 and not as row
  // 0; the clamp below then brings the pitch back into view.
  const double rows_down = std::floor(static_cast<double>(y - l.notes.min.y) / static_cast<double>(l.row_height()));
  const auto pitch = saturating_cast<std::int32_t>(static_cast<double>(l.high_pitch) - rows_down);
  // std::clamp requires ordered bounds, hence the max on the upper one.
  return std::clamp(pitch, l.low_pitch, std::max(l.high_pitch, l.low_pitch));
}

std::uint64_t roll_ms_at_x(const RollLayout& l, float x) noexcept {
  // A pointer beyond either side gives that end of the window. At 125 px into a grid 500 px wide,
  // u is 0.25, which is 1000 ms of a 4000 ms span.
  const float u = std::clamp((x - l.notes.min.x) / std::max(l.notes.width(), 1.0f), 0.0f, 1.0f);
  const auto offset = round_saturating<std::uint64_t>(static_cast<double>(l.span_ms) * static_cast<double>(u));
  return std::min(l.total_ms, saturating_add(l.view_start_ms, offset));
}

tessel::Rect piano_roll_note_rect(const RollLayout& l, const domain::Note& note) noexcept {
  const float x0 = l.x_of(note.start_ms);
  float x1 = l.x_of(note.end_ms);
  // Short notes are widened to 8 px, for hit tests as well as painting. The negated test also
  // replaces an x1 that is not a number.
  if (!(x1 >= x0 + 8.0f)) x1 = x0 + 8.0f;
  const float h = l.row_height();
  const std::int32_t k = std::clamp(l.high_pitch - note.pitch, 0, l.rows() - 1);
  const float centre = l.notes.min.y + (static_cast<float>(k) + 0.5f) * h;
  // A row of 12 px holds a bar of 11 px, leaving a gap between neighbours; from 16 px upward the
  // bar stays at 15 px, centred in its row.
  const float half = std::clamp(h - 1.0f, 1.0f, 15.0f) / 2.0f;
  return {{x0, centre - half}, {x1, centre + half}};
}

const domain::Note* piano_roll_note_at(const RollLayout& l, std::span<const domain::Note> notes,
                                       tessel::Vec2 point) noexcept {
  // paint_notes draws in document order, so the last note lies on top; searching backwards finds
  // the one the user sees.
  for (auto it = notes.rbegin(); it != notes.rend(); ++it) {
    if (l.is_visible(*it) && piano_roll_note_rect(l, *it).contains(point)) return &*it;
  }
  const domain::Note* best = nullptr;
  float best_distance = 0.0f;
  for (const domain::Note& note : notes) {
    if (!l.is_visible(note)) continue;
    const tessel::Rect r = piano_roll_note_rect(l, note);
    const tessel::Rect grown{{r.min.x - 3.0f, r.min.y - 2.0f}, {r.max.x + 3.0f, r.max.y + 2.0f}};
    if (!grown.contains(point)) continue;
    // Measured to the note's own rectangle, not the grown one, so that the closer of two notes
    // wins where their margins overlap.
    const float d = squared_distance(r, point);
    // Equal distances go to the later note.
    if (best == nullptr || d <= best_distance) {
      best = &note;
      best_distance = d;
    }
  }
  return best;
}

void collect_notes_in_rect(std::span<const domain::Note> notes, const RollLayout& l, tessel::Rect band,
                           domain::NoteSelection& set) {
  for (const domain::Note& note : notes) {
    // Visibility is not tested, so a band that reaches past the grid can take notes scrolled out
    // of view. Ids already in the set stay there.
    if (piano_roll_note_rect(l, note).intersects(band)) set.insert(note.id);
  }
}

std::optional<std::size_t> next_note_near_x(const RollLayout& l, std::span<const domain::Note> notes, float x,
                                            std::size_t from) noexcept {
  for (std::size_t i = from; i < notes.size(); ++i) {
    if (l.is_visible(notes[i]) && std::abs(l.x_of(notes[i].start_ms) - x) <= kRollStemReach) return i;
  }
  return std::nullopt;
}

const domain::Note* nearest_note_at_x(const RollLayout& l, std::span<const domain::Note> notes, float x) noexcept {
  const domain::Note* best = nullptr;
  float best_distance = 0.0f;
  // Restarting one past the last hit is what ends the loop. The strict comparison below keeps the
  // earlier note on a tie.
  for (auto i = next_note_near_x(l, notes, x, 0); i; i = next_note_near_x(l, notes, x, *i + 1)) {
    const float d = std::abs(l.x_of(notes[*i].start_ms) - x);
    if (best == nullptr || d < best_distance) {
      best = &notes[*i];
      best_distance = d;
    }
  }
  return best;
}

std::uint8_t roll_velocity_at_y(const RollLayout& l, float y) noexcept {
  const float vt = l.velocity.min.y;
  const float vb = l.velocity.max.y;
  // The foot lies 4 px above the lane's bottom and the head 6 px below its top, the same range
  // paint_stems uses, so a stem's head follows the pointer. In a lane of 60 px, 14 px above the
  // bottom gives u = 0.2 and 16 + 22.2, velocity 38.
  const float u = std::clamp(((vb - 4.0f) - y) / std::max(vb - vt - 10.0f, 8.0f), 0.0f, 1.0f);
  const auto v = round_saturating<std::int32_t>(16.0f + 111.0f * u);
  return static_cast<std::uint8_t>(std::clamp(v, 16, 127));
}

}  // namespace mln::app
