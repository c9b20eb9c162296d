#pragma once
// The waveform overview the timeline draws: 40 columns per second of audio
// (480 to 4096 per recording) and a pyramid of coarser levels.
//
// The worker's order for a recording: waveform_columns(buffer,
// waveform_column_count(buffer)), then build_waveform_levels of the result.

#include <cstdint>
#include <vector>

#include "core/pcm/audio_buffer.hpp"

namespace mln::waveform {

struct WaveformColumn {
  float peak = 0.0f;  // 0 to 1
  float rms = 0.0f;   // never above the column's uncapped peak
  friend bool operator==(const WaveformColumn&, const WaveformColumn&) = default;
};

// round(frames / max(rate, 1) * 40), limited to 480..4096.
std::uint64_t waveform_column_count(const pcm::AudioBuffer& buffer);

// min(columns, frames) columns tiling the frames in order. Each frame counts
// as the mean of its finite samples over all channels (opposite channels
// cancel); a column's peak is capped at 1.0, its rms is not.
std::vector<WaveformColumn> waveform_columns(const pcm::AudioBuffer& buffer,
                                             std::uint64_t columns);

// Level 0 is the input; each further level halves the one before (pairs of
// columns: the larger peak, the mean rms capped at that peak) until a level
// holds at most 256 columns. An empty input gives no levels.
std::vector<std::vector<WaveformColumn>> build_waveform_levels(
    const std::vector<WaveformColumn>& columns);

}  // namespace mln::waveform
