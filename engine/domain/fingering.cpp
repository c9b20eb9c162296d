/*
 * Scores the places where a pitch can be played and picks the cheapest. choose_fingering converts
 * the times to milliseconds, lists the candidate places, marks the strings that are taken, then
 * costs and sorts the candidates in fixed arrays on the stack. fingering_cost answers for a single
 * place by searching the busy spans itself, and both share cost_of, so their figures agree.
 * Nothing is remembered between calls: the caller passes in the previous place and the busy spans
 * and keeps them up to date.
 */
#include "engine/domain/fingering.hpp"

#include <limits>

#include "core/base/numeric.hpp"

namespace mln::domain {
namespace {

bool overlaps(const BusySpan& span, std::uint64_t start_ms, std::uint64_t end_ms) noexcept {
  // Both ranges are half-open, so a note that starts exactly when another ends does not overlap
  // it.
  return span.start_ms < end_ms && start_ms < span.end_ms;
}

std::uint64_t abs_diff(std::uint64_t a, std::uint64_t b) noexcept { return a > b ? a - b : b - a; }

// The cost with the busy-string test already answered. The terms are added
// in this order on purpose: float sums depend on it.
float cost_of(std::uint64_t string, std::uint8_t fret, const std::optional<PreviousPosition>& previous,
              bool busy, std::uint64_t start_ms) noexcept {
  float cost = 0.0f;
  if (fret == 0) {
    cost = 0.45f;
  } else if (fret >= 13) {
    // Fret 15 costs 3 * 0.55 = 1.65 before movement. Frets 8 to 12 cost nothing of their own, and
    // the bonus for frets 1 to 7 can make a total negative.
    cost = static_cast<float>(fret - 12) * 0.55f;
  }
  if (fret >= 1 && fret <= 7) cost -= 0.35f;
  // A penalty and not a ban: when every candidate's string is busy, one of them is still chosen.
  if (busy) cost += 50.0f;
  if (previous) {
    // A note that starts before the previous one ended has gap 0; the plain unsigned subtraction
    // would wrap to a huge gap and pick the lighter weight.
    const std::uint64_t gap = start_ms < previous->end_ms ? 0 : start_ms - previous->end_ms;
    const float weight = gap < 180 ? 0.85f : 0.35f;
    // From string 2 fret 5 to string 1 fret 7 after 100 ms, movement adds 2 * 0.85 + 0.25 = 1.95.
    cost += static_cast<float>(abs_diff(fret, previous->fret)) * weight +
            static_cast<float>(abs_diff(string, previous->string)) * 0.25f;
  }
  return cost;
}

}  // namespace

float fingering_cost(std::uint64_t string, std::uint8_t fret,
                     const std::optional<PreviousPosition>& previous,
                     std::span<const BusySpan> busy, std::uint64_t start_ms,
                     std::uint64_t end_ms) noexcept {
  bool taken = false;
  for (const BusySpan& span : busy) {
    if (span.string == string && overlaps(span, start_ms, end_ms)) {
      taken = true;
      break;
    }
  }
  return cost_of(string, fret, previous, taken, start_ms);
}

FretPosition choose_fingering(const FingeringInput& input,
                              std::span<const std::int32_t> open_pitches,
                              const std::optional<PreviousPosition>& previous,
                              std::span<const BusySpan> busy) noexcept {
  const std::uint64_t start_ms = seconds_to_ms(input.start_s);
  const std::uint64_t length_ms = seconds_to_ms(input.duration_s);
  // A zero length counts as 1 ms so that the range is not empty in the overlap test, and a sum
  // past the top of the range ends at the maximum.
  const std::uint64_t end_ms = checked_add(start_ms, length_ms == 0 ? 1 : length_ms)
                                   .value_or(std::numeric_limits<std::uint64_t>::max());

  const FretPositions candidates = positions_for_pitch(open_pitches, input.pitch);
  if (candidates.empty()) return best_position_for_pitch(input.pitch, open_pitches);
  // With a single candidate there is nothing to weigh, so it is returned even if its string is
  // busy.
  if (candidates.size() == 1) return candidates[0];

  // One pass over the busy spans answers the busy test for every string, so
  // each candidate costs exactly what fingering_cost gives without a rescan.
  bool taken[kMaxStrings] = {};
  for (const BusySpan& span : busy) {
    // The bound check keeps a span with an out-of-range string from writing past the array.
    if (span.string < kMaxStrings && overlaps(span, start_ms, end_ms)) taken[span.string] = true;
  }

  struct Scored {
    FretPosition position;
    float cost;
  };
  Scored scored[kMaxStrings];
  const std::size_t n = candidates.size();
  for (std::size_t i = 0; i < n; ++i) {
    const FretPosition p = candidates[i];
    scored[i] = {p, cost_of(p.string, p.fret, previous, taken[p.string], start_ms)};
  }
  // Stable insertion sort: cost ascending (costs that do not compare count
  // as equal), then fret ascending.
  const auto before = [](const Scored& a, const Scored& b) {
    if (a.cost < b.cost) return true;
    if (b.cost < a.cost) return false;
    return a.position.fret < b.position.fret;
  };
  for (std::size_t i = 1; i < n; ++i) {
    // Only a strictly better entry moves forward, so places equal in cost and fret keep their
    // candidate order.
    for (std::size_t j = i; j > 0 && before(scored[j], scored[j - 1]); --j) {
      std::swap(scored[j], scored[j - 1]);
    }
  }
  return scored[0].position;
}

}  // namespace mln::domain
