#pragma once
// The edit operations behind every editing command. Each is a pure function:
// it returns new values and never changes its input (sort_notes excepted).
// Times stay within `limit` and every note keeps at least 25 ms.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/bar_grid/bar_grid.hpp"
#include "core/base/saturating_add.hpp"
#include "engine/domain/note.hpp"
#include "engine/domain/tuning.hpp"

namespace mln::domain {

// Grid index: 0 "1/4", 1 "1/8", 2 "1/16", 3 "1/32".
inline constexpr std::uint8_t kDefaultQuantizeGrid = 2;

// The copied form of a note, without its id; offsets are relative to the
// first copied note.
struct ClipboardNote {
  std::uint64_t offset_ms = 0;
  std::uint64_t duration_ms = 1;  // at least 1
  std::int32_t pitch = 0;
  std::uint8_t velocity = 0;
  float confidence = 0.0f;
  std::uint64_t string = 0;
  std::uint8_t fret = 0;
  std::optional<float> bend_cents;
  Technique technique = Technique::Normal;
  std::optional<std::string> source_stem;

  friend bool operator==(const ClipboardNote&, const ClipboardNote&) = default;
};

// Longest span a paste into a document without audio may reach.
inline constexpr std::uint64_t kPasteLimitWithoutAudioMs = 1'800'000;

// The latest end an edit may give a note in a session `length_ms` long: the
// length itself with audio; without, an edit may lengthen the session up to
// thirty minutes.
constexpr std::uint64_t edit_ceiling(bool has_audio, std::uint64_t length_ms, std::uint64_t wanted_end_ms) noexcept {
  if (has_audio) return length_ms;
  return std::min(std::max(length_ms, wanted_end_ms), kPasteLimitWithoutAudioMs);
}

// The end within [start + 25, ceiling]; where that range is empty (a short
// note at the very end of a session) the end is start + 25.
constexpr std::uint64_t bounded_end(std::uint64_t start_ms, std::uint64_t wanted_ms, std::uint64_t ceiling_ms) noexcept {
  return std::max(std::min(wanted_ms, ceiling_ms), saturating_add(start_ms, kShortestNoteMs));
}

Note move_note(const Note& note, std::int64_t delta_ms, std::uint64_t limit_ms);
Note set_note_fret(const Note& note, std::uint8_t fret, Tuning tuning);
Note transpose_note(const Note& note, std::int32_t semitones, Tuning tuning);
Note shift_note_string(const Note& note, std::int32_t delta, Tuning tuning);
// direction 0 cycles through the places of the pitch; above 0 goes to a
// lower-pitched string, below 0 to a higher-pitched one.
Note switch_string_same_pitch(const Note& note, std::int32_t direction, Tuning tuning);

// A whole note divided by the grid's division at the tempo (20..300 BPM,
// 120 when absent or unusable), never below 10 ms.
double grid_step_ms(std::uint8_t grid, std::optional<float> tempo_bpm) noexcept;
std::uint8_t parse_quantize_grid(std::string_view text);

// The quantize grid's step in beats: 1, 1/2, 1/4, 1/8 (an unknown index as 1/16).
double grid_step_beats(std::uint8_t grid) noexcept;

// The grid line nearest `ms` along `beats` (the lines the views draw), never
// before 0.
std::uint64_t snap_to_grid_line(std::uint64_t ms, const bar_grid::BarGrid& beats, std::uint8_t grid) noexcept;

// Quantizes the selected notes (all when the selection is empty) onto the
// grid lines along `beats`, sorts, and trims every note that runs into the
// next later note on its string.
std::vector<Note> quantize_note_timings(std::span<const Note> notes, const NoteSelection& selection,
                                        std::uint8_t grid, const bar_grid::BarGrid& beats,
                                        std::uint64_t limit_ms);

// Stable: start, then string, then pitch, then id byte by byte.
void sort_notes(std::vector<Note>& notes);

// A sorted copy with new strings and frets from the fingering cost model.
std::vector<Note> optimize_fingering(std::span<const Note> notes, Tuning tuning);

std::vector<ClipboardNote> copy_notes(std::span<const Note> notes, const NoteSelection& selection);

// New notes at `position_ms`, each with a fresh id; the caller appends them
// and sorts.
std::vector<Note> paste_notes(std::span<const ClipboardNote> entries, std::uint64_t position_ms,
                              std::uint64_t limit_ms, Tuning tuning, NoteIdCounter& ids);

}  // namespace mln::domain
