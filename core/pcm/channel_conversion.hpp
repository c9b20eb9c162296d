#pragma once
// Channel conversions over AudioBuffer. Each takes the buffer by reference,
// leaves it unchanged and returns a new buffer with the same sample rate.
// Sums run over channels in ascending order in single precision; a mean is
// that sum divided by the number of summed channels as a float. Output lists
// are reserved once up front; running out of memory there is fatal.

#include <optional>

#include "core/pcm/audio_buffer.hpp"

namespace mln::pcm {

// Mono, interleaved: the mean of all channels per frame. A Mono input is
// returned unchanged (planar flag included). On a thread whose work is
// cancelled (core/cancel/thread_cancel.hpp) it stops with cancel::Interrupted.
AudioBuffer downmix_to_mono(const AudioBuffer& input);

// Stereo: left is the mean of the even channels, right of the odd channels
// (a side without channels is silent). Mono s becomes (s, s); a Stereo input
// is returned unchanged, planar or not.
AudioBuffer downmix_to_stereo(const AudioBuffer& input);

// (left - right) * 0.5 per frame, Mono and interleaved; only for Stereo input.
// Cancelled as downmix_to_mono is.
std::optional<AudioBuffer> side_signal(const AudioBuffer& input);

// Same layout, interleaved order, exactly the input's sample count (samples
// of a trailing partial frame of planar input become 0.0).
AudioBuffer to_interleaved(const AudioBuffer& input);

}  // namespace mln::pcm
