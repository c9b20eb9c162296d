#pragma once
// Whether a separated stem belongs with a recording, and the stem in a form
// the project's WAV staging can write again.
//
//   stem_duration_s          a buffer's length in seconds
//   stem_fits_recording      as long as the recording, within a second
//   stem_in_writable_layout  more than two channels downmixed to stereo
//
// Thread: any. Realtime-safe: no (the downmix allocates).

#include "core/pcm/audio_buffer.hpp"

namespace mln::infra {

// The program's stems are the recording at the separation's rate: the same
// length to a few frames. A second covers decoders that trim a lossy
// source's padding differently from the run that made the stems.
inline constexpr double kStemLengthSlackS = 1.0;

double stem_duration_s(const pcm::AudioBuffer& audio) noexcept;

bool stem_fits_recording(const pcm::AudioBuffer& stem, const pcm::AudioBuffer& recording) noexcept;

// Mono and stereo stems unchanged; more channels downmixed to stereo (the
// layout separation makes), as the WAV staging writes only those two.
pcm::AudioBuffer stem_in_writable_layout(pcm::AudioBuffer stem);

}  // namespace mln::infra
