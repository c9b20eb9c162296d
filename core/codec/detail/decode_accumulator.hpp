#pragma once
// The state of one running decode, free of any decoding library: every
// decoded packet is checked against the limits and appended as interleaved
// 32-bit floats to one growing sample list.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "core/codec/codec_error.hpp"
#include "core/codec/decode_limits.hpp"

namespace mln::codec::detail {

// Sample formats a decoder may deliver. The 24-bit formats are held in
// 32-bit containers. S64 is beyond the ten classic formats; it maps as s/2^63.
enum class SampleFormat : std::uint8_t { U8, U16, U24, U32, S8, S16, S24, S32, F32, F64, S64 };

// One decoded packet as the decoder hands it over.
struct PacketView {
  std::uint32_t sample_rate = 0;
  std::uint64_t channels = 0;
  std::uint64_t frames = 0;    // frames in this packet
  std::uint64_t capacity = 0;  // the most frames the decoder's buffer can hold
  SampleFormat format = SampleFormat::F32;
  // false: one plane per channel; true: a single plane, frames interleaved.
  bool interleaved = false;
  std::span<const void* const> planes;
};

std::expected<void, CodecError> check_sample_rate(std::uint64_t rate, const DecodeLimits& limits);
std::expected<void, CodecError> check_channel_count(std::uint64_t channels,
                                                    const DecodeLimits& limits);
// The three checks on a declared frame count (total, or per packet).
std::expected<void, CodecError> check_frame_count(std::uint64_t count,
                                                  std::optional<std::uint32_t> rate,
                                                  std::optional<std::uint64_t> channels,
                                                  const DecodeLimits& limits);

// Converts the packet's samples to float, frame by frame, channel by channel,
// into out[0 .. frames x channels).
void interleave_packet_samples(const PacketView& packet, float* out) noexcept;

struct DecodedSamples {
  std::vector<float> samples;  // interleaved
  std::uint32_t sample_rate = 0;
  std::uint64_t channels = 0;
  std::uint64_t unreadable_stretches = 0;  // see DecodeNotes
};

// Keep: the samples are converted and appended. Count: every check runs on
// the counts alone and nothing is stored, so a stream can be measured
// against the limits without the memory they stand for.
enum class SampleUse : std::uint8_t { Keep, Count };

class DecodeAccumulator {
 public:
  DecodeAccumulator(const DecodeLimits& limits, std::optional<std::uint64_t> declared_channels,
                    std::optional<std::uint32_t> declared_rate, SampleUse use = SampleUse::Keep)
      : limits_(limits), channels_(declared_channels), sample_rate_(declared_rate), use_(use) {}

  std::expected<void, CodecError> append(const PacketView& packet);

  // Reserves room up front for a stream that declares its length, so that a
  // long recording is not copied at every doubling. Only a hint: a
  // reservation that fails or exceeds the limits is skipped, and the
  // doubling reports what real data needs. The declaration counts only as
  // far as `encoded_bytes` of input could hold it, so a header alone cannot
  // make us reserve gigabytes.
  void reserve_for_declared_frames(std::uint64_t frames, std::uint64_t channels,
                                   std::uint64_t encoded_bytes) noexcept;

  // 44100 Hz and 2 channels stand in for what was never declared or decoded,
  // and pass the rate and channel checks once more.
  std::expected<DecodedSamples, CodecError> finish() &&;

  std::uint64_t frames() const noexcept { return frames_; }

 private:
  std::expected<void, CodecError> reserve_decoded_samples(std::uint64_t need, std::uint32_t rate,
                                                          std::uint64_t channels);

  DecodeLimits limits_;
  std::optional<std::uint64_t> channels_;
  std::optional<std::uint32_t> sample_rate_;
  SampleUse use_;
  std::vector<float> samples_;
  std::uint64_t sample_count_ = 0;  // samples_.size() when kept
  std::uint64_t frames_ = 0;
};

}  // namespace mln::codec::detail
