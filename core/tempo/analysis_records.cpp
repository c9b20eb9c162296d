/*
 * Writes a key as text, either as a short note name or as the mode with the tonic's number just as
 * stored.
 */
#include "core/tempo/analysis_records.hpp"

#include <array>
#include <string_view>

#include <fmt/format.h>

#include "core/base/pitch_class_names.hpp"

namespace mln::tempo {

std::string key_name(MusicalKey key) {
  // The remainder keeps the index in 0..11: tonic 14 reads as 2.
  const std::string_view name = kSharpPitchClassNames[key.tonic % 12];
  if (key.mode == KeyMode::Minor) return fmt::format("{}m", name);
  return std::string(name);
}

std::string key_diagnostic_text(MusicalKey key) {
  return fmt::format("{}({})", key.mode == KeyMode::Minor ? "Minor" : "Major", key.tonic);
}

}  // namespace mln::tempo
