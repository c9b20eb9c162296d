#pragma once
// Rendering a MIDI song to a WAV file with fluidsynth and the FluidR3
// General MIDI soundfont. The same song renders to the same samples.

#include <cstdint>
#include <filesystem>
#include <string>

#include "tools/devset/midi_song.hpp"

namespace mln::devset {

inline const std::filesystem::path kSoundfont = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
inline const std::filesystem::path kFluidsynth = "/usr/bin/fluidsynth";

// Both installed (scripts/setup-devset).
bool renderer_available();

// Writes `stem`.mid and `stem`.wav (16-bit stereo at `rate`) and returns the
// WAV's path, or an empty path when the renderer failed.
std::filesystem::path render_song(const MidiSong& song, const std::filesystem::path& stem,
                                  std::uint32_t rate = 44100);

}  // namespace mln::devset
