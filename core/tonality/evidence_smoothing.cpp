/*
 * Replaces each frame's chroma and bass chroma by an average over neighbouring frames, weighted by
 * how closely their chroma matches its own, so similar frames reinforce each other and a chord
 * change is not blurred. Clarity and the monophonic flag are then derived again from the result
 * and the window. All reads of neighbours go to a snapshot, since results are written back in
 * place.
 */
#include "core/tonality/evidence_smoothing.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/base/numeric.hpp"
#include "core/base/saturating_sub.hpp"
#include "core/tonality/detail/float_order.hpp"

namespace mln::tonality {

namespace {

using detail::kEps;

float squared_norm(const PitchProfile& p) noexcept {
  float s = 0.0f;
  for (float v : p) s += v * v;
  return s;
}

void normalise_sum(PitchProfile& p) noexcept {
  float sum = 0.0f;
  for (float v : p) sum += v;
  if (sum > kEps) {
    for (float& v : p) v /= sum;
  }
}

}  // namespace

std::size_t smoothing_half_width(float smoothing_s) noexcept {
  // The result is the reach to each side, from 1 to 10 frames: 0.8 s gives 4, 0 s gives 1 and 5 s
  // gives 10.
  const float half = std::round(smoothing_s * 10.0f * 0.5f);
  return saturating_cast<std::size_t>(detail::clamp_low(half, 1.0f, 10.0f));
}

void smooth_evidence(std::span<FrameEvidence> frames, float smoothing_s) {
  const std::size_t n = frames.size();
  if (n == 0) return;
  const std::size_t reach = smoothing_half_width(smoothing_s);

  const std::vector<FrameEvidence> snapshot(frames.begin(), frames.end());
  std::vector<float> norms(n);
  std::vector<std::uint8_t> strongest(n);
  for (std::size_t r = 0; r < n; ++r) {
    norms[r] = squared_norm(snapshot[r].chroma);
    strongest[r] = static_cast<std::uint8_t>(detail::argmax_last(snapshot[r].chroma));
  }

  for (std::size_t j = 0; j < n; ++j) {
    const std::size_t lo = saturating_sub(j, reach);
    const std::size_t hi = std::min(j + reach, n - 1);
    const PitchProfile& own = snapshot[j].chroma;

    PitchProfile chroma{};
    PitchProfile bass{};
    float weights = 0.0f;
    std::array<bool, kPitchClasses> seen{};
    std::size_t distinct = 0;
    for (std::size_t r = lo; r <= hi; ++r) {
      const PitchProfile& other = snapshot[r].chroma;
      // The root of the two squared norms' product is the product of the lengths, as the cosine
      // needs.
      const float norm = std::sqrt(norms[r] * norms[j]);
      float weight = 0.0f;
      if (norm > 1e-8f) {
        float dot = 0.0f;
        for (std::size_t b = 0; b < kPitchClasses; ++b) dot += other[b] * own[b];
        const float cosine = detail::clamp_low(dot / norm, 0.0f, 1.0f);
        const float c2 = cosine * cosine;
        const float c4 = c2 * c2;
        // The eighth power makes the weight drop fast: a cosine of 0.9 counts about 0.43, one of
        // 0.5 about 0.004.
        weight = c4 * c4;
      }
      for (std::size_t b = 0; b < kPitchClasses; ++b) {
        chroma[b] += weight * other[b];
        bass[b] += weight * snapshot[r].bass_chroma[b];
      }
      weights += weight;
      if (!seen[strongest[r]]) {
        seen[strongest[r]] = true;
        ++distinct;
      }
    }

    // A frame with all-zero chroma gives every neighbour weight 0, so it stays zero instead of
    // being filled from them.
    const float divisor = weights > 1e-8f ? weights : 1e-8f;
    for (std::size_t b = 0; b < kPitchClasses; ++b) {
      chroma[b] /= divisor;
      bass[b] /= divisor;
    }
    normalise_sum(chroma);
    normalise_sum(bass);

    FrameEvidence& frame = frames[j];
    frame.chroma = chroma;
    frame.bass_chroma = bass;
    frame.clarity = tonal_clarity(frame.chroma, frame.rms);
    // The flag can be cleared here but not set. Strongest classes 0, 0, 4 keep it, while 0, 4, 7
    // clear it; neighbours count whatever their weight.
    frame.monophonic = snapshot[j].monophonic != 0 && distinct < 3 ? 1 : 0;
  }
}

}  // namespace mln::tonality
