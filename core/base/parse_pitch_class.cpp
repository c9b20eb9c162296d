/*
 * Turns a pitch name into a number from 0 to 11 by adding an accidental's shift to its letter's
 * value.
 */
#include "core/base/parse_pitch_class.hpp"

#include "core/base/unicode_trim.hpp"

namespace mln {

std::optional<std::uint8_t> parse_pitch_class(std::string_view text,
                                              std::span<const PitchAccidental> accidentals) noexcept {
  const std::string_view t = trim_unicode_white_space(text);
  if (t.empty()) return std::nullopt;
  const std::optional<int> letter = pitch_letter_value(t[0]);
  if (!letter) return std::nullopt;
  const std::string_view rest = t.substr(1);
  std::optional<int> shift;
  if (rest.empty()) shift = 0;
  for (const PitchAccidental& a : accidentals) {
    if (!shift && rest == a.text) shift = a.semitones;
  }
  if (!shift) return std::nullopt;
  // The remainder keeps its sign in C++, so it is wrapped twice: C with -1 gives -1, then 11.
  return static_cast<std::uint8_t>((((*letter + *shift) % 12) + 12) % 12);
}

}  // namespace mln
