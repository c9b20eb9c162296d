/*
 * Maps each tuning to its key, label and open-string pitches, and converts between pitches and
 * string and fret places. The open-pitch tables are built at compile time, and the other pitch
 * functions reach them through open_string_pitches. The searches with a given tuning end up in the
 * versions that take a list of open pitches. Out-of-range strings, frets and pitches are capped or
 * sent to a nearest place rather than reported as errors.
 */
#include "engine/domain/tuning.hpp"

#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>

#include "core/base/ascii_lower.hpp"
#include "core/base/pitch_class_names.hpp"
#include "core/base/unicode_trim.hpp"
#include "core/tuning_presets/open_string_pitch.hpp"

namespace mln::domain {
namespace {

// The editor indexes strings from the highest one: the preset lists read
// backwards, as MIDI pitches.
template <std::size_t N>
constexpr std::array<std::int32_t, N> highest_first(
    const std::array<tuning_presets::OpenStringPitch, N>& lowest_first) {
  std::array<std::int32_t, N> out{};
  // For four strings, out[0] takes lowest_first[3], so 28, 33, 38, 43 becomes 43, 38, 33, 28.
  for (std::size_t i = 0; i < N; ++i) out[i] = lowest_first[N - 1 - i].midi_pitch();
  return out;
}

// These tables live as long as the program, which is why open_string_pitches can return spans into
// them.
constexpr auto kStandardOpen = highest_first(tuning_presets::kStandard4);
constexpr auto kDropDOpen = highest_first(tuning_presets::kDropD);
constexpr auto kFiveStringOpen = highest_first(tuning_presets::kStandard5);

// The limit equals the capacity of FretPositions, whose push_back silently drops whatever does not
// fit. The result is a view of the caller's data, not a copy.
std::span<const std::int32_t> capped(std::span<const std::int32_t> open) noexcept {
  return open.size() > kMaxStrings ? open.first(kMaxStrings) : open;
}

}  // namespace

std::string_view tuning_key(Tuning tuning) noexcept {
  switch (tuning) {
    case Tuning::DropD: return "drop-d";
    case Tuning::FiveString: return "standard-5";
    // Standard leaves the switch to reach the final return, which also gives a value outside the
    // enum a defined result.
    case Tuning::Standard: break;
  }
  return "standard";
}

std::string_view tuning_label(Tuning tuning) noexcept {
  switch (tuning) {
    case Tuning::DropD: return "D A D G";
    case Tuning::FiveString: return "B E A D G";
    case Tuning::Standard: break;
  }
  return "E A D G";
}

std::span<const std::int32_t> open_string_pitches(Tuning tuning) noexcept {
  switch (tuning) {
    case Tuning::DropD: return kDropDOpen;
    case Tuning::FiveString: return kFiveStringOpen;
    case Tuning::Standard: break;
  }
  return kStandardOpen;
}

std::size_t string_count(Tuning tuning) noexcept { return open_string_pitches(tuning).size(); }

// The subtraction cannot wrap, since each table has four or five strings.
std::uint64_t last_string_index(Tuning tuning) noexcept { return string_count(tuning) - 1; }

Tuning parse_tuning_name(std::string_view text) {
  const std::string key = ascii_lower(trim_unicode_white_space(text));
  if (key == "drop-d" || key == "drop_d" || key == "drop d") return Tuning::DropD;
  if (key == "5string" || key == "5-string" || key == "standard-5" || key == "standard_5") {
    return Tuning::FiveString;
  }
  return Tuning::Standard;
}

PitchRange tuning_pitch_range(Tuning tuning) noexcept {
  const auto open = open_string_pitches(tuning);
  // Dereferencing both iterators relies on the table not being empty. For drop D this finds 26 and
  // 43, giving the range 26 to 67.
  const auto [lo, hi] = std::minmax_element(open.begin(), open.end());
  return {*lo, *hi + kHighestFret};
}

PitchAtPosition pitch_at_position(Tuning tuning, std::uint64_t string, std::uint8_t fret) noexcept {
  const auto open = open_string_pitches(tuning);
  const std::uint64_t s = std::min<std::uint64_t>(string, open.size() - 1);
  const std::uint8_t f = std::min(fret, kHighestFret);
  return {open[s] + f, f};
}

FretPositions positions_for_pitch(std::span<const std::int32_t> open_pitches,
                                  std::int32_t pitch) noexcept {
  FretPositions out;
  const auto open = capped(open_pitches);
  for (std::size_t s = 0; s < open.size(); ++s) {
    // Widened to 64 bits so that an extreme pitch cannot overflow the subtraction.
    const std::int64_t fret = std::int64_t{pitch} - open[s];
    // The range check has to come before the cast: a fret of -1 would otherwise turn into 255.
    if (fret >= 0 && fret <= kHighestFret) out.push_back({s, static_cast<std::uint8_t>(fret)});
  }
  return out;
}

FretPositions positions_for_pitch(Tuning tuning, std::int32_t pitch) noexcept {
  return positions_for_pitch(open_string_pitches(tuning), pitch);
}

FretPosition best_position_for_pitch(std::int32_t pitch,
                                     std::span<const std::int32_t> open_pitches) noexcept {
  const auto open = capped(open_pitches);
  std::optional<FretPosition> best;
  for (std::size_t s = 0; s < open.size(); ++s) {
    const std::int64_t fret = std::int64_t{pitch} - open[s];
    if (fret < 0 || fret > kHighestFret) continue;
    // The strict comparison keeps the earlier string when two frets are equal.
    if (!best || fret < best->fret) best = FretPosition{s, static_cast<std::uint8_t>(fret)};
  }
  if (best) return *best;

  // Reached when no string can play the pitch. Each string offers its closest end, fret 0 or 24,
  // and the smallest distance wins. For pitch 20 in standard tuning the distances are 23, 18, 13
  // and 8, so the last string is chosen. An empty list skips the loop and gives string 0, fret 0.
  FretPosition nearest;
  std::int64_t nearest_distance = -1;
  for (std::size_t s = 0; s < open.size(); ++s) {
    const std::int64_t fret = std::clamp<std::int64_t>(std::int64_t{pitch} - open[s], 0, kHighestFret);
    const std::int64_t distance = std::llabs(std::int64_t{pitch} - (open[s] + fret));
    // A negative distance means that no string has been looked at yet, so the first one is always
    // taken.
    if (nearest_distance < 0 || distance < nearest_distance) {
      nearest = {s, static_cast<std::uint8_t>(fret)};
      nearest_distance = distance;
    }
  }
  return nearest;
}

FretPosition position_for_pitch(Tuning tuning, std::int32_t pitch,
                                std::optional<std::uint64_t> preferred_string) noexcept {
  const auto open = open_string_pitches(tuning);
  if (preferred_string) {
    const std::uint64_t s = std::min<std::uint64_t>(*preferred_string, open.size() - 1);
    // A preferred string that cannot reach the pitch is ignored, not clamped to its nearest fret.
    const std::int64_t fret = std::int64_t{pitch} - open[s];
    if (fret >= 0 && fret <= kHighestFret) return {s, static_cast<std::uint8_t>(fret)};
  }
  return best_position_for_pitch(pitch, open);
}

std::string midi_note_name(std::int32_t pitch) {
  // Without the clamp a negative pitch would give a negative remainder and index before the name
  // table. Pitch 60 gives name 0 and octave 60 / 12 - 1 = 4.
  const std::int32_t p = std::clamp(pitch, 0, 127);
  return fmt::format("{}{}", kSharpPitchClassNames[p % 12], p / 12 - 1);
}

}  // namespace mln::domain
