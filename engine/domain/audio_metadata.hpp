#pragma once
// Facts of one decoded source recording, as the session document holds them
// and the project document stores them: the one record that
// audio_metadata_from_buffer (core/waveform) makes.

#include "core/waveform/audio_metadata.hpp"

namespace mln::domain {

using waveform::AudioMetadata;

}  // namespace mln::domain
