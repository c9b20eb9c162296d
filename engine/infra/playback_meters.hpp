#pragma once
// The levels the mixer strips and the deck display draw while sound plays:
// the strips from the document at the playhead, the two sides from a peak
// meter over what the output put out.
//
//   MeterLevels, meter_levels_at_playhead
//   OutputMeter, advance_output_meter
//
// Thread: UI. Realtime-safe: no.

#include <array>
#include <chrono>
#include <optional>

#include "engine/domain/session_document.hpp"

namespace mln::infra {

// Seven levels for the deck display and the mixer, each 0..1 and finite:
// left level, left hold, right level, right hold, then the three strips.
struct MeterLevels {
  float rms = 0.0f;         // left level
  float peak_left = 0.0f;   // left hold
  float rms_trail = 0.0f;   // right level
  float peak_right = 0.0f;  // right hold
  float bass = 0.0f;
  float backing = 0.0f;
  float synth = 0.0f;

  friend bool operator==(const MeterLevels&, const MeterLevels&) = default;
};

// Seven levels for the document's playhead; `phase` advances by 0.37 rad.
MeterLevels meter_levels_at_playhead(const domain::SessionDocument& document, float& phase) noexcept;

// The peak meter of the output, per side (0 left, 1 right), in linear
// amplitude: the level jumps to each new peak and falls back 20 dB in 1.7 s;
// the hold keeps the largest peak for kOutputPeakHold, then falls as the
// level does, never below it.
inline constexpr std::chrono::milliseconds kOutputPeakHold{1500};
struct OutputMeter {
  std::array<float, 2> level{};
  std::array<float, 2> hold{};
  std::array<std::chrono::steady_clock::time_point, 2> held_at{};
  std::optional<std::chrono::steady_clock::time_point> last;
};
void advance_output_meter(OutputMeter& meter, std::array<float, 2> peaks,
                          std::chrono::steady_clock::time_point now) noexcept;

}  // namespace mln::infra
