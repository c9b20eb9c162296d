/*
 * Turns a source of any accepted layout into left and right lists of one exact length at the
 * output rate. prepare_playback_frames checks the source, computes that length and reserves both
 * lists, then either copies frame by frame or hands over to resample_prepared. The latter folds
 * each chunk to stereo, runs it through the resampler and, if frames are still missing at the end
 * of the source, pushes one chunk of zeros through. Both lists grow in step, so the length of the
 * left one stands for both.
 */
#include "core/resample/playback_frames.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

#include "core/base/numeric.hpp"
#include "core/resample/prepared_buffers.hpp"

namespace mln::resample {

namespace {

// The flush bound for a ratio of 48: 4096 x 48 + 10.
constexpr std::uint64_t kMaxFlushBound = kPlaybackChunkFrames * 48 + 10;

// The produced frames lie at the start of the two output lists and are overwritten by the next
// call, so callers append them before processing again.
Result<std::size_t, ResampleError> process_chunk(SincResampler& resampler, PreparedWorkspace& ws) {
  const std::span<const float> in[] = {ws.left_input, ws.right_input};
  const std::span<float> out[] = {ws.left_output, ws.right_output};
  auto produced = resampler.process(in, out);
  if (!produced) return std::unexpected(ResampleError::resample(produced.error().message()));
  return *produced;
}

void append(std::vector<float>& to, const std::vector<float>& from, std::size_t n) {
  to.insert(to.end(), from.begin(), from.begin() + static_cast<std::ptrdiff_t>(n));
}

}  // namespace

// Must pass before any frame count is computed: callers divide by both the sample rate and the
// channel count, and these are the cases where one of them would be 0.
Result<void, ResampleError> check_playback_source(const pcm::AudioBuffer& source) {
  if (source.sample_rate == 0) return std::unexpected(ResampleError::unsupported_sample_rate(0));
  if (source.layout.is_multichannel() && source.layout.channel_count() == 0) {
    return std::unexpected(
        ResampleError::unsupported_channel_layout("playback needs at least one source channel"));
  }
  return {};
}

StereoFrame read_stereo_frame(const pcm::AudioBuffer& source, std::uint64_t frame) {
  const auto& s = source.samples;
  const auto i = static_cast<std::size_t>(frame);
  const std::uint64_t n = source.layout.channel_count();
  // Handles a multichannel layout with one channel too, which would otherwise divide the right
  // side by an odd count of 0 below.
  if (n == 1) return {s[i], s[i]};
  if (source.layout.is_stereo()) {
    if (source.planar) return {s[i], s[i + s.size() / 2]};
    return {s[2 * i], s[2 * i + 1]};
  }
  const auto channels = static_cast<std::size_t>(n);
  // In planar data each channel fills one block of this many samples, so channel c starts at c *
  // block.
  const std::size_t block = s.size() / channels;
  float sums[2] = {0.0f, 0.0f};
  for (std::size_t c = 0; c < channels; ++c) {
    sums[c % 2] += source.planar ? s[i + c * block] : s[c + i * channels];
  }
  // With five channels, left is the sum of channels 0, 2 and 4 over 3, and right the sum of 1 and
  // 3 over 2.
  const auto even = static_cast<float>((channels + 1) / 2);
  const auto odd = static_cast<float>(channels / 2);
  return {sums[0] / even, sums[1] / odd};
}

void copy_stereo_frames(const pcm::AudioBuffer& source, std::uint64_t first, std::uint64_t count,
                        std::vector<float>& left, std::vector<float>& right) {
  for (std::uint64_t f = first; f < first + count; ++f) {
    const StereoFrame v = read_stereo_frame(source, f);
    left.push_back(v.left);
    right.push_back(v.right);
  }
}

bool flush_fits_chunk(std::uint64_t next_output_bound, double ratio) {
  if (next_output_bound < 1 || next_output_bound > kMaxFlushBound) return false;
  if (!std::isfinite(ratio) || !(ratio > 0.0)) return false;
  const double reciprocal = 1.0 / ratio;
  // A positive ratio can be so small that its reciprocal overflows to infinity.
  if (!std::isfinite(reciprocal)) return false;
  // At 48000 to 44100 Hz the reciprocal is about 1.09, so 2 + 258 = 260 zero frames are needed and
  // fit. The largest reciprocal that passes is 3838.
  return std::ceil(reciprocal) + 258.0 <= static_cast<double>(kPlaybackChunkFrames);
}

Result<std::size_t, ResampleError> flush_resampler(std::uint64_t missing, bool allowed, SincResampler& resampler,
                                                   PreparedWorkspace& workspace) {
  if (missing == 0 || !allowed) return std::size_t{0};
  // The input lists still hold the last source chunk, which would be heard again if it were not
  // cleared.
  std::fill(workspace.left_input.begin(), workspace.left_input.end(), 0.0f);
  std::fill(workspace.right_input.begin(), workspace.right_input.end(), 0.0f);
  auto produced = process_chunk(resampler, workspace);
  if (!produced) return produced;
  return static_cast<std::size_t>(std::min<std::uint64_t>(missing, *produced));
}

Result<void, ResampleError> resample_prepared(const pcm::AudioBuffer& source, std::uint32_t output_rate,
                                              std::uint64_t required, std::vector<float>& left,
                                              std::vector<float>& right) {
  const double ratio = static_cast<double>(output_rate) / static_cast<double>(source.sample_rate);
  auto resampler = SincResampler::create({
      .ratio = ratio,
      .chunk_frames = kPlaybackChunkFrames,
      .channels = 2,
  });
  if (!resampler) return std::unexpected(ResampleError::resample(resampler.error().message()));

  // The output lists get the largest size one call can need, so the loop below never has to resize
  // them.
  const std::uint64_t out_room = resampler->output_frames_max();
  PreparedWorkspace ws;
  struct Slot {
    std::vector<float>* list;
    std::uint64_t frames;
    const char* what;
  };
  for (const Slot& slot : {Slot{&ws.left_input, kPlaybackChunkFrames, "resampler left input workspace"},
                           Slot{&ws.right_input, kPlaybackChunkFrames, "resampler right input workspace"},
                           Slot{&ws.left_output, out_room, "resampler left output workspace"},
                           Slot{&ws.right_output, out_room, "resampler right output workspace"}}) {
    auto list = zeroed_workspace(slot.frames, slot.what);
    if (!list) return std::unexpected(std::move(list.error()));
    *slot.list = std::move(*list);
  }

  const std::uint64_t frames = source.samples.size() / source.layout.channel_count();
  const std::size_t chunk = std::min(ws.left_input.size(), ws.right_input.size());
  std::uint64_t position = 0;
  // Stops at whichever comes first, the end of the source or the required length; the second
  // condition also keeps the subtraction below from wrapping.
  while (position < frames && left.size() < required) {
    for (std::size_t i = 0; i < chunk; ++i) {
      const std::uint64_t f = position + i;
      // The last chunk is filled up with silence, since the resampler is given full chunks. With
      // 5000 source frames the second chunk holds 904 real frames and 3192 zero frames.
      const StereoFrame v = f < frames ? read_stereo_frame(source, f) : StereoFrame{};
      ws.left_input[i] = v.left;
      ws.right_input[i] = v.right;
    }
    auto produced = process_chunk(*resampler, ws);
    if (!produced) return std::unexpected(std::move(produced.error()));
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(required - left.size(), *produced));
    append(left, ws.left_output, n);
    append(right, ws.right_output, n);
    // On overflow the position sticks at the maximum, which ends the loop instead of wrapping back
    // to the start of the source.
    position = checked_add(position, kPlaybackChunkFrames).value_or(std::numeric_limits<std::uint64_t>::max());
  }
  if (left.size() == required) return {};

