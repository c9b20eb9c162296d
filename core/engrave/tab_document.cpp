#include "core/engrave/tab_document.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "core/base/numeric.hpp"
#include "core/base/unicode_trim.hpp"

namespace mln::engrave {
namespace {

struct BeatNote {
  double beat = 0.0;
  double raw_beat = 0.0;  // before snapping
  float length = 0.0f;
  std::uint8_t string_number = 0;
  std::uint8_t fret = 0;
  std::uint8_t technique = kTabTechniqueNone;
};

std::optional<std::uint8_t> parse_u8_piece(std::string_view piece) {
  piece = trim_unicode_white_space(piece);
  if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
  if (piece.empty()) return std::nullopt;
  unsigned value = 0;
  for (const char c : piece) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > 255) return std::nullopt;
  }
  return static_cast<std::uint8_t>(value);
}

std::uint8_t clamp_signature_number(std::uint8_t v) noexcept { return v == 0 ? 1 : std::min<std::uint8_t>(v, 16); }

double ms_per_beat(const BassTabRequest& request) noexcept {
  return 60000.0 / static_cast<double>(effective_tab_tempo(request.tempo));
}

double snap(double value, double grid) noexcept { return round_half_away_from_zero(value / grid) * grid; }

// Milliseconds from the bar origin, negative before it.
double from_origin_ms(std::uint64_t ms, std::uint64_t origin_ms) noexcept {
  return static_cast<double>(ms) - static_cast<double>(origin_ms);
}

BeatNote beat_note(const EngravingNote& note, double per_beat, std::optional<float> grid,
                   std::uint64_t origin_ms) noexcept {
  const double raw = from_origin_ms(note.start_ms, origin_ms) / per_beat;
  double beat = raw;
  double length = std::max(static_cast<double>(note.duration_ms) / per_beat, 0.0625);
  if (grid) {
    const double g = *grid;
    beat = snap(beat, g);
    length = std::max(round_half_away_from_zero(length / g), 1.0) * g;
  }
  return BeatNote{beat, raw, static_cast<float>(length), 0, note.fret, note.technique};
}

// floor/ceil results as unsigned counts: negatives are 0, huge values saturate.
std::uint64_t count_of(double v) noexcept { return saturating_cast<std::uint64_t>(v); }

// `lead` whole bars stand before the origin.
std::uint64_t measures_for(const BeatNote& note, double n, double lead) noexcept {
  const double beat = note.beat + lead * n;
  const std::uint64_t starts_in = count_of(std::floor(beat / n));
  const std::uint64_t first = starts_in == UINT64_MAX ? starts_in : starts_in + 1;
  const std::uint64_t rings_to = count_of(std::ceil((beat + static_cast<double>(note.length)) / n));
  return std::max(first, rings_to);
}

double chord_beat(const ChordLabelInput& chord, double per_beat, std::optional<float> grid,
                  std::uint64_t origin_ms) noexcept {
  const double beat = from_origin_ms(chord.start_ms, origin_ms) / per_beat;
  return grid ? snap(beat, *grid) : beat;
}

bool drawn_chord(std::string_view label) noexcept { return !label.empty() && label != "N"; }

// Whole bars needed before the origin for the earliest note or chord.
double lead_bars(double earliest_beat, double n) noexcept {
  if (!(earliest_beat < 0.0)) return 0.0;
  return std::min(std::ceil(-earliest_beat / n), static_cast<double>(kMaxTabMeasures));
}

double earliest_beat(const EngravingStrings& strings, const BassTabRequest& request, double per_beat,
                     std::optional<float> grid) noexcept {
  double earliest = 0.0;
  for (const auto& list : strings) {
    for (const EngravingNote& note : list) {
      earliest = std::min(earliest, beat_note(note, per_beat, grid, request.bar_origin_ms).beat);
    }
  }
  for (const ChordLabelInput& chord : request.chord_labels) {
    if (!drawn_chord(trim_unicode_white_space(chord.label))) continue;
    earliest = std::min(earliest, chord_beat(chord, per_beat, grid, request.bar_origin_ms));
  }
  return earliest;
}

}  // namespace

float effective_tab_tempo(std::optional<float> tempo) noexcept {
  float t = 120.0f;
  if (tempo && std::isfinite(*tempo) && *tempo > 0.0f) t = *tempo;
  return std::clamp(t, 20.0f, 300.0f);
}

TimeSignature parse_tab_time_signature(std::string_view text) noexcept {
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos || text.find('/', slash + 1) != std::string_view::npos) return {};
  const std::uint8_t beats = parse_u8_piece(text.substr(0, slash)).value_or(4);
  const std::uint8_t unit = parse_u8_piece(text.substr(slash + 1)).value_or(4);
  return TimeSignature{clamp_signature_number(beats), clamp_signature_number(unit)};
}

std::optional<float> usable_tab_grid(std::optional<float> grid) noexcept {
  if (!grid || !std::isfinite(*grid) || !(*grid > 0.0f)) return std::nullopt;
  return std::clamp(*grid, 0.0625f, 1.0f);
}

