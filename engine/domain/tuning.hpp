#pragma once
// The three bass tunings and the arithmetic between pitches and fretboard
// places. Strings are indexed from the highest-pitched one (0 is always the
// G string); every string plays from its open pitch to open + 24.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace mln::domain {

enum class Tuning : std::uint8_t {
  Standard = 0,    // "standard", "E A D G"
  DropD = 1,       // "drop-d", "D A D G"
  FiveString = 2,  // "standard-5", "B E A D G"
};

inline constexpr std::uint8_t kHighestFret = 24;
// Longest open-string list a place search handles; our tunings have 4 or 5.
inline constexpr std::size_t kMaxStrings = 8;

struct FretPosition {
  std::uint64_t string = 0;
  std::uint8_t fret = 0;

  friend bool operator==(const FretPosition&, const FretPosition&) = default;
};

// The places that play one pitch, in table order (highest string first).
// Fixed capacity: the fingering's inner loop must not allocate.
class FretPositions {
 public:
  void push_back(FretPosition p) noexcept {
    if (size_ < items_.size()) items_[size_++] = p;
  }
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  const FretPosition& operator[](std::size_t i) const noexcept { return items_[i]; }
  const FretPosition* begin() const noexcept { return items_.data(); }
  const FretPosition* end() const noexcept { return items_.data() + size_; }

 private:
  std::array<FretPosition, kMaxStrings> items_{};
  std::size_t size_ = 0;
};

struct PitchRange {
  std::int32_t lowest = 0;   // lowest open pitch
  std::int32_t highest = 0;  // highest open pitch + 24
};

struct PitchAtPosition {
  std::int32_t pitch = 0;
  std::uint8_t fret = 0;  // the fret as used, capped at 24
};

std::string_view tuning_key(Tuning tuning) noexcept;
std::string_view tuning_label(Tuning tuning) noexcept;
std::span<const std::int32_t> open_string_pitches(Tuning tuning) noexcept;
std::size_t string_count(Tuning tuning) noexcept;
std::uint64_t last_string_index(Tuning tuning) noexcept;

// Trimmed, ASCII case-insensitive; anything unknown is the standard tuning.
Tuning parse_tuning_name(std::string_view text);

PitchRange tuning_pitch_range(Tuning tuning) noexcept;

// String capped at the last string, fret at 24.
PitchAtPosition pitch_at_position(Tuning tuning, std::uint64_t string, std::uint8_t fret) noexcept;

FretPositions positions_for_pitch(std::span<const std::int32_t> open_pitches,
                                  std::int32_t pitch) noexcept;
FretPositions positions_for_pitch(Tuning tuning, std::int32_t pitch) noexcept;

// The playable place with the lowest fret; for an unplayable pitch the
// nearest reachable one (ties to the earlier string).
FretPosition best_position_for_pitch(std::int32_t pitch,
                                     std::span<const std::int32_t> open_pitches) noexcept;

// The preferred string (capped at the last) when it can play the pitch,
// else best_position_for_pitch.
FretPosition position_for_pitch(Tuning tuning, std::int32_t pitch,
                                std::optional<std::uint64_t> preferred_string) noexcept;

// "E1" for 28, "C4" for 60; the pitch is clamped to 0..127, sharps only.
std::string midi_note_name(std::int32_t pitch);

}  // namespace mln::domain
