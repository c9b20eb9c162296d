/*
 * Turns spectra, sample positions, tempo candidates and key scores into the small derived values
 * that tempo stages need. The per-frame sums go through one template that applies a band function
 * to each frame, and the full-frame variants are the band variants run over the whole length. The
 * functions keep no state between calls, except that the biquad filter writes its delay values
 * back into the caller's section, so a signal can be fed to it in consecutive blocks.
 */
#include "core/tempo/shared_features.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <fmt/format.h>

#include "core/base/numeric.hpp"
#include "core/cancel/thread_cancel.hpp"

namespace mln::tempo {

namespace {

// The weight is the absolute bin index, not the offset from `lo`. For x = {1, 2, 3}, lo = 1 and hi
// = 9, hi is cut to 3 and the sum is 1*4 + 2*9 = 22. A band that starts at or past the frame's end
// gives 0.
float hfc_over(std::span<const float> x, std::size_t lo, std::size_t hi) {
  hi = std::min(hi, x.size());
  float sum = 0.0f;
  for (std::size_t k = lo; k < hi; ++k) sum += static_cast<float>(k) * x[k] * x[k];
  return sum;
}

float energy_over(std::span<const float> x, std::size_t lo, std::size_t hi) {
  hi = std::min(hi, x.size());
  float sum = 0.0f;
  for (std::size_t k = lo; k < hi; ++k) sum += x[k] * x[k];
  return sum;
}

// Frames may differ in length: `f` sees each one whole and does its own cutting, and an empty
// frame still yields an entry, so the output stays aligned with the frames.
template <class F>
std::vector<float> per_frame(std::span<const std::vector<float>> frames, F&& f) {
  std::vector<float> out;
  out.reserve(frames.size());
  for (const auto& frame : frames) out.push_back(f(std::span<const float>(frame)));
  return out;
}

}  // namespace

std::vector<float> frame_hfc(std::span<const std::vector<float>> frames) {
  return per_frame(frames, [](std::span<const float> x) { return hfc_over(x, 0, x.size()); });
}

std::vector<float> frame_energy(std::span<const std::vector<float>> frames) {
  return per_frame(frames, [](std::span<const float> x) { return energy_over(x, 0, x.size()); });
}

std::vector<float> band_hfc(std::span<const std::vector<float>> frames, std::size_t lo,
                            std::size_t hi) {
  return per_frame(frames, [&](std::span<const float> x) { return hfc_over(x, lo, hi); });
}

std::vector<float> band_energy(std::span<const std::vector<float>> frames, std::size_t lo,
                               std::size_t hi) {
  return per_frame(frames, [&](std::span<const float> x) { return energy_over(x, lo, hi); });
}

std::vector<std::complex<float>> windowed_complex_frame(std::span<const float> samples,
                                                        std::span<const float> window) {
  const std::size_t n = std::min(samples.size(), window.size());
  std::vector<std::complex<float>> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = {samples[i] * window[i], 0.0f};
  return out;
}

std::vector<std::pair<float, float>> semitone_band_edges(std::int32_t first_semitone,
                                                         std::size_t count, float fmin, float fmax) {
  std::vector<std::pair<float, float>> out;
  out.reserve(count);
  for (std::size_t j = 0; j < count; ++j) {
    const float m = static_cast<float>(first_semitone) + static_cast<float>(j);
    // For m = 57 the edges are about 427.5 and 452.9 Hz, a quarter tone either side of 440.
    const float low = 440.0f * std::exp2((m - 0.5f - 57.0f) / 12.0f);
    const float high = 440.0f * std::exp2((m + 0.5f - 57.0f) / 12.0f);
    // A band wholly outside [fmin, fmax] comes out with its low edge above its high one: with fmin
    // = 500, the band around 440 Hz gives (500, 452.9).
    out.emplace_back(std::isnan(low) ? fmin : std::max(fmin, low),
                     std::isnan(high) ? fmax : std::min(fmax, high));
  }
  return out;
}

std::vector<std::size_t> frequencies_to_bins(std::span<const float> frequencies, float bin_width,
                                             std::size_t bin_count) {
  // A bin count of 0 would wrap around in the subtraction, so the last bin is taken as 0 there and
  // the clamp below keeps ordered bounds.
  const std::int64_t last = static_cast<std::int64_t>(bin_count == 0 ? 0 : bin_count - 1);
  std::vector<std::size_t> out;
  out.reserve(frequencies.size());
  for (const float f : frequencies) {
    // round_saturating maps NaN to 0 and saturates at the 64-bit range.
    const std::int64_t bin = round_saturating<std::int64_t>(f / bin_width);
    out.push_back(static_cast<std::size_t>(std::clamp<std::int64_t>(bin, 0, last)));
  }
  return out;
}

std::vector<float> positions_to_seconds(std::span<const std::uint64_t> positions,
                                        std::uint32_t sample_rate) {
  const float rate = static_cast<float>(sample_rate);
  std::vector<float> out;
  out.reserve(positions.size());
  for (const std::uint64_t p : positions) out.push_back(static_cast<float>(p) / rate);
  return out;
}

std::vector<float> biquad_filter(std::span<const float> samples, BiquadSection& s) {
  std::vector<float> out;
  out.reserve(samples.size());
  for (const float x : samples) {
    // The output size doubles as the sample counter, so cancellation is polled at the first sample
    // and then once per 16384.
    if ((out.size() & 16383) == 0) cancel::interruption_point();
    const float y = s.b0 * x + s.z1;
    // z1 must be updated before z2, because it takes in the z2 left by the previous sample. Both
    // need the output y just computed.
    s.z1 = s.b1 * x + s.z2 - s.a1 * y;
    s.z2 = s.b2 * x - s.a2 * y;
    out.push_back(y);
  }
  return out;
}

std::vector<TempogramCandidate> mark_selected_candidates(std::span<const ScoredTempo> candidates,
                                                         float chosen_bpm) {
  std::vector<TempogramCandidate> out;
  out.reserve(candidates.size());
  for (const ScoredTempo& c : candidates) {
    // The comparison is strict, so with 120 BPM chosen 120.5 is selected and 120.75 is not.
    // Several close candidates can be selected together.
    out.push_back({.bpm = c.bpm,
                   .score = c.score,
                   .fft_norm = c.fft_norm,
                   .autocorr_norm = c.autocorr_norm,
                   .selected = std::abs(c.bpm - chosen_bpm) < 0.75f});
  }
  return out;
}

std::vector<ScoredCluster> score_candidate_clusters(std::span<const CandidateCluster> clusters,
                                                    bool disagreement) {
  std::vector<ScoredCluster> out;
  out.reserve(clusters.size());
  for (const CandidateCluster& c : clusters) {
    // Two members of 0.5 and 0.3 have a mean of 0.4 and a largest of 0.5, giving 0.9 * 0.6 = 0.54.
    // A lone 0.8 stays 0.8, or drops to 0.56 under disagreement.
    float confidence =
        c.count >= 2
            ? std::min((c.confidence_sum / static_cast<float>(c.count) + c.largest_confidence) *
                           0.5f * 1.2f,
                       1.0f)
            : std::min(c.confidence_sum, 1.0f);
    if (disagreement && c.count == 1) confidence *= 0.7f;
    out.push_back({.bpm = c.bpm, .confidence = confidence, .count = c.count});
  }
  return out;
}

KeyScore best_scored_key(const KeyTally& tally) {
  KeyScore best{KeyTally::key_at(0), tally.scores[0]};
  for (std::size_t i = 1; i < tally.scores.size(); ++i) {
    // A tally of equal scores therefore ends on index 23, the minor key on tonic 11.
    if (!(best.score > tally.scores[i])) best = {KeyTally::key_at(i), tally.scores[i]};
  }
  return best;
}

std::vector<std::string> format_key_scores(std::span<const KeyScore> scores) {
  std::vector<std::string> out;
  out.reserve(scores.size());
  for (const KeyScore& s : scores) out.push_back(fmt::format("{}:{:.4f}", key_name(s.key), s.score));
  return out;
}

std::vector<std::string> format_chroma_peaks(std::span<const ChromaPeak> peaks, std::size_t limit,
                                             const std::array<std::string_view, 12>& names) {
  std::vector<std::string> out;
  const std::size_t n = std::min(limit, peaks.size());
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    // Checked before the value indexes the 12 names. Peaks beyond the limit are not looked at.
    if (peaks[i].pitch_class > 11) throw std::logic_error("chroma peak pitch class above 11");
    out.push_back(fmt::format("{}:{:.3f}", names[peaks[i].pitch_class], peaks[i].value));
  }
  return out;
}

}  // namespace mln::tempo
