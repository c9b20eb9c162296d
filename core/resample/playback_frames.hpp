#pragma once
// Playback frame preparation: a source of any layout becomes two planar
// channels, left and right, at the output device's rate. Equal rates copy;
// other rates stream through the sinc resampler in chunks of 4096 frames,
// so the resampler never holds the whole source. Every large buffer is
// reserved fallibly and the output length is rounded up.
//
// Runs where playback loads a track, never on the audio thread: it
// allocates and can take long.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/base/result.hpp"
#include "core/pcm/audio_buffer.hpp"
#include "core/resample/resample_error.hpp"
#include "core/resample/sinc_resampler.hpp"

namespace mln::resample {

// Input chunk of the streaming resampler, in frames.
inline constexpr std::size_t kPlaybackChunkFrames = 4096;

// On success both lists hold exactly the required frame count.
struct PreparedFrames {
  std::vector<float> left;
  std::vector<float> right;
};

struct StereoFrame {
  float left = 0.0f;
  float right = 0.0f;
};

// The resampler's working lists: two input chunks and two outputs of the
// resampler's largest possible output for one call.
struct PreparedWorkspace {
  std::vector<float> left_input;
  std::vector<float> right_input;
  std::vector<float> left_output;
  std::vector<float> right_output;
};

// Refuses a source rate of 0 and a Multichannel layout without channels.
Result<void, ResampleError> check_playback_source(const pcm::AudioBuffer& source);

// ceil(frames x output_rate / source rate) frames per side; an output rate
// of 0 counts as 1 Hz.
Result<PreparedFrames, ResampleError> prepare_playback_frames(const pcm::AudioBuffer& source,
                                                              std::uint32_t output_rate);

// Left and right of frame `frame` (below the frame count): mono on both
// sides; more channels fold as left = mean of the even channels, right =
// mean of the odd ones.
StereoFrame read_stereo_frame(const pcm::AudioBuffer& source, std::uint64_t frame);

// Appends frames first .. first + count to the two lists.
void copy_stereo_frames(const pcm::AudioBuffer& source, std::uint64_t first, std::uint64_t count,
                        std::vector<float>& left, std::vector<float>& right);

// Fills the two lists (reserved for `required` frames) with the source at
// `output_rate`, exactly `required` frames each, or fails.
Result<void, ResampleError> resample_prepared(const pcm::AudioBuffer& source, std::uint32_t output_rate,
                                              std::uint64_t required, std::vector<float>& left,
                                              std::vector<float>& right);

// Whether one zero chunk may push the held-back frames out: the next call's
// output bound lies in 1 ..= 4096 x 48 + 10, the ratio and its reciprocal
// are finite and positive, and ceil(1 / ratio) + 258 zero frames fit in one
// chunk.
bool flush_fits_chunk(std::uint64_t next_output_bound, double ratio);

// With frames missing and permission, processes one chunk of zeros and
// returns min(missing, produced); the frames lie at the start of the output
// workspace. Otherwise returns 0.
Result<std::size_t, ResampleError> flush_resampler(std::uint64_t missing, bool allowed, SincResampler& resampler,
                                                   PreparedWorkspace& workspace);

}  // namespace mln::resample
