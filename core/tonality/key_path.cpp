/*
 * Turns scored key candidates per window into a steady key path and sums it up. decode_key_path
 * adds confidences and transition bonuses forward through the windows, remembers the best
 * predecessor of a candidate, then walks back from the best end. key_segments reads the chosen
 * candidates and joins neighbours of one key, and dominant_key weighs such segments against one
 * another. Path entries are indices into the candidate lists, so key_segments needs the same lists
 * that were decoded.
 */
#include "core/tonality/key_path.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "core/tonality/detail/float_order.hpp"

namespace mln::tonality {
namespace {

bool has_key(const KeySegment& k) { return k.mode == KeyMode::Major || k.mode == KeyMode::Minor; }

}  // namespace

float key_transition_bonus(const KeySegment& previous, const KeySegment& current) noexcept {
  const bool a = has_key(previous);
  const bool b = has_key(current);
  if (!a && !b) return 0.08f;
  if (a != b) return -0.04f;
  // Tonic is tested before mode, so C major to C minor costs 0.04 while C major to A minor costs
  // 0.12.
  if (previous.tonic != current.tonic) return -0.12f;
  return previous.mode == current.mode ? 0.18f : -0.04f;
}

std::vector<std::uint64_t> decode_key_path(std::span<const std::vector<KeySegment>> candidates) {
  const std::size_t n = candidates.size();
  if (n == 0) return {};
  std::vector<float> previous;
  std::vector<float> current;
  for (const auto& c : candidates[0]) previous.push_back(c.confidence);
  std::vector<std::vector<std::uint64_t>> back(n);
  for (std::size_t t = 1; t < n; ++t) {
    const auto& prev_list = candidates[t - 1];
    const auto& list = candidates[t];
    // Minus infinity lets the first real predecessor win, and the strict test below drops NaN.
    // After an empty list, later scores stay at minus infinity with predecessor 0.
    current.assign(list.size(), -std::numeric_limits<float>::infinity());
    back[t].assign(list.size(), 0);
    for (std::size_t j = 0; j < list.size(); ++j) {
      for (std::size_t i = 0; i < prev_list.size(); ++i) {
        // C major at 0.5 beats G major at 0.6 as predecessor of C major at 0.5: 1.18 against 0.98.
        const float v = previous[i] + list[j].confidence + key_transition_bonus(prev_list[i], list[j]);
        if (v > current[j]) {
          current[j] = v;
          back[t][j] = i;
        }
      }
    }
    previous.swap(current);
  }
  std::vector<std::uint64_t> path(n, 0);
  std::optional<std::size_t> last;
  for (std::size_t j = 0; j < previous.size(); ++j) {
    if (!std::isnan(previous[j]) && (!last || previous[j] >= previous[*last])) last = j;
  }
  path[n - 1] = last.value_or(0);
  for (std::size_t t = n - 1; t >= 1; --t) {
    const auto& bp = back[t];
    path[t - 1] = path[t] < bp.size() ? bp[path[t]] : 0;
  }
  return path;
}

std::vector<KeySegment> key_segments(std::span<const KeyWindow> windows,
                                     std::span<const std::vector<KeySegment>> candidates,
                                     std::span<const std::uint64_t> path, std::string_view label) {
  std::vector<KeySegment> segments;
  const std::size_t n = std::min(path.size(), windows.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (i >= candidates.size() || path[i] >= candidates[i].size()) continue;
    const KeySegment& c = candidates[i][path[i]];
    if (!segments.empty() && segments.back().tonic == c.tonic && segments.back().mode == c.mode) {
      auto& last = segments.back();
      // Windows of 0-4 s and 2-6 s in one key merge to 0-6 s. A different key at 4-8 s still
      // starts at 4 s, so segments may overlap.
      last.end_s = windows[i].end_s;
      if (std::isnan(last.confidence) || c.confidence > last.confidence) last.confidence = c.confidence;
      continue;
    }
    segments.push_back({std::string(label), windows[i].start_s, windows[i].end_s, c.confidence, c.mode, c.tonic});
  }
  return segments;
}

std::optional<KeyEstimate> dominant_key(std::span<const KeySegment> segments) {
  struct Tally {
    std::optional<std::size_t> first;
    double total = 0.0;
    float largest = 0.0f;
  };
  std::array<Tally, 24> tallies{};
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const auto& s = segments[i];
    if (!has_key(s)) continue;
    const float w = detail::max0(s.confidence) * detail::max0(s.end_s - s.start_s);
    if (!(w > 0.0f) || !std::isfinite(w)) continue;
    // A minor lands in slot 9 x 2 + 1 = 19, which the return below takes apart again: 19 / 2 = 9,
    // and odd means Minor.
    auto& tally = tallies[(s.tonic % 12u) * 2u + (s.mode == KeyMode::Minor ? 1u : 0u)];
    if (!tally.first) {
      tally.first = i;
      tally.largest = s.confidence;
    } else if (std::isnan(tally.largest) || s.confidence > tally.largest) {
      tally.largest = s.confidence;
    }
    tally.total += w;
  }
  std::optional<std::size_t> winner;
  for (std::size_t k = 0; k < tallies.size(); ++k) {
    if (!tallies[k].first) continue;
    // Equal totals go to the key whose first counted segment comes earlier, not to the lower slot.
    if (!winner || tallies[k].total > tallies[*winner].total ||
        (tallies[k].total == tallies[*winner].total && *tallies[k].first < *tallies[*winner].first)) {
      winner = k;
    }
  }
  if (!winner) return std::nullopt;
  const auto& t = tallies[*winner];
  const auto& first = segments[*t.first];
  return KeyEstimate{first.label, t.largest, (*winner % 2) ? KeyMode::Minor : KeyMode::Major,
                     static_cast<std::uint8_t>(*winner / 2)};
}

}  // namespace mln::tonality
