/*
 * Scores a grid of tempos by laying evenly spaced teeth over the recording from sample 0 and
 * taking the share that have an onset close by. The onsets are copied and sorted first, because
 * the nearest-onset lookup is a binary search over ascending positions. Raw shares are collected
 * for the whole grid before scaling, since the scale is the best share found. Sorting and the cut
 * at 0.1 then work on the scaled values.
 */
#include "core/tempo/period_comb_filter.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/base/float_text.hpp"
#include "core/base/log.hpp"
#include "core/base/numeric.hpp"
#include "core/tempo/float_order.hpp"
#include "core/tempo/log_targets.hpp"

namespace mln::tempo {

namespace {

constexpr auto kTarget = log_target::kCombFilter;

std::uint64_t distance(std::uint64_t a, std::uint64_t b) noexcept { return a > b ? a - b : b - a; }

// The distance from `tooth` to the nearest onset of the ascending list; the
// earlier onset wins a tie, which only matters for which one is "nearest".
std::uint64_t nearest_distance(std::span<const std::uint64_t> sorted, std::uint64_t tooth) {
  // The search stops at the first onset at or after the tooth, so that one and its predecessor are
  // the two that can be nearest. With onsets 100 and 200 and a tooth at 140 the distances are 60
  // and 40, giving 40.
  const auto it = std::lower_bound(sorted.begin(), sorted.end(), tooth);
  std::uint64_t best = UINT64_MAX;
  if (it != sorted.begin()) best = distance(*(it - 1), tooth);
  if (it != sorted.end()) best = std::min(best, distance(*it, tooth));
  return best;
}

}  // namespace

Result<std::vector<BpmCandidate>, DspError> comb_filter_tempo_candidates(
    std::span<const std::uint64_t> onsets, std::uint32_t sample_rate, float min_bpm, float max_bpm,
    float resolution) {
  log_debug(kTarget, [&] {
    return fmt::format(
        "Estimating BPM from comb filter: {} onsets, {} Hz, range=[{}, {}] BPM, resolution={}",
        onsets.size(), sample_rate, plain_text(min_bpm), plain_text(max_bpm),
        plain_text(resolution));
  });
  if (onsets.empty()) return invalid_input("Empty onset list");
  if (sample_rate == 0) return invalid_input("Invalid sample rate: 0");
  // Negated comparisons, so that a NaN bound is rejected too.
  if (!(min_bpm > 0.0f) || !(max_bpm > 0.0f) || !(min_bpm < max_bpm)) {
    return invalid_input(
        fmt::format("Invalid BPM range: [{}, {}]", plain_text(min_bpm), plain_text(max_bpm)));
  }
  if (!(resolution > 0.0f)) {
    return invalid_input(fmt::format("Invalid BPM resolution: {}", plain_text(resolution)));
  }
  if (onsets.size() == 1) {
    log_warn(kTarget,
             [&] { return fmt::format("Too few onsets for comb filter: {}", onsets.size()); });
    return std::vector<BpmCandidate>{};
  }

  std::vector<std::uint64_t> sorted(onsets.begin(), onsets.end());
  std::sort(sorted.begin(), sorted.end());
  const float last = static_cast<float>(sorted.back());
  const float rate = static_cast<float>(sample_rate);

  std::vector<BpmCandidate> scored;
  for (float bpm = min_bpm; bpm <= max_bpm + 1e-10f;) {
    const float period = 60.0f * rate / bpm;
    if (period < 1.0f) {
      return numerical_error(fmt::format("Invalid period: {} samples for BPM {}",
                                         plain_text(period), plain_text(bpm)));
    }
    // The allowed share of a period shrinks as the tempo rises: 0.1 at 120 BPM, held at 0.15 below
    // 80 and at 0.05 above 240. At 44100 Hz and 120 BPM the period is 22050 samples and the
    // tolerance 2205.
    const float tolerance = std::clamp(0.1f * 120.0f / bpm, 0.05f, 0.15f) * period;
    // One more than the periods needed to reach the last onset: with it at 44100 and a period of
    // 22050 there are 3 teeth, at 0, 22050 and 44100.
    const std::uint64_t teeth = saturating_cast<std::uint64_t>(std::ceil(last / period)) + 1;
    std::uint64_t hits = 0;
    for (std::uint64_t i = 0; i < teeth; ++i) {
      const auto tooth = saturating_cast<std::uint64_t>(static_cast<float>(i) * period);
      if (static_cast<float>(nearest_distance(sorted, tooth)) <= tolerance) ++hits;
    }
    scored.push_back({bpm, static_cast<float>(hits) / static_cast<float>(teeth)});

    // A step below half the tempo's spacing in single precision would leave
    // the tempo unchanged for ever.
    const float next = bpm + resolution;
    if (!(next > bpm)) break;
    bpm = next;
  }

  float best = 0.0f;
  for (const BpmCandidate& c : scored) best = std::max(best, c.confidence);
  // With no hit at any tempo the scores become 0, and the cut below then empties the list.
  for (BpmCandidate& c : scored) c.confidence = best > 1e-10f ? c.confidence / best : 0.0f;
  std::stable_sort(scored.begin(), scored.end(), [](const BpmCandidate& a, const BpmCandidate& b) {
    return greater_nan_last(a.confidence, b.confidence);
  });
  std::erase_if(scored, [](const BpmCandidate& c) { return !(c.confidence >= 0.1f); });
  log_debug(kTarget, [&] {
    return fmt::format("Comb filter found {} BPM candidates (max confidence: {})", scored.size(),
                       plain_text(scored.empty() ? 0.0f : scored.front().confidence));
  });
  return scored;
}

}  // namespace mln::tempo
