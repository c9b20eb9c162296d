#pragma once
// Key tracking over windows: a Viterbi pass that prefers staying in one key,
// the chosen keys merged into segments, and the song's dominant key.
//
//   key_transition_bonus  the bonus between two window keys
//   decode_key_path       one candidate index per window
//   key_segments          consecutive equal keys merged into spans
//   dominant_key          the key holding the most confidence x time
//
// Thread: any. Realtime-safe: no.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/tonality/key_scores.hpp"
#include "core/tonality/key_segment.hpp"

namespace mln::tonality {

float key_transition_bonus(const KeySegment& previous, const KeySegment& current) noexcept;

// Empty without windows. Ties keep the earliest predecessor, the last window
// the later of equal maxima; a NaN value never replaces.
std::vector<std::uint64_t> decode_key_path(std::span<const std::vector<KeySegment>> candidates);

// Path entries outside the lists are skipped.
std::vector<KeySegment> key_segments(std::span<const KeyWindow> windows,
                                     std::span<const std::vector<KeySegment>> candidates,
                                     std::span<const std::uint64_t> path, std::string_view label);

// None when no Major or Minor segment carries a positive, finite weight.
std::optional<KeyEstimate> dominant_key(std::span<const KeySegment> segments);

}  // namespace mln::tonality
