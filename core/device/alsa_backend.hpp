#pragma once
// The ALSA implementation of the device backend, and the probe that tells a
// direct hardware PCM from everything else.
//
// Devices: the hinted PCMs that open for playback (their probes print
// nothing); the default device is "default" when it opens. Streams run a
// thread that polls the PCM together with a stop descriptor, calls the data
// callback one period at a time and writes it; an underrun is counted and
// the PCM prepared again; a disconnect ends the stream as "device not
// available", any other failure as a backend error.

#include <memory>
#include <string_view>

#include "core/device/backend.hpp"

namespace mln::device {

std::unique_ptr<AudioBackend> make_alsa_backend();

// True when the name's PCM definition is of type "hw", or "plug" with a slave
// of type "hw". Thread: any. Realtime-safe: no.
bool is_direct_hw_pcm(std::string_view name);

// A fixed buffer of n frames is asked as periods of exactly n, this many:
// with 512 frames, 85 ms at 48 kHz queued ahead of what is heard, so a
// callback (or a sound server's client thread) held up on a busy machine
// does not let the device run dry.
inline constexpr unsigned alsa_fixed_periods = 8;
// The device's own buffer: about this long, in this many periods.
inline constexpr unsigned alsa_default_buffer_us = 100'000;
inline constexpr unsigned alsa_default_periods = 4;
// Channel counts listed per format stop here.
inline constexpr unsigned alsa_listed_channels_max = 8;

}  // namespace mln::device
