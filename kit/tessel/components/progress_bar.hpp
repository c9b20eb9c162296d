#pragma once
// The progress bar: an optional header (label left, detail or percentage
// right) over a pill whose fill glides to its fraction with a sheen while
// it moves, or a band sweeping across the track in busy mode.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kit/tessel/theme/theme.hpp"

namespace tessel {

struct ProgressConfig {
  // Hashes `id_text` for the id and clamps the fraction to [0, 1]; a
  // fraction that is not finite becomes 0.
  ProgressConfig(std::string_view id_text, float fraction);

  std::optional<std::string> label{};
  std::optional<std::string> detail{};  // takes the percentage's place
  std::uint64_t id = 1;
  float fraction = 0.0f;
  float height = 6.0f;
  NoticeTone tone = NoticeTone::Info;
  std::uint8_t busy = 0;
  std::uint8_t show_percent = 0;
};

Response progress_bar(const ProgressConfig& config, Region& region);
void paint_sheen_rect(const Painter& painter, Rect rect, std::uint8_t radius, Color32 colour);

}  // namespace tessel
