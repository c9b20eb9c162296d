#pragma once
// The fingering cost model: which place on the neck a note is played at, so
// that the hand moves little and stays low. On the transcription's main
// road: nothing here allocates.

#include <cstdint>
#include <optional>
#include <span>

#include "engine/domain/tuning.hpp"

namespace mln::domain {

// The plain note record, times in seconds.
struct FingeringInput {
  double start_s = 0.0;
  double duration_s = 0.0;
  std::uint8_t pitch = 0;     // 0..127
  std::uint8_t velocity = 0;  // 0..127

  friend bool operator==(const FingeringInput&, const FingeringInput&) = default;
};

// Where the previous note was played and when it ended.
struct PreviousPosition {
  std::uint64_t string = 0;
  std::uint8_t fret = 0;
  std::uint64_t end_ms = 0;
};

// The time a string is taken by an earlier note, [start_ms, end_ms).
struct BusySpan {
  std::uint64_t string = 0;
  std::uint64_t start_ms = 0;
  std::uint64_t end_ms = 0;
};

// Cost of playing [start_ms, end_ms) at (string, fret), in float arithmetic:
// open 0.45, frets 1..7 -0.35, 13 and up 0.55 per fret above 12, +50 on a
// busy string, movement 0.85 (gap < 180 ms) or 0.35 per fret and 0.25 per
// string from the previous place.
float fingering_cost(std::uint64_t string, std::uint8_t fret,
                     const std::optional<PreviousPosition>& previous,
                     std::span<const BusySpan> busy, std::uint64_t start_ms,
                     std::uint64_t end_ms) noexcept;

// The cheapest place of the input's pitch (ties to the lower fret); the
// nearest reachable place when no string can play it. Velocity is not used.
FretPosition choose_fingering(const FingeringInput& input,
                              std::span<const std::int32_t> open_pitches,
                              const std::optional<PreviousPosition>& previous,
                              std::span<const BusySpan> busy) noexcept;

}  // namespace mln::domain
