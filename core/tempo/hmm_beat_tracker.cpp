#include "core/tempo/hmm_beat_tracker.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/base/fallible_reserve.hpp"
#include "core/base/float_text.hpp"
#include "core/base/log.hpp"
#include "core/tempo/float_order.hpp"
#include "core/tempo/log_targets.hpp"

namespace mln::tempo {

namespace {

constexpr auto kTarget = log_target::kHmm;
constexpr std::size_t kStates = 5;
using Matrix = std::array<std::array<float, kStates>, kStates>;

// Stay at 0.7, step to a neighbouring tempo deviation at 0.15, rows
// normalised (the edge rows have one neighbour only).
Matrix transition_matrix() {
  Matrix a{};
  for (std::size_t i = 0; i < kStates; ++i) {
    a[i][i] = 0.7f;
    if (i > 0) a[i][i - 1] = 0.15f;
    if (i + 1 < kStates) a[i][i + 1] = 0.15f;
    float sum = 0.0f;
    for (const float v : a[i]) sum += v;
    if (sum > 1e-10f) {
      for (float& v : a[i]) v /= sum;
    }
  }
  return a;
}

// Distance to the nearest onset; NaN onsets never count as near.
class NearestOnset {
 public:
  explicit NearestOnset(std::span<const float> onsets)
      : onsets_(onsets), sorted_(std::is_sorted(onsets.begin(), onsets.end(), less_nan_last)) {}

  float distance(float t) const {
    if (!sorted_) {
      float best = std::numeric_limits<float>::infinity();
      for (const float o : onsets_) best = std::min(best, finite_or_inf(std::abs(t - o)));
      return best;
    }
    const auto it = std::lower_bound(onsets_.begin(), onsets_.end(), t, less_nan_last);
    float best = std::numeric_limits<float>::infinity();
    if (it != onsets_.begin()) best = finite_or_inf(std::abs(t - *(it - 1)));
    if (it != onsets_.end()) best = std::min(best, finite_or_inf(std::abs(*it - t)));
    return best;
  }

 private:
  static float finite_or_inf(float d) noexcept {
    return std::isnan(d) ? std::numeric_limits<float>::infinity() : d;
  }

