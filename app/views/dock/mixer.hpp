#pragma once
// The mixer pane: the monitor presets over four channel strips (bass,
// backing, synth, master). It reads the document and the meters and only
// pushes actions; the dispatcher applies them and playback follows.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "app/state/frame_view.hpp"
#include "kit/tessel/ui/region.hpp"

namespace mln::app {

inline constexpr std::size_t kMonitorPresetCount = 5;

// Which presets can be picked: Orig, NoBass, +Synth, Bass, Synth.
std::array<bool, kMonitorPresetCount> monitor_presets_enabled(const domain::SessionDocument& doc) noexcept;
// The preset the strip states stand for; none when they match no preset.
std::optional<std::uint8_t> monitor_preset_of(const domain::SessionDocument& doc) noexcept;

// What one stem strip shows this pass.
struct StemStripView {
  bool live = false;
  bool solo = false;  // off while not live, whatever the document holds
  bool mute = false;
  float gain = 1.0f;
  float meter = 0.0f;  // 0..1
};
StemStripView stem_strip_view(const domain::SessionDocument& doc, const MeterLevels& levels,
                              MixerStrip strip) noexcept;
// The larger master level (a NaN level yields the other), clamped to 0..1.
float master_meter(const MeterLevels& levels) noexcept;
// The master's "0 dB" flag.
bool master_at_unity(float gain) noexcept;

// The strips row for the row's available size and the pane's content height.
struct StripsRowLayout {
  float width = 0.0f;
  float height = 0.0f;
  float gap = 0.0f;
  float strip_width = 0.0f;
  float strip_height = 0.0f;
  bool compact = false;
  bool icons = false;
};
StripsRowLayout strips_row_layout(float available_width, float available_height, float content_height) noexcept;

void show_mixer_pane(tessel::Region& ui, const FrameView& view, std::vector<AppAction>& actions);

}  // namespace mln::app
