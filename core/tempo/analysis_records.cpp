#include "core/tempo/analysis_records.hpp"

#include <array>
#include <string_view>

#include <fmt/format.h>

namespace mln::tempo {

namespace {
constexpr std::array<std::string_view, 12> kSharpNames = {
    "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
}  // namespace

std::string key_name(MusicalKey key) {
  const std::string_view name = kSharpNames[key.tonic % 12];
  if (key.mode == KeyMode::Minor) return fmt::format("{}m", name);
  return std::string(name);
}

std::string key_diagnostic_text(MusicalKey key) {
  return fmt::format("{}({})", key.mode == KeyMode::Minor ? "Minor" : "Major", key.tonic);
}

}  // namespace mln::tempo
