#pragma once
// Rendering a MIDI song to a WAV file with fluidsynth and the FluidR3
// General MIDI soundfont (or another), reverb and chorus on. The same song
// renders to the same samples.

#include <cstdint>
#include <filesystem>
#include <string>

#include "tools/devset/midi_song.hpp"

namespace mln::devset {

inline const std::filesystem::path kSoundfont = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
inline const std::filesystem::path kFluidsynth = "/usr/bin/fluidsynth";
// A second General MIDI font, other instruments and levels for the same songs.
inline const std::filesystem::path kSecondSoundfont = "/usr/share/sounds/sf2/TimGM6mb.sf2";
inline const std::filesystem::path kSox = "/usr/bin/sox";

// Both installed (scripts/setup-devset).
bool renderer_available();

// Writes `stem`.mid and `stem`.wav (16-bit stereo at `rate`) and returns the
// WAV's path, or an empty path when the renderer failed.
// A MIDI file to a stereo WAV at `rate`, 16-bit or (`float_samples`) 32-bit
// float, which does not clip. False when the renderer failed.
bool render_midi(const std::filesystem::path& mid, const std::filesystem::path& wav, std::uint32_t rate,
                 const std::filesystem::path& soundfont = kSoundfont, bool float_samples = false);

std::filesystem::path render_song(const MidiSong& song, const std::filesystem::path& stem,
                                  std::uint32_t rate = 44100);

}  // namespace mln::devset
