#pragma once
// The plucked bass voice: renders one note for the audition, the synth track
// and the built-in demo song.

#include <cstdint>

#include "core/pcm/audio_buffer.hpp"

namespace mln::playback {

// Renders one note as a mono, interleaved buffer at max(sample_rate, 8000)
// Hz, starting at the onset. Pitches outside 0..127 are clamped into it;
// velocity 0..19 counts as 20. A ghost note (technique 1) sounds for
// 65..140 ms plus a 30 ms tail, every other technique for 120..8000 ms plus a
// 140 ms tail. Every sample lies within +-0.96. Fails only by running out of
// memory (std::bad_alloc).
pcm::AudioBuffer synthesize_bass_note(std::int32_t pitch, std::uint8_t velocity,
                                      std::uint8_t technique, std::uint64_t duration_ms,
                                      std::uint32_t sample_rate);

}  // namespace mln::playback
