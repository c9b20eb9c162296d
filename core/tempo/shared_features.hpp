#pragma once
// Small element-wise computations several tempo stages share. Each maps its
// input to one output per element, in input order, unless said otherwise.
// Sums run in single precision in bin order.
//
//   frame_hfc, band_hfc          sum of k x[k]^2 per frame (k the bin index)
//   frame_energy, band_energy    sum of x[k]^2 per frame
//   windowed_complex_frame       (x[i] w[i], 0)
//   semitone_band_edges          half a semitone either side, cut to a range
//   frequencies_to_bins          nearest bin, clamped
//   positions_to_seconds         sample positions to seconds
//   biquad_filter                transposed direct form II, state carried on
//   mark_selected_candidates     tempogram candidates near the chosen tempo
//   score_candidate_clusters     confidence of merged tempo clusters
//   best_scored_key              the best entry of a key tally
//   format_key_scores, format_chroma_peaks  texts for debug logs
//
// The analysis window is core/fft's hann_window (the symmetric Hann window
// in single precision, both ends zero).

#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/tempo/analysis_records.hpp"

namespace mln::tempo {

std::vector<float> frame_hfc(std::span<const std::vector<float>> frames);
std::vector<float> frame_energy(std::span<const std::vector<float>> frames);
// Over bins [lo, hi), cut to each frame's length.
std::vector<float> band_hfc(std::span<const std::vector<float>> frames, std::size_t lo,
                            std::size_t hi);
std::vector<float> band_energy(std::span<const std::vector<float>> frames, std::size_t lo,
                               std::size_t hi);

// Over the shorter of the two lengths.
std::vector<std::complex<float>> windowed_complex_frame(std::span<const float> samples,
                                                        std::span<const float> window);

// Semitone m counts from C0 (m = 57 is A4 at 440 Hz). For m = m0 .. m0 +
// count - 1: (max(fmin, f(m - 0.5)), min(fmax, f(m + 0.5))) with
// f(m) = 440 2^((m - 57) / 12); an edge that is not a number becomes fmin or
// fmax.
std::vector<std::pair<float, float>> semitone_band_edges(std::int32_t first_semitone,
                                                         std::size_t count, float fmin, float fmax);

// f / bin_width rounded half away from zero, clamped to [0, bin_count - 1];
// NaN gives bin 0. bin_count must be at least 1.
std::vector<std::size_t> frequencies_to_bins(std::span<const float> frequencies, float bin_width,
                                             std::size_t bin_count);

std::vector<float> positions_to_seconds(std::span<const std::uint64_t> positions,
                                        std::uint32_t sample_rate);

// One section, a0 = 1; its state carries over to the next call.
struct BiquadSection {
  float z1 = 0.0f;
  float z2 = 0.0f;
  float b0 = 1.0f;
  float b1 = 0.0f;
  float b2 = 0.0f;
  float a1 = 0.0f;
  float a2 = 0.0f;
};

std::vector<float> biquad_filter(std::span<const float> samples, BiquadSection& section);

// A tempogram candidate before the choice is made.
struct ScoredTempo {
  float bpm = 0.0f;
  float score = 0.0f;
  float fft_norm = 0.0f;
  float autocorr_norm = 0.0f;
};

// selected = |bpm - chosen_bpm| < 0.75.
std::vector<TempogramCandidate> mark_selected_candidates(std::span<const ScoredTempo> candidates,
                                                         float chosen_bpm);

// A cluster of tempo candidates that lie close together.
struct CandidateCluster {
  float bpm = 0.0f;             // mean of the members
  float confidence_sum = 0.0f;
  std::uint32_t count = 0;
  float largest_confidence = 0.0f;
};

struct ScoredCluster {
  float bpm = 0.0f;
  float confidence = 0.0f;
  std::uint32_t count = 0;
};

// Two or more members: min((sum / count + largest) 0.6, 1); fewer: min(sum,
// 1). With `disagreement` (the two tempo methods 10 to 50 BPM apart) a
// single-member cluster is then scaled by 0.7.
std::vector<ScoredCluster> score_candidate_clusters(std::span<const CandidateCluster> clusters,
                                                    bool disagreement);

struct KeyScore {
  MusicalKey key;
  float score = 0.0f;
  friend bool operator==(const KeyScore&, const KeyScore&) = default;
};

// A score per key in one fixed order: the major keys on tonics 0..11, then
// the minor ones. A fixed order (rather than a hash map's) makes the tie
// rule of best_scored_key give one answer.
struct KeyTally {
  std::array<float, 24> scores{};

  static constexpr std::size_t index_of(MusicalKey key) noexcept {
    return (key.mode == KeyMode::Minor ? 12 : 0) + key.tonic % 12;
  }
  static constexpr MusicalKey key_at(std::size_t index) noexcept {
    return index < 12 ? MusicalKey::major(static_cast<std::uint32_t>(index))
                      : MusicalKey::minor(static_cast<std::uint32_t>(index - 12));
  }
  float& operator[](MusicalKey key) noexcept { return scores[index_of(key)]; }
  float operator[](MusicalKey key) const noexcept { return scores[index_of(key)]; }
};

// Walks the tally in its order; a later entry replaces the best so far
// unless that one's score is strictly greater, so among equal scores the
// last one wins.
KeyScore best_scored_key(const KeyTally& tally);

// "{name}:{score to 4 decimals}" per pair, for example "Am:0.8125".
std::vector<std::string> format_key_scores(std::span<const KeyScore> scores);

struct ChromaPeak {
  std::uint32_t pitch_class = 0;  // 0..11
  float value = 0.0f;
};

// "{name}:{value to 3 decimals}" for the first `limit` peaks. A pitch class
// above 11 is a caller's bug and throws std::logic_error.
std::vector<std::string> format_chroma_peaks(std::span<const ChromaPeak> peaks, std::size_t limit,
                                             const std::array<std::string_view, 12>& names);

}  // namespace mln::tempo
