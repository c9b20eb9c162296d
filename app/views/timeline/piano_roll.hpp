#pragma once
// The piano roll: notes as bars on rows of pitch against time, key labels
// on the left, bar numbers and the playhead on top and a velocity lane at
// the bottom. Zoom and scroll are the document's, shared with the timeline;
// the gestures live in ShellUiState so that a drag survives from frame to
// frame. The geometry and hit tests are pure and shared by interaction and
// painting.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "app/state/frame_view.hpp"
#include "app/state/shell_ui_state.hpp"
#include "app/views/timeline/time_grid.hpp"
#include "engine/domain/session_document.hpp"
#include "kit/tessel/theme/theme.hpp"
#include "kit/tessel/ui/region.hpp"

namespace mln::app {

inline constexpr float kRollGutter = 54.0f;
inline constexpr float kRollHeader = 18.0f;
inline constexpr float kRollMinWidth = 280.0f;
inline constexpr float kRollMinHeight = 160.0f;
// A velocity press this far (px) or nearer to a note's start picks its stem.
inline constexpr float kRollStemReach = 18.0f;

struct RollLayout {
  tessel::Rect full;
  tessel::Rect gutter;    // key labels
  tessel::Rect header;    // bar numbers and the playhead's head
  tessel::Rect notes;     // the pitch grid
  tessel::Rect velocity;  // the velocity lane
  std::uint64_t total_ms = 1000;
  std::uint64_t view_start_ms = 0;
  std::uint64_t span_ms = 1000;
  std::int32_t low_pitch = 0;  // visible rows, inclusive
  std::int32_t high_pitch = 0;

  std::int32_t rows() const noexcept;
  float row_height() const noexcept;
  // The row of `pitch` across the notes rectangle (rows clamp to the view).
  tessel::Rect row_rect(std::int32_t pitch) const noexcept;
  float x_of(std::uint64_t ms) const noexcept;
  TimeAxis time_axis() const noexcept;
  bool is_visible(const domain::Note& note) const noexcept;
};

RollLayout build_roll_layout(tessel::Rect pane, const domain::SessionDocument& document) noexcept;

std::int32_t roll_pitch_at_y(const RollLayout& layout, float y) noexcept;
std::uint64_t roll_ms_at_x(const RollLayout& layout, float x) noexcept;
tessel::Rect piano_roll_note_rect(const RollLayout& layout, const domain::Note& note) noexcept;
// The note under `point` (later notes first), else the nearest within
// 3 px left and right and 2 px up and down.
const domain::Note* piano_roll_note_at(const RollLayout& layout, std::span<const domain::Note> notes,
                                       tessel::Vec2 point) noexcept;
// Inserts every note whose rectangle meets `band` (edges count).
void collect_notes_in_rect(std::span<const domain::Note> notes, const RollLayout& layout, tessel::Rect band,
                           domain::NoteSelection& set);

// The first visible note at or after `from` whose start lies within
// kRollStemReach of x.
std::optional<std::size_t> next_note_near_x(const RollLayout& layout, std::span<const domain::Note> notes, float x,
                                            std::size_t from) noexcept;
// The visible note whose start is nearest to x, within kRollStemReach;
// the first in document order on ties.
const domain::Note* nearest_note_at_x(const RollLayout& layout, std::span<const domain::Note> notes,
                                      float x) noexcept;

// The velocity a pointer at y sets in the lane: 16 at its foot, 127 at its head.
std::uint8_t roll_velocity_at_y(const RollLayout& layout, float y) noexcept;

// The wheel's zoom or scroll, first pass only and while hovered.
void piano_roll_wheel(const tessel::Region& ui, const tessel::Response& response, const RollLayout& layout,
                      const FrameView& view, std::vector<AppAction>& actions);
void piano_roll_interact(tessel::Region& ui, const tessel::Response& response, const RollLayout& layout,
                         const FrameView& view, ShellUiState& ui_state, std::vector<AppAction>& actions);
void paint_piano_roll(const tessel::Painter& painter, const RollLayout& layout, const FrameView& view,
                      const ShellUiState& ui_state, const tessel::Theme& theme);

void show_piano_roll(tessel::Region& ui, const FrameView& view, ShellUiState& ui_state,
                     std::vector<AppAction>& actions);

}  // namespace mln::app
