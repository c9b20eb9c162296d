#pragma once
// Cutting a mono signal into overlapping analysis frames.
//
// Frames start every `hop` samples from sample 0 until a start reaches the
// end of the signal, so L samples give ceil(L / hop) frames. Every frame holds
// exactly `frame_size` samples: frames running past the end are filled with
// zeros, never shortened or dropped.

#include <cstdint>
#include <span>
#include <vector>

namespace mln::fft {

struct FrameConfig {
  std::uint64_t frame_size = 0;  // samples per frame
  std::uint64_t hop = 0;         // samples between two frame starts
  std::uint32_t sample_rate = 0; // Hz; only time-stamps the frames
};

struct AudioFrame {
  std::vector<float> samples;      // frame_size values, zeros past the signal
  std::uint64_t index = 0;         // position in the sequence, from 0
  std::uint64_t start_sample = 0;  // first sample's index in the signal
  float time_s = 0.0f;             // start_sample / sample_rate; 0 at rate 0
};

// The number of frames slice_frames makes; 0 for an empty signal, a zero
// frame size or a zero hop.
std::uint64_t frame_count(std::uint64_t signal_length, const FrameConfig& config) noexcept;

// The start time of the frame beginning at `start_sample`, in single
// precision; 0 when the rate is 0.
float frame_time_s(std::uint64_t start_sample, std::uint32_t sample_rate) noexcept;

// The start after `start`, saturating at the largest 64-bit value.
std::uint64_t next_frame_start(std::uint64_t start, std::uint64_t hop) noexcept;

std::vector<AudioFrame> slice_frames(std::span<const float> samples, const FrameConfig& config);

}  // namespace mln::fft
