#pragma once
// The chord path by brute force, for checking the grouped decoder and
// timing it: every predecessor of every state.

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "core/tonality/chord_viterbi.hpp"

namespace mln::tonality::test {

// Every predecessor of every state, with the decoder's arithmetic: the
// previous values re-based on their best finite value, (value + emission) +
// bonus, strict improvement in index order; a frame without a finite value
// cuts the links on both of its sides.
inline std::vector<std::uint64_t> all_pairs_chord_path(const std::vector<std::vector<ChordCandidate>>& lists) {
  if (lists.empty()) return {};
  for (const auto& l : lists) {
    if (l.empty()) return {};
  }
  auto argmax = [](const std::vector<float>& v) {
    std::optional<std::size_t> best;
    for (std::size_t j = 0; j < v.size(); ++j) {
      if (!std::isnan(v[j]) && (!best || v[j] >= v[*best])) best = j;
    }
    return static_cast<std::uint64_t>(best.value_or(0));
  };
  const std::size_t n = lists.size();
  std::vector<float> prev;
  for (const auto& c : lists[0]) prev.push_back(effective_score(c));
  std::vector<std::vector<std::uint64_t>> back(n);
  std::vector<std::optional<std::uint64_t>> restart(n);
  for (std::size_t t = 1; t < n; ++t) {
    std::optional<float> base;
    for (float v : prev) {
      if (std::isfinite(v) && (!base || v > *base)) base = v;
    }
    std::vector<float> cur(lists[t].size(), -std::numeric_limits<float>::infinity());
    back[t].assign(lists[t].size(), 0);
    if (!base) {
      restart[t] = argmax(prev);
      for (std::size_t j = 0; j < cur.size(); ++j) cur[j] = effective_score(lists[t][j]);
      prev = cur;
      continue;
    }
    for (float& v : prev) v -= *base;
    for (std::size_t j = 0; j < cur.size(); ++j) {
      const float e = effective_score(lists[t][j]);
      for (std::size_t i = 0; i < prev.size(); ++i) {
        const float v = prev[i] + e + chord_transition_bonus(lists[t - 1][i], lists[t][j]);
        if (v > cur[j]) {
          cur[j] = v;
          back[t][j] = i;
        }
      }
    }
    bool finite = false;
    for (float v : cur) finite = finite || std::isfinite(v);
    if (!finite) restart[t] = argmax(prev);
    prev = cur;
  }
  std::vector<std::uint64_t> path(n);
  path[n - 1] = argmax(prev);
  for (std::size_t t = n - 1; t >= 1; --t) path[t - 1] = restart[t] ? *restart[t] : back[t][path[t]];
  return path;
}

}  // namespace mln::tonality::test