  std::span<const float> onsets_;
  bool sorted_;
};

float emission_at(float d) noexcept { return std::exp(-(d * d) / 0.00125f); }

// Where the slots lie: the offset from the first onset, within half a
// period either way, whose slots over the whole song lie nearest the onsets
// (by the slots' own emissions). The first onset alone would put every slot
// on the "and" of a song that starts there; scored over the song, the phase
// does not change with silence in front or a first attack heard a little
// earlier.
float slot_offset(const NearestOnset& nearest, float first, float last, float period) {
  constexpr int kSteps = 64;
  const auto score = [&](float offset) {
    float sum = 0.0f;
    for (int k = 0;; ++k) {
      const float t = first + offset + static_cast<float>(k) * period;
      if (t > last + 0.5f * period) break;
      sum += emission_at(nearest.distance(t));
    }
    return sum;
  };
  float best = 0.0f;
  float best_score = score(0.0f);
  for (int f = -kSteps / 2 + 1; f <= kSteps / 2; ++f) {
    if (f == 0) continue;
    const float offset = period * static_cast<float>(f) / kSteps;
    const float s = score(offset);
    if (s > best_score * 1.0001f + 1e-6f) {
      best = offset;
      best_score = s;
    }
  }
  // Only a phase near the "and" of the first onset's, and clearly better,
  // moves the slots: the windows tracked again along a song keep the phase
  // their first onsets share.
  return std::abs(best) >= 0.375f * period && best_score >= 1.1f * score(0.0f) ? best : 0.0f;
}

}  // namespace

Result<std::vector<TrackedBeat>, DspError> track_beats_hmm(std::span<const float> onsets,
                                                           float bpm) {
  if (!(bpm > 1e-10f) || bpm > 300.0f) {
    return invalid_input(
        fmt::format("Invalid BPM estimate: {} (must be > 0 and <= 300)", plain_text(bpm)));
  }
  if (onsets.empty()) return invalid_input("Cannot track beats: no onsets provided");
  log_debug(kTarget, [&] {
    return fmt::format("Tracking beats with HMM: BPM={}, {} onsets", plain_text(bpm),
                       onsets.size());
  });

  const Matrix a = transition_matrix();
  const float period = 60.0f / bpm;
  const NearestOnset nearest(onsets);
  float t0 = onsets.front();
  const float span_s = onsets.back() - t0;
  // The phase search needs a real span (and a bounded one: its cost is 64
  // passes over the slots).
  if (std::isfinite(t0) && std::isfinite(span_s) && span_s > period && span_s / period < 1e5f) {
    t0 += slot_offset(nearest, t0, onsets.back(), period);
  }
  const float span_slots = std::ceil((onsets.back() - t0) / period);
  const auto invalid_range = [] { return processing_error("Cannot compute emissions: invalid time range"); };
  // 2^64 as a float: every finite value below it converts.
  if (!std::isfinite(span_slots) || span_slots >= 18446744073709551616.0f) return invalid_range();
  const std::uint64_t n = span_slots > 0.0f ? static_cast<std::uint64_t>(span_slots) : 0;
  if (n == std::numeric_limits<std::uint64_t>::max()) return invalid_range();
  const std::uint64_t slots = n + 1;

  std::vector<float> slot_time;
  std::vector<float> slot_distance;
  std::vector<float> emission;
  std::vector<std::array<std::uint8_t, kStates>> back;
  std::vector<std::uint8_t> path;
  if (!try_reserve(slot_time, slots) || !try_reserve(slot_distance, slots) ||
      !try_reserve(emission, slots) || !try_reserve(back, slots) || !try_resize(path, slots)) {
    return invalid_range();
  }

  for (std::uint64_t k = 0; k < slots; ++k) {
    const float t = static_cast<float>(k) * period + t0;
    const float d = nearest.distance(t);
    slot_time.push_back(t);
    slot_distance.push_back(d);
    // Every state shares the slot's emission: a Gaussian of 25 ms.
    emission.push_back(emission_at(d));
  }

  // Viterbi without rescaling: the scores underflow to 0 after some hundred
  // slots, from where the lowest state wins every tie.
  std::array<float, kStates> score{};
  for (std::size_t j = 0; j < kStates; ++j) score[j] = 0.2f * emission[0];
  back.push_back({});
  for (std::uint64_t k = 1; k < slots; ++k) {
    std::array<float, kStates> next{};
    std::array<std::uint8_t, kStates> from{};
    for (std::size_t j = 0; j < kStates; ++j) {
      float best = 0.0f;
      std::uint8_t arg = 0;
      for (std::size_t i = 0; i < kStates; ++i) {
        const float v = score[i] * a[i][j];
        if (v > best) {
          best = v;
          arg = static_cast<std::uint8_t>(i);
        }
      }
      next[j] = best * emission[k];
      from[j] = arg;
    }
    score = next;
    back.push_back(from);
  }
  std::uint8_t state = 0;
  for (std::size_t j = 1; j < kStates; ++j) {
    if (score[j] > score[state]) state = static_cast<std::uint8_t>(j);
  }
  for (std::uint64_t k = slots; k-- > 0;) {
    path[k] = state;
    state = back[k][state];
  }

  std::vector<TrackedBeat> beats;
  for (std::uint64_t k = 0; k < slots; ++k) {
    const float v = emission[k];  // the decoded state path[k] has this emission too
    if (!(v > 0.1f)) continue;
    const float d = slot_distance[k];
    const float bonus = d < 0.05f ? 0.3f * (1.0f - d / 0.05f) : 0.0f;
    beats.push_back({0, slot_time[k], std::min(0.7f * v + bonus, 1.0f)});
  }
  std::stable_sort(beats.begin(), beats.end(), [](const TrackedBeat& x, const TrackedBeat& y) {
    return less_nan_last(x.time_s, y.time_s);
  });
  log_debug(kTarget, [&] {
    return fmt::format("HMM beat tracking complete: {} beats detected", beats.size());
  });
  return beats;
}

}  // namespace mln::tempo
