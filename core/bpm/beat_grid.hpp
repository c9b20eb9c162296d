#pragma once
// The beat grid a transcription keeps: proposed beat times made finite,
// sorted, free of near-duplicates and regular enough, or else replaced by a
// uniform grid at the tempo; and the analysis segments cut along a grid.
//
// From the library's beats to the tab's bars, each step named by the
// function that takes it (P period, F phase, B bar 1; each logs a move at
// debug level under kGridLogTarget or domain::kBarOriginLogTarget):
//   1.    service::run_harmony_analysis   the mono mix at 44.1 kHz
//   2.    tempo::trim_silence_in_place    leading silence cut in whole
//                                         frames: the library's origin
//   3. P  tempo::decide_tempo             the library's tempo
//   4. PF tempo::track_beats_hmm          beats on the onsets' slots at that
//         (in tempo::generate_beat_grid)  tempo, on the trimmed axis
//   5. P  bpm::tempo_from_library_result  half/double correction, a reading
//                                         outside the range folded into it,
//         bpm::drum_pattern_tempo         3/2, 4/3, 2/3, 3/4 relatives; a new
//                                         tempo lays a uniform grid from 0 s
//   6. PF bpm::sanitize_beat_grid         a grid out of order, irregular,
//         fit_uniform_grid (beat_grid.cpp) holed or short of the onsets:
//                                         a uniform grid fitted to them;
//         refined_tracked_grid           a tracked grid on one line: its
//                                         period refined to the onsets
//   7. F  bpm::sanitize_beat_grid         the grid moved half, a third or a
//         with bpm::prefer_half_beat,    quarter of a beat where the drums
//         prefer_third_beat, prefer_quarter_beat (beat_accents.hpp) ask
//         and onsets_leave_phase_open (beat_grid.cpp) lets them
//   8. B  domain::bar_origin_from_music   which beat mod 4 starts a bar
//         (downbeat_class) and bar 1 at the music's start or a pickup
//   9.    domain::adopt_beat_grid         the document's beats and tempo, from
//                                         which the tab draws its bar lines
//
//   BeatMark, GridResult    one beat; the sanitised grid with its provenance
//   uniform_grid_from_zero  beats every 60 / tempo seconds from 0 s
//   grid_regularity         how closely the intervals keep an expected one
//   sanitize_beat_grid      the grid the editor and the harmony stage rely on
//   beat_segments           (start, end) spans along a grid, or fixed windows
//
// Thread: any. Realtime-safe: no.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/bpm/beat_accents.hpp"

namespace mln::bpm {

struct BeatMark {
  std::uint64_t index = 0;  // position in the grid, from 0
  float time_s = 0.0f;      // seconds from the start of the recording
  float strength = 0.0f;    // 0 ..= 1

  friend bool operator==(const BeatMark&, const BeatMark&) = default;
};

// Every step that moves the grid's period, phase or bar 1 says so here, at
// debug level, with its evidence.
inline constexpr std::string_view kGridLogTarget = "bpm::grid";

inline constexpr std::string_view kSanitizedGrid = "sanitized_beatlune_grid";
inline constexpr std::string_view kFallbackGrid = "fallback_uniform_grid";
inline constexpr std::string_view kCorrectedGrid = "corrected_uniform_grid";
// A uniform grid whose period and phase follow the onsets.
inline constexpr std::string_view kFittedGrid = "fitted_uniform_grid";

struct GridResult {
  std::vector<BeatMark> beats;
  std::string grid_source;               // one of the four names above
  // "duplicate", "remap", "corrected", "fallback", "gap" (a hole of more than
  // 1.5 periods) or "coverage" (no beat near the first or last onset)
  std::optional<std::string> grid_note;
  float beat_interval_s = 0.0f;          // 60 / tempo, 0 for a non-positive tempo
  float first_beat_s = 0.0f;             // 0 for an empty grid
  float grid_confidence = 0.0f;          // grid_regularity of the final grid
  bool grid_changed = false;             // beats dropped or a uniform grid built
  bool grid_monotonic = false;           // final times strictly increasing

  friend bool operator==(const GridResult&, const GridResult&) = default;
};

struct BeatSegment {
  float start_s = 0.0f;
  float end_s = 0.0f;

  friend bool operator==(const BeatSegment&, const BeatSegment&) = default;
};

// Up to and including the last beat not after the recording's end; empty
// for a zero rate or a tempo that gives no positive finite interval. Every
// strength is the confidence clamped to 0..1.
std::vector<BeatMark> uniform_grid_from_zero(std::uint64_t sample_count, std::uint32_t sample_rate,
                                             float tempo_bpm, float confidence);

// 0 for fewer than 2 beats, 0.5 for exactly 2 or a non-positive interval;
// else 1 - the mean relative deviation (each capped at 1) of the positive
// finite intervals, 0 when there are none.
float grid_regularity(std::span<const BeatMark> beats, float expected_interval_s) noexcept;

// Never fails: impossible inputs give an empty grid. A proposal that is out
// of order, irregular, holed or short of the onsets' span is replaced by a
// uniform grid fitted to the onsets (seconds on the recording's axis, any
// order); without two onsets the uniform grid keeps the first beat's phase.
// A grid whose "and"s hold the onsets not far less well than its beats and
// the drums' accents clearly better is moved half a beat (grid_changed);
// else a third of a beat (prefer_third_beat), else a quarter
// (prefer_quarter_beat), on the same terms.
GridResult sanitize_beat_grid(std::vector<BeatMark> proposed, std::uint64_t sample_count,
                              std::uint32_t sample_rate, bool tempo_corrected, float tempo_bpm,
                              float confidence, std::span<const float> onsets_s = {},
                              const BeatAccents& accents = {});

// Successive beat pairs (plus a tail to the duration longer than 0.05 s)
// with 2 beats or more; else windows of max(min_window_s, 0.5) s over a
// positive finite duration; else none.
std::vector<BeatSegment> beat_segments(std::optional<std::span<const BeatMark>> grid, float duration_s,
                                       float min_window_s);

}  // namespace mln::bpm