  // The source is exhausted but the resampler still holds frames back.
  const auto bound = saturating_cast<std::uint64_t>(static_cast<double>(kPlaybackChunkFrames) * ratio + 10.0);
  const bool allowed = flush_fits_chunk(bound, ratio);
  auto flushed = flush_resampler(required - left.size(), allowed, *resampler, ws);
  if (!flushed) return std::unexpected(std::move(flushed.error()));
  append(left, ws.left_output, *flushed);
  append(right, ws.right_output, *flushed);
  // There is only one flush; a length still short after it is reported as an error, so a caller
  // never gets lists of the wrong length as a success.
  if (left.size() == required) return {};
  return std::unexpected(
      ResampleError::resample(fmt::format("resampler produced {} of {} required frames", left.size(), required)));
}

Result<PreparedFrames, ResampleError> prepare_playback_frames(const pcm::AudioBuffer& source,
                                                              std::uint32_t output_rate) {
  if (output_rate == 0) output_rate = 1;
  if (auto ok = check_playback_source(source); !ok) return std::unexpected(std::move(ok.error()));

  const std::uint64_t frames = source.samples.size() / source.layout.channel_count();
  // Adding the source rate minus 1 rounds up: one frame from 48000 to 16000 Hz gives 63999 / 48000
  // = 1, where resample_clip would round to 0. At equal rates the result is the frame count
  // itself, which is what the plain copy below delivers.
  const uint128_t wide = (static_cast<uint128_t>(frames) * output_rate + source.sample_rate - 1) / source.sample_rate;
  if (wide > std::numeric_limits<std::uint64_t>::max()) {
    // Eight bytes per output frame: one 4-byte float for each side.
    return std::unexpected(ResampleError::allocation_failed("prepared playback frames", wide * 8));
  }
  const auto required = static_cast<std::uint64_t>(wide);

  PreparedFrames result;
  // Reserving up front lets a lack of memory come back as an error, and the appends that follow
  // stay within the reserved room.
  if (auto ok = reserve_playback_channels(result.left, result.right, required); !ok) {
    return std::unexpected(std::move(ok.error()));
  }
  if (output_rate == source.sample_rate) {
    copy_stereo_frames(source, 0, frames, result.left, result.right);
  } else if (auto ok = resample_prepared(source, output_rate, required, result.left, result.right); !ok) {
    return std::unexpected(std::move(ok.error()));  // drops both partly filled lists
  }
  return result;
}

}  // namespace mln::resample
