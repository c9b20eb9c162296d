#pragma once
// Tempo and beat grid of a recording: the tempo library's answer, checked
// against an onset-interval estimate taken straight from the signal, with
// half- and double-time readings inside the caller's BPM range and a
// correction when the estimate lands on half or double the library tempo;
// a tempo outside the range is read inside it, the drums may ask for a
// relative of it, and the grid is sanitised (beat_grid.hpp maps the steps).
//
//   TempoCandidate, TempoAnalysis, TempoError   the records
//   BpmRange                   inclusive bounds of the final tempo
//   onset_interval_estimate    median spacing of loud energy hits, as BPM
//   tempo_from_library_result  everything after the library call
//   analyze_tempo              mixdown, library call, the rest
//
// Thread: any. Realtime-safe: no.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/result.hpp"
#include "core/bpm/beat_accents.hpp"
#include "core/bpm/beat_grid.hpp"
#include "core/pcm/audio_buffer.hpp"
#include "core/tempo/analysis_records.hpp"

namespace mln::bpm {

inline constexpr std::string_view kTempoEngine = "beatlune-dsp";

struct TempoCandidate {
  std::string source;  // who proposed it, e.g. "music-core-onset-interval"
  std::string method;  // how, e.g. "onset_peak_interval"
  float bpm = 0.0f;
  float confidence = 0.0f;  // 0..1, but the correction's is left unclamped
  bool selected = false;

  friend bool operator==(const TempoCandidate&, const TempoCandidate&) = default;
};

struct TempoAnalysis {
  std::string engine{kTempoEngine};
  float bpm = 0.0f;
  float confidence = 0.0f;  // 0..1
  std::vector<TempoCandidate> candidates;  // in the order they were found
  std::vector<BeatMark> beats;
  std::string grid_source;
  std::optional<std::string> grid_note;
  float beat_interval_s = 0.0f;
  float first_beat_s = 0.0f;
  float grid_confidence = 0.0f;
  bool grid_changed = false;
  bool grid_monotonic = false;
  // The strongest low-band accent (kick, bass) within reach of each beat, 0
  // where none: one value per beat.
  std::vector<float> beat_accents;

  friend bool operator==(const TempoAnalysis&, const TempoAnalysis&) = default;
};

class TempoError {
 public:
  explicit TempoError(std::string text) : text_(std::move(text)) {}

  const std::string& text() const noexcept { return text_; }
  // "analysis failed: {}"
  std::string message() const;
  friend bool operator==(const TempoError&, const TempoError&) = default;

 private:
  std::string text_;
};

struct BpmRange {
  float min_bpm = 0.0f;
  float max_bpm = 0.0f;

  bool contains(float bpm) const noexcept { return bpm >= min_bpm && bpm <= max_bpm; }
};

// A peak is a local maximum of the frame RMS at `loudness` of the loudest
// or more, 0.15 s after the last, and 1.5 times the lowest RMS of the 8 frames
// before it (a hit, not a sixteenth over a held mix). None for fewer than
// 1024 samples, a zero rate, a signal whose loudest 1024-sample frame has an
// RMS of at most f32 epsilon, fewer than 4 peaks, or a tempo outside
// 40 ..= 240.
std::optional<float> onset_interval_estimate(std::span<const float> mono, std::uint32_t sample_rate,
                                             float loudness = 0.35f);

// How well one band's accents sit on a grid at `bpm`: the mean, over the
// beats from the band's first accent to its last, of the strongest accent
// within reach of the beat, at the grid's best phase. 0 for fewer than 2
// accents or a tempo that is not positive.
double accent_grid_fit(std::span<const Accent> accents, float bpm);

// The tempo whose beats the drums hold where the decided `bpm`'s they
// contradict: a 3/2, 4/3, 2/3 or 3/4 relative inside `range` whose grid
// holds the low or the snare band's accents a quarter better than `bpm`'s
// and the other no worse (5 % slack); a slower relative must also beat the
// half-time grid of `bpm`. The faster relatives are tried first. None when
// `bpm` holds them as well.
std::optional<float> drum_pattern_tempo(const BeatAccents& accents, float bpm, BpmRange range);

// Candidates, correction and grid from the library's result. A final tempo
// outside `range` is read inside it: within 5 % of an edge at the library's
// nearest reading inside or at the edge, farther out at its double or half
// (the library's reading within 1.5 % of it when there is one); then
// drum_pattern_tempo may move it. Either gives a grid of its own, as the
// correction does. A correction to double the library's tempo also needs
// `loudest_hits_agree`: the estimate from the loudest hits alone (0.65 of
// the loudest) is the same, as on a mix the hits at 0.35 come every eighth
// of a tempo the library read right. The library
// counts its beats from where its silence trimming cut the signal; they are
// moved by trim_start_samples so that every grid counts from the recording's
// start.
TempoAnalysis tempo_from_library_result(const tempo::AnalysisResult& library,
                                        std::optional<float> onset_estimate_bpm, std::uint64_t sample_count,
                                        std::uint32_t sample_rate, std::uint64_t trim_start_samples,
                                        BpmRange range, const BeatAccents& accents = {},
                                        bool loudest_hits_agree = true);

// Errors: "cannot analyze tempo for empty audio" and "beatlune tempo failed:
// {}" with the library's display text. The final tempo lies in the range
// (a reading outside it is folded in); the library keeps its own BPM
// limits.
Result<TempoAnalysis, TempoError> analyze_tempo(const pcm::AudioBuffer& recording, BpmRange range);

}  // namespace mln::bpm
