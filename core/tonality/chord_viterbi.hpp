#pragma once
// The chord path: one candidate per frame, chosen so that emissions plus
// transition bonuses add up to the most along the whole song.
//
//   ScoreGroup, score_group_push, score_group_best
//                        prefix-best lists: the best state of a group whose
//                        kind differs from a given one, in O(log n)
//   chord_transition_bonus  the bonus between two candidates
//   decode_chord_path    the path, one index per frame
//
// The bonus only depends on "no chord / same chord / same root / root
// distance", so the previous frame's states are grouped (one no-chord group,
// 12 root groups, 252 root-and-kind groups) and each state asks 13 groups
// instead of 253 predecessors.
//
// Thread: any. Realtime-safe: no.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/tonality/chord_candidates.hpp"

namespace mln::tonality {

// Kind byte meaning "no kind": an empty runner-up, or nothing excluded.
inline constexpr std::uint8_t kNoKind = 22;

// Entry i covers the states pushed so far (0 ..= i).
struct ScoreGroupEntry {
  std::uint64_t state = 0;       // index in the previous frame's list
  float runner_up_score = 0.0f;  // best value among kinds other than best_kind
  std::uint8_t runner_up_kind = kNoKind;
  float best_score = 0.0f;
  std::uint8_t best_kind = kNoKind;
};

using ScoreGroup = std::vector<ScoreGroupEntry>;

struct GroupBest {
  float value = 0.0f;
  std::uint64_t state = 0;
};

// A NaN value is not pushed.
void score_group_push(ScoreGroup& group, std::uint64_t state, std::uint8_t kind, float value);

// value = (best value of a kind other than `excluded`) + emission + bonus;
// state = the earliest pushed state reaching that value. None for an empty
// group, no eligible state, or a NaN or -inf value.
std::optional<GroupBest> score_group_best(const ScoreGroup& group, std::uint8_t excluded,
                                          float emission, float bonus);

float chord_transition_bonus(const ChordCandidate& previous, const ChordCandidate& current) noexcept;

// One index per frame; empty when there are no frames or any list is empty.
// Ties between predecessors go to the lower index, the final state to the
// later of equal maxima. A frame without a single finite path value cuts the
// song: the frames before it and after it are decoded as if alone.
std::vector<std::uint64_t> decode_chord_path(std::span<const std::vector<ChordCandidate>> lists);

}  // namespace mln::tonality
