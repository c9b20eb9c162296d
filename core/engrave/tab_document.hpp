#pragma once
// The measure-based model of a bass tab and its conversion from timed notes.
//
//   EngravingNote, BassTabRequest   what the export hands over
//   BassTabDocument                 measures of notes and chord marks in beats
//   tab_bar_grid                    the beats and bars the conversion lays notes on
//   tab_measure_count               how many measures a conversion would make
//   tab_notes_left_out              how many notes it cannot place at their time
//   tab_bar_starts_ms               where each drawn measure starts
//   convert_bass_tab                timed notes -> measures (pure, never fails)

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/bar_grid/bar_grid.hpp"
#include "core/tuning_presets/open_string_pitch.hpp"

namespace mln::engrave {

using tuning_presets::OpenStringPitch;

// Technique codes: 0 "h", 1 "p", 2 "/", 3 "\", 4 "x", 5 "PM", 6 "S", 7 "P".
inline constexpr std::uint8_t kTabTechniqueNone = 8;

// The conversion never creates more measures than this (5.5 hours of 4/4 at
// 120 BPM); notes past it land in the last measure.
inline constexpr std::uint64_t kMaxTabMeasures = 10000;

struct EngravingNote {
  std::uint64_t start_ms = 0;
  std::uint64_t duration_ms = 0;
  std::uint8_t fret = 0;
  std::uint8_t technique = kTabTechniqueNone;
};

struct ChordLabelInput {
  std::string label;
  std::uint64_t start_ms = 0;
};

struct BassTabRequest {
  std::string time_signature = "4/4";
  std::vector<OpenStringPitch> tuning{};  // lowest string first
  std::vector<ChordLabelInput> chord_labels{};
  std::optional<std::string> title{};
  std::optional<std::string> key_text{};
  std::optional<std::string> subtitle{};
  std::optional<float> tempo{};           // BPM
  std::optional<float> quantize_grid{};   // beats
  // Where bar 1 starts; beats count from here. Notes and chords before it
  // fall into bars numbered 0 (the pickup), -1, ... each drawn full length.
  std::uint64_t bar_origin_ms = 0;
  // The beats the bars follow (ms). Without a usable list the beats run at
  // the tempo from the bar origin; with one, the tempo is the list's own.
  std::vector<double> beat_times_ms{};
};

struct TabNoteEvent {
  float position = 0.0f;  // beats from the start of the measure
  float duration = 0.0f;  // beats
  std::uint8_t string_number = 0;  // 1 = lowest; 0 or past the count: not drawn
  std::uint8_t fret = 0;
  std::uint8_t technique = kTabTechniqueNone;

  friend bool operator==(const TabNoteEvent&, const TabNoteEvent&) = default;
};

struct TabChordMark {
  std::string label;
  float position = 0.0f;

  friend bool operator==(const TabChordMark&, const TabChordMark&) = default;
};

struct TabMeasure {
  std::vector<TabNoteEvent> notes{};
  std::vector<TabChordMark> chord_marks{};
  std::optional<std::string> label{};
  std::int32_t number = 1;  // 1 at the bar origin; 0 and below before it
};

struct BassTabDocument {
  std::vector<OpenStringPitch> tuning{};
  std::vector<TabMeasure> measures{};
  std::optional<std::string> title{};
  std::optional<std::string> subheading{};
  std::optional<std::string> key_text{};
  std::optional<std::string> subtitle{};
  std::optional<float> tempo{};
  std::optional<float> quantize_grid{};
  std::uint8_t beats_per_bar = 4;
  std::uint8_t beat_unit = 4;
};

// Outer list: one per string, highest string first.
using EngravingStrings = std::vector<std::vector<EngravingNote>>;

// Effective tempo: positive finite or 120, clamped to 20..300.
float effective_tab_tempo(std::optional<float> tempo) noexcept;

struct TimeSignature {
  std::uint8_t beats_per_bar = 4;
  std::uint8_t beat_unit = 4;
};
TimeSignature parse_tab_time_signature(std::string_view text) noexcept;

// The grid clamped to 0.0625..1.0, or none when not positive and finite.
std::optional<float> usable_tab_grid(std::optional<float> grid) noexcept;

// The grid of the request: its beat list with bar 1 at the origin, else
// uniform at the effective tempo.
bar_grid::BarGrid tab_bar_grid(const BassTabRequest& request);

// The measure count the conversion wants before its bound: at least 1,
// saturated to the 64-bit range. Allocates only the grid's copy.
std::uint64_t tab_measure_count(const EngravingStrings& strings, const BassTabRequest& request);

// The notes the conversion cannot place at their time: before the first
// measure it draws (the pickup bars are bounded too), past the last, or at
// no finite beat. The conversion puts them in the nearest measure instead.
std::uint64_t tab_notes_left_out(const EngravingStrings& strings, const BassTabRequest& request);

BassTabDocument convert_bass_tab(EngravingStrings strings, const BassTabRequest& request);

// The start of every measure the conversion draws (pickup bars included),
// in ms from the recording's start; negative for a bar that opens before it.
std::vector<double> tab_bar_starts_ms(const EngravingStrings& strings, const BassTabRequest& request);

// Quantising must not stack successive notes into a false double stop: fed
// the notes in time order, a note snapped onto the slot of an earlier one
// that started more than a quarter step before it moves to the next slot
// (by one step at most, and never out of its bar: a note on a bar's last
// slot shares it instead). Notes that started together stay together; a
// note out of time order keeps its own slot.
class SlotSpreader {
 public:
  // `bar`: the bar length in the step's unit, bars starting at multiples of
  // it; 0 for no bars.
  explicit SlotSpreader(double step, double bar = 0.0) noexcept : step_(step), bar_(bar) {}
  // `raw` and `snapped` in the same unit as the step; returns the slot.
  double place(double raw, double snapped) noexcept;

 private:
  bool crosses_bar(double from, double to) const noexcept;

  double step_;
  double bar_;
  bool any_ = false;
  double slot_ = 0.0;
  double slot_raw_ = 0.0;  // the unsnapped time of the slot's first note
};

}  // namespace mln::engrave
