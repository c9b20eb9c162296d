#pragma once
// The notes on their string lanes: where a note sits on screen, which note a
// point is on, grid snapping, and painting of the notes and of the previews
// a gesture draws over them.

#include <cstdint>
#include <optional>
#include <span>

#include "app/state/frame_view.hpp"
#include "app/state/shell_ui_state.hpp"
#include "app/views/timeline/timeline_layout.hpp"
#include "kit/tessel/theme/theme.hpp"
#include "kit/tessel/ui/region.hpp"

namespace mln::app {

// Every note is at least this wide on screen.
inline constexpr float kMinNoteWidth = 22.0f;
// The resize edge: the last 8 px of a note at least 26 px wide.
inline constexpr float kResizeEdge = 8.0f;
inline constexpr float kMinResizableWidth = 26.0f;

tessel::Rect note_rect(const TimelineLayout& layout, const domain::Note& note) noexcept;
bool note_in_view(const TimelineLayout& layout, const domain::Note& note) noexcept;
// The string row under a y: 0 above the strings, the last row below them.
std::uint64_t row_under(const TimelineLayout& layout, float y) noexcept;

enum class NoteZone : std::uint8_t { Body, ResizeEdge };
struct NoteHit {
  std::size_t index = 0;  // into the note list
  NoteZone zone = NoteZone::Body;
  friend bool operator==(const NoteHit&, const NoteHit&) = default;
};
// The note under `point`: the last one drawn that contains it, else the
// nearest within 2 px; none outside the strings area.
std::optional<NoteHit> hit_test_note(const TimelineLayout& layout, std::span<const domain::Note> notes,
                                     tessel::Vec2 point) noexcept;

// The grid step (at the grid's mean period) when snapping is on and usable,
// else none: moves go by whole steps.
std::optional<double> snap_step_ms(const domain::SessionDocument& document);
// The nearest drawn grid line when snapping is on, else `ms` itself.
std::uint64_t snap_time(std::uint64_t ms, const domain::SessionDocument& document);
std::int64_t snap_delta(std::int64_t ms, std::optional<double> step) noexcept;

// The loop's close box, when the loop is wide enough to carry one.
std::optional<tessel::Rect> loop_close_box(const TimelineLayout& layout, const domain::LoopRegion& loop) noexcept;

void paint_note_lanes(const tessel::Painter& painter, const TimelineLayout& layout, const FrameView& view,
                      const ShellUiState& ui_state, const tessel::Theme& theme);
void paint_drag_preview(const tessel::Painter& painter, const TimelineLayout& layout, const FrameView& view,
                        const ShellUiState& ui_state, const tessel::Theme& theme);

}  // namespace mln::app
