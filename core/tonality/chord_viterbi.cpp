/*
 * Finds the best-scoring sequence of chord candidates by dynamic programming. Going forward, it
 * keeps the best total of a path ending in each candidate for one frame at a time, plus a back
 * pointer per candidate; a backward pass then reads the path off those pointers. Predecessors that
 * share a transition bonus sit in one score group, filled in list order, so one query answers for
 * the whole group. Where no finite path continues, the frame is marked as a cut and the backward
 * pass jumps to a stored end state instead.
 */
#include "core/tonality/chord_viterbi.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace mln::tonality {
namespace {

// Bonuses are added to scores, so their differences set how hard a change is. Another kind on the
// same root gives up 0.65 - (-0.03) = 0.68 against staying, and entering or leaving no-chord gives
// up 0.73; a change wins when the scores it gains outweigh that.
constexpr float kStay = 0.65f;
constexpr float kEnterOrLeave = -0.08f;
constexpr float kOtherKind = -0.03f;
constexpr float kRootStep = -0.026f;

constexpr std::size_t kRootGroups = 12;
constexpr std::size_t kPairGroups = 12 * kChordKindCount;

std::uint8_t kind_byte(ChordKind kind) { return static_cast<std::uint8_t>(kind); }

int root_distance(std::uint8_t a, std::uint8_t b) {
  // Distance is taken the shorter way round the twelve pitch classes, so it lies in 0 to 6: roots
  // 11 and 1 give d = 10 and a result of 2.
  const int d = std::abs(static_cast<int>(a % 12) - static_cast<int>(b % 12));
  return std::min(d, 12 - d);
}

float root_bonus(int distance) { return kRootStep * static_cast<float>(distance) / 6.0f; }

std::optional<float> eligible(const ScoreGroupEntry& entry, std::uint8_t excluded) {
  // Best and runner-up have different kinds, so excluding one kind still leaves the right maximum
  // in one of the two. kNoKind matches no chord kind and so excludes nothing.
  if (entry.best_kind != excluded) return entry.best_score;
  if (entry.runner_up_kind != kNoKind) return entry.runner_up_score;
  return std::nullopt;
}

float emission(const ChordCandidate& candidate) { return effective_score(candidate); }

// Index of the largest value, the later among equals; NaN never wins.
std::uint64_t last_argmax(std::span<const float> values) {
  std::optional<std::size_t> best;
  for (std::size_t j = 0; j < values.size(); ++j) {
    if (std::isnan(values[j])) continue;
    if (!best || values[j] >= values[*best]) best = j;
  }
  return best.value_or(0);
}

std::optional<float> best_finite(std::span<const float> values) {
  std::optional<float> best;
  for (float v : values) {
    if (std::isfinite(v) && (!best || v > *best)) best = v;
  }
  return best;
}

void offer(float& delta, std::uint64_t& bp, const std::optional<GroupBest>& found) {
  if (!found) return;
  // State indices of different groups interleave, so a tie between groups has to be settled here
  // by the lower index.
  if (found->value > delta || (found->value == delta && found->state < bp)) {
    delta = found->value;
    bp = found->state;
  }
}

}  // namespace

void score_group_push(ScoreGroup& group, std::uint64_t state, std::uint8_t kind, float value) {
  if (std::isnan(value)) return;
  if (group.empty()) {
    group.push_back({state, 0.0f, kNoKind, value, kind});
    return;
  }
  // Each entry starts as a copy of the one before, and one is added even when the value changes
  // nothing; the binary search relies on this unbroken prefix history.
  ScoreGroupEntry next = group.back();
  next.state = state;
  if (kind == next.best_kind) {
    if (value > next.best_score) next.best_score = value;
  } else {
    float cand_score = next.runner_up_score;
    std::uint8_t cand_kind = next.runner_up_kind;
    if (next.runner_up_kind == kNoKind || value > next.runner_up_score) {
      cand_score = value;
      cand_kind = kind;
    }
    // The strict comparison keeps the earlier kind on a tie. Kind 3 at 1.0, kind 5 at 0.8, then
    // kind 5 at 1.2 leave kind 5 best at 1.2 and kind 3 runner-up at 1.0.
    if (next.best_score < cand_score) {
      next.runner_up_score = next.best_score;
      next.runner_up_kind = next.best_kind;
      next.best_score = cand_score;
      next.best_kind = cand_kind;
    } else {
      next.runner_up_score = cand_score;
      next.runner_up_kind = cand_kind;
    }
  }
  group.push_back(next);
}

std::optional<GroupBest> score_group_best(const ScoreGroup& group, std::uint8_t excluded,
                                          float emission, float bonus) {
  if (group.empty()) return std::nullopt;
  const auto best = eligible(group.back(), excluded);
  if (!best) return std::nullopt;
  // The last entry covers the whole group, so g is its maximum. The search below compares rounded
  // sums rather than raw scores, so an earlier, slightly smaller score that rounds to the same sum
  // counts as a tie and wins.
  const float g = *best + emission + bonus;
  if (std::isnan(g) || g == -std::numeric_limits<float>::infinity()) return std::nullopt;
  // The eligible prefix maximum only grows, and so does its rounded sum.
  const auto first = std::partition_point(group.begin(), group.end(), [&](const ScoreGroupEntry& e) {
    const auto v = eligible(e, excluded);
    return !(v && *v + emission + bonus >= g);
  });
  return GroupBest{g, first->state};
}

