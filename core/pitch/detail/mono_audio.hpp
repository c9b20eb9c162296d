#pragma once
// Bringing any buffer to the mono samples a pitch model takes.

#include <cstdint>
#include <vector>

#include "core/base/result.hpp"
#include "core/pcm/audio_buffer.hpp"
#include "core/pitch/pitch_error.hpp"

namespace mln::pitch::detail {

// Mean of the channels, then resampled to `rate` unless already there. A
// non-finite sample counts as 0: the resampler's long kernel would otherwise
// spread one NaN over hundreds of neighbours. The buffer is not changed.
Result<std::vector<float>, PitchError> prepare_mono_audio(const pcm::AudioBuffer& audio, std::uint32_t rate);

}  // namespace mln::pitch::detail
