#pragma once
// The shell's own UI state: which dialog is open, the question waiting for
// an answer, the gestures of timeline and piano roll, split sizes and the
// fret digits typed so far. EditorApp keeps two copies: the incoming one
// (the result of the last applied frame) and the one the passes of the
// current frame work on. Never written to disk.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <variant>

#include "engine/domain/note.hpp"
#include "kit/tessel/components/channel_strip.hpp"
#include "kit/tessel/ui/geometry.hpp"

namespace mln::app {

// The unsaved-changes question waiting for an answer.
// ReplaceEdits asks before a transcription replaces edited notes.
enum class ConfirmKind : std::uint8_t {
  OpenPending = 0,
  QuitApp = 1,
  DemoGroove = 2,
  NewEmptySession = 3,
  None = 4,
  ReplaceEdits = 5,
};

// The timeline's gesture in progress; DragNone between gestures.
namespace timeline_drag {
struct DragScrub {
  friend bool operator==(const DragScrub&, const DragScrub&) = default;
};
struct DragLoopStart {
  friend bool operator==(const DragLoopStart&, const DragLoopStart&) = default;
};
struct DragLoopEnd {
  friend bool operator==(const DragLoopEnd&, const DragLoopEnd&) = default;
};
struct DragPan {
  float start_x = 0.0f;
  std::uint64_t start_scroll_ms = 0;
  friend bool operator==(const DragPan&, const DragPan&) = default;
};
struct DragNavigator {
  float grab_offset = 0.0f;  // px from the viewport box's left edge
  friend bool operator==(const DragNavigator&, const DragNavigator&) = default;
};
struct DragMove {
  std::int32_t string_delta = 0;
  std::uint64_t anchor_ms = 0;
  std::uint64_t anchor_row = 0;
  std::int64_t time_delta_ms = 0;
  domain::NoteSelection moved_ids;
  friend bool operator==(const DragMove&, const DragMove&) = default;
};
struct DragResize {
  std::uint64_t end_at_press_ms = 0;
  std::uint64_t new_end_ms = 0;
  std::string note_id;
  friend bool operator==(const DragResize&, const DragResize&) = default;
};
struct DragBand {
  bool additive = false;
  tessel::Vec2 anchor;
  tessel::Vec2 current;
  friend bool operator==(const DragBand&, const DragBand&) = default;
};
struct DragNone {
  friend bool operator==(const DragNone&, const DragNone&) = default;
};
}  // namespace timeline_drag

using TimelineDrag =
    std::variant<timeline_drag::DragNone, timeline_drag::DragScrub, timeline_drag::DragLoopStart,
                 timeline_drag::DragLoopEnd, timeline_drag::DragPan, timeline_drag::DragNavigator,
                 timeline_drag::DragMove, timeline_drag::DragResize, timeline_drag::DragBand>;

// The piano roll's gesture in progress on its pitch grid.
namespace roll_drag {
struct Band {
  bool additive = false;  // shift or command held at the press
  tessel::Vec2 anchor;
  tessel::Vec2 current;
  friend bool operator==(const Band&, const Band&) = default;
};
struct Move {
  std::int32_t pitch_offset = 0;
  tessel::Vec2 start;
  domain::NoteSelection ids;
  std::int64_t time_offset_ms = 0;
  friend bool operator==(const Move&, const Move&) = default;
};
struct Idle {
  friend bool operator==(const Idle&, const Idle&) = default;
};
}  // namespace roll_drag

using RollDrag = std::variant<roll_drag::Idle, roll_drag::Band, roll_drag::Move>;

struct ContextNote {
  std::string note_id;
  float x = 0.0f;
  float y = 0.0f;
  friend bool operator==(const ContextNote&, const ContextNote&) = default;
};

struct ShellUiState {
  std::optional<double> fret_digit_time;  // seconds of the GUI clock
  std::string fret_digits;
  std::optional<std::filesystem::path> pending_open_path;
  std::optional<std::string> roll_hover_note;
  std::optional<ContextNote> context_note;
  std::optional<std::string> timeline_hover_note;
  std::optional<std::int32_t> roll_hover_pitch;
  RollDrag roll_gesture = roll_drag::Idle{};
  TimelineDrag timeline_drag = timeline_drag::DragNone{};
  tessel::PressDragState timeline_press{};
  tessel::PressDragState roll_press{};
  float timeline_fraction = 0.56f;
  float mixer_width = 384.0f;  // px
  bool startup_open = true;
  bool settings_open = false;
  bool about_open = false;
  bool export_open = false;
  bool shortcuts_open = false;
  ConfirmKind pending_confirm = ConfirmKind::None;
};

// Startup, any of the four dialogs, or a question waiting.
bool dialog_open(const ShellUiState& state) noexcept;

// Neither the timeline nor the piano roll is in a gesture or a press.
bool pointer_gestures_idle(const ShellUiState& state) noexcept;

}  // namespace mln::app