std::uint64_t tab_measure_count(const EngravingStrings& strings, const BassTabRequest& request) noexcept {
  const double per_beat = ms_per_beat(request);
  const std::optional<float> grid = usable_tab_grid(request.quantize_grid);
  const double n = parse_tab_time_signature(request.time_signature).beats_per_bar;
  const double lead = lead_bars(earliest_beat(strings, request, per_beat, grid), n);
  std::uint64_t count = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(lead));
  for (const auto& list : strings) {
    for (const EngravingNote& note : list) {
      count = std::max(count, measures_for(beat_note(note, per_beat, grid, request.bar_origin_ms), n, lead));
    }
  }
  return count;
}

double SlotSpreader::place(double raw, double snapped) noexcept {
  // Only notes in time order are spread; one out of order keeps its slot.
  if (any_ && raw < slot_raw_) return snapped;
  // Slots are compared with half a step of slack for rounding.
  if (any_ && snapped < slot_ + 0.5 * step_) {
    if (raw - slot_raw_ <= 0.25 * step_) return slot_;  // a chord: both started together
    // A run faster than the grid is not pushed further and further late:
    // a note moves by one step at most.
    if (slot_ + step_ - snapped > 1.5 * step_) return slot_;
    snapped = slot_ + step_;
  }
  any_ = true;
  slot_ = snapped;
  slot_raw_ = raw;
  return snapped;
}

BassTabDocument convert_bass_tab(EngravingStrings strings, const BassTabRequest& request) {
  const float tempo = effective_tab_tempo(request.tempo);
  const double per_beat = ms_per_beat(request);
  const TimeSignature signature = parse_tab_time_signature(request.time_signature);
  const double n = signature.beats_per_bar;
  const std::optional<float> grid = usable_tab_grid(request.quantize_grid);
  const std::uint64_t origin = request.bar_origin_ms;
  const double lead = lead_bars(earliest_beat(strings, request, per_beat, grid), n);

  std::size_t total = 0;
  for (const auto& list : strings) total += list.size();
  std::vector<BeatNote> notes;
  notes.reserve(total);
  for (std::size_t index = 0; index < strings.size(); ++index) {
    const auto string_number = static_cast<std::uint8_t>(strings.size() - index);
    for (const EngravingNote& note : strings[index]) {
      BeatNote converted = beat_note(note, per_beat, grid, origin);
      converted.string_number = string_number;
      notes.push_back(converted);
    }
  }
  strings.clear();
  std::stable_sort(notes.begin(), notes.end(), [](const BeatNote& a, const BeatNote& b) { return a.beat < b.beat; });
  if (grid) {
    // Snapping can order notes differently than they were played; spread
    // them in playing order, and keep that order for the measures.
    std::stable_sort(notes.begin(), notes.end(),
                     [](const BeatNote& a, const BeatNote& b) { return a.raw_beat < b.raw_beat; });
    SlotSpreader spreader(*grid);
    for (BeatNote& note : notes) note.beat = spreader.place(note.raw_beat, note.beat);
    std::stable_sort(notes.begin(), notes.end(), [](const BeatNote& a, const BeatNote& b) { return a.beat < b.beat; });
  }

  std::uint64_t wanted = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(lead));
  for (const BeatNote& note : notes) wanted = std::max(wanted, measures_for(note, n, lead));
  const auto count = static_cast<std::size_t>(std::min(wanted, kMaxTabMeasures));

  BassTabDocument document;
  document.measures.resize(count);
  const auto first_number = static_cast<std::int64_t>(1 - lead);
  for (std::size_t i = 0; i < count; ++i) {
    document.measures[i].number = static_cast<std::int32_t>(first_number + static_cast<std::int64_t>(i));
  }

  for (const BeatNote& note : notes) {
    const double beat = note.beat + lead * n;
    const std::size_t m = static_cast<std::size_t>(std::min<std::uint64_t>(count_of(std::floor(beat / n)), count - 1));
    const float position = std::max(static_cast<float>(beat - static_cast<double>(m) * n), 0.0f);
    document.measures[m].notes.push_back(
        TabNoteEvent{position, note.length, note.string_number, note.fret, note.technique});
  }

  for (const ChordLabelInput& chord : request.chord_labels) {
    const std::string_view label = trim_unicode_white_space(chord.label);
    if (!drawn_chord(label)) continue;
    const double beat = chord_beat(chord, per_beat, grid, origin) + lead * n;
    const std::uint64_t m = count_of(std::floor(beat / n));
    if (m >= count) continue;
    const float position = std::clamp(static_cast<float>(beat - static_cast<double>(m) * n), 0.0f, static_cast<float>(n));
    document.measures[m].chord_marks.push_back(TabChordMark{std::string(label), position});
  }

  document.tuning = request.tuning;
  document.title = request.title;
  document.key_text = request.key_text;
  document.subtitle = request.subtitle;
  document.tempo = tempo;
  document.quantize_grid = grid;
  document.beats_per_bar = signature.beats_per_bar;
  document.beat_unit = signature.beat_unit;
  return document;
}

}  // namespace mln::engrave