// The decoder below does not call this; it applies the same cases group by group, so a change to
// the cases here must be made there too.
float chord_transition_bonus(const ChordCandidate& previous, const ChordCandidate& current) noexcept {
  const bool prev_chord = previous.is_chord();
  const bool cur_chord = current.is_chord();
  if (!prev_chord && !cur_chord) return kStay;
  if (prev_chord != cur_chord) return kEnterOrLeave;
  if (previous.root == current.root) return previous.kind == current.kind ? kStay : kOtherKind;
  return root_bonus(root_distance(previous.root, current.root));
}

std::vector<std::uint64_t> decode_chord_path(std::span<const std::vector<ChordCandidate>> lists) {
  if (lists.empty()) return {};
  for (const auto& list : lists) {
    if (list.empty()) return {};
  }
  const std::size_t frames = lists.size();

  std::vector<float> previous;
  std::vector<float> current;
  previous.reserve(kCandidatesPerFrame);
  current.reserve(kCandidatesPerFrame);
  for (const auto& c : lists[0]) previous.push_back(emission(c));

  std::vector<std::vector<std::uint64_t>> back(frames);
  // starts[t]: frame t is cut from frame t-1, whose state is side_ends[t].
  std::vector<std::uint8_t> starts(frames, 0);
  std::vector<std::uint64_t> side_ends(frames, 0);

  ScoreGroup no_chord;
  std::array<ScoreGroup, kRootGroups> roots;
  std::array<ScoreGroup, kPairGroups> pairs;

  for (std::size_t t = 1; t < frames; ++t) {
    const auto& prev_list = lists[t - 1];
    const auto& list = lists[t];
    current.assign(list.size(), -std::numeric_limits<float>::infinity());
    back[t].assign(list.size(), 0);

    // Path values grow by up to ~2.9 a frame; without re-basing, f32 would
    // lose the small differences between them within minutes.
    const auto base = best_finite(previous);
    if (!base) {
      // With no finite total to build on, this frame restarts from its own emissions as frame 0
      // did, and its back pointers go unused.
      starts[t] = 1;
      side_ends[t] = last_argmax(previous);
      for (std::size_t j = 0; j < list.size(); ++j) current[j] = emission(list[j]);
      previous.swap(current);
      continue;
    }
    for (float& v : previous) v -= *base;

    no_chord.clear();
    for (auto& g : roots) g.clear();
    for (auto& g : pairs) g.clear();
    for (std::size_t i = 0; i < prev_list.size(); ++i) {
      const auto& c = prev_list[i];
      if (!c.is_chord()) {
        score_group_push(no_chord, i, kind_byte(c.kind), previous[i]);
      } else {
        const std::uint8_t r = c.root % 12;
        score_group_push(roots[r], i, kind_byte(c.kind), previous[i]);
        // is_chord keeps the kind below 21 and the modulo keeps the root below 12, so the index
        // stays within 0 to 251; root 2 with kind 3 gives 45.
        score_group_push(pairs[r * kChordKindCount + kind_byte(c.kind)], i, kind_byte(c.kind),
                         previous[i]);
      }
    }

    for (std::size_t j = 0; j < list.size(); ++j) {
      const auto& c = list[j];
      const float e = emission(c);
      float& delta = current[j];
      std::uint64_t& bp = back[t][j];
      if (!c.is_chord()) {
        offer(delta, bp, score_group_best(no_chord, kNoKind, e, kStay));
        for (const auto& g : roots) offer(delta, bp, score_group_best(g, kNoKind, e, kEnterOrLeave));
        continue;
      }
      const std::uint8_t r = c.root % 12;
      offer(delta, bp, score_group_best(no_chord, kNoKind, e, kEnterOrLeave));
      offer(delta, bp, score_group_best(pairs[r * kChordKindCount + kind_byte(c.kind)], kNoKind, e, kStay));
      for (std::uint8_t g = 0; g < 12; ++g) {
        if (g == r) {
          // The candidate's own kind is excluded because the pair group above already offers it
          // with the stay bonus.
          offer(delta, bp, score_group_best(roots[g], kind_byte(c.kind), e, kOtherKind));
        } else {
          offer(delta, bp, score_group_best(roots[g], kNoKind, e, root_bonus(root_distance(g, r))));
        }
      }
    }
    // A frame that no finite path reaches cuts the song on both sides: the
    // frames before it end where they would end alone.
    if (!best_finite(current)) {
      // The next frame will find no finite base and restart as well, so this frame ends up alone
      // between two cuts.
      starts[t] = 1;
      side_ends[t] = last_argmax(previous);
    }
    previous.swap(current);
  }

  std::vector<std::uint64_t> path(frames, 0);
  path[frames - 1] = last_argmax(previous);
  // Each step needs path[t] settled before it can look up path[t - 1]. With a single frame t
  // starts at 0 and the loop is skipped.
  for (std::size_t t = frames - 1; t >= 1; --t) {
    path[t - 1] = starts[t] ? side_ends[t] : back[t][path[t]];
  }
  return path;
}

}  // namespace mln::tonality
