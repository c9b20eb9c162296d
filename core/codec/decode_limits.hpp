#pragma once
// The bounds of one decode. Every size the input could make the decoder
// allocate is checked against these before the memory is asked for.

#include <cstdint>
#include <expected>
#include <limits>

#include "core/codec/codec_error.hpp"

namespace mln::codec {

struct DecodeLimits {
  std::uint64_t max_encoded_bytes = 0;     // input size in bytes
  std::uint64_t max_channels = 0;
  std::uint64_t max_duration_seconds = 0;  // becomes a frame limit of rate x this
  std::uint64_t max_frames = 0;            // one frame = one sample per channel
  std::uint64_t max_samples = 0;           // frames x channels
  std::uint32_t min_sample_rate = 0;       // Hz
  std::uint32_t max_sample_rate = 0;       // Hz

  friend bool operator==(const DecodeLimits&, const DecodeLimits&) = default;
};

// The record that restricts nothing. What remains enforced is what no limit
// can switch off: a non-zero rate, at least one channel, a stable rate and
// channel count, overflow checks and allocation failures.
constexpr DecodeLimits unlimited_decode_limits() noexcept {
  constexpr auto max64 = std::numeric_limits<std::uint64_t>::max();
  return DecodeLimits{
      .max_encoded_bytes = max64,
      .max_channels = max64,
      .max_duration_seconds = max64,
      .max_frames = max64,
      .max_samples = max64,
      .min_sample_rate = 1,
      .max_sample_rate = std::numeric_limits<std::uint32_t>::max(),
  };
}

// Every 64-bit field non-zero and 1 <= min_sample_rate <= max_sample_rate.
std::expected<void, CodecError> validate_limits(const DecodeLimits& limits);

}  // namespace mln::codec
