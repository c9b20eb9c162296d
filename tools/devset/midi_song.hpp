#pragma once
// A song as General MIDI notes, and its Standard MIDI File (format 0, one
// track, a fixed tempo).

#include <string>
#include <vector>

namespace mln::devset {

struct MidiNote {
  double start_s = 0.0;
  double end_s = 0.0;
  int channel = 0;  // 9 is the drum kit
  int pitch = 60;
  int velocity = 100;
};

struct MidiSong {
  std::vector<int> programs;  // per channel from 0
  std::vector<MidiNote> notes;
  double bpm = 120.0;         // written as the file's tempo
  double cents = 0.0;         // every channel bent by this much (bend range 2 semitones)
  int reverb = -1;            // CC91 on every channel (the drums' too) when 0..127
  int chorus = -1;            // CC93 likewise
};

// The bytes of the file; ticks are 480 a beat at the song's tempo.
std::string midi_file(const MidiSong& song);

}  // namespace mln::devset
