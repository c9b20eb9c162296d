#pragma once
// Songs of known tempo and key for the tempo benches: a drum groove, a bass
// line and chords, at tempi across the usual range, straight and swung.

#include <string>
#include <vector>

#include "tools/devset/midi_song.hpp"

namespace mln::devset {

struct TempoSong {
  std::string name;
  MidiSong midi;
  double seconds = 0.0;
  int tonic = 0;  // pitch class
  bool minor = false;
};

// Groove, bass and chords for `seconds` at `bpm`, in 4/4 (or 3/4 with
// `waltz`), on a I-vi-IV-V (major) or i-VI-III-VII (minor) progression from
// `tonic`, one chord a bar.
TempoSong groove_song(std::string name, double bpm, double seconds, int tonic, bool minor, bool waltz = false,
                      bool swing = false);

// The set the tempo accuracy is measured on, about a minute a song.
std::vector<TempoSong> tempo_songs();

}  // namespace mln::devset
