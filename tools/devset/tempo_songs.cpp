/*
 * Writes simple band songs note by note from a tempo, a key and a few switches, so their tempo and
 * key are known exactly. groove_song walks through the song bar by bar, takes the next chord of a
 * four-chord loop and adds the piano chord, the bass and the drums for that bar. tempo_songs calls
 * it with fixed settings. Nothing is random, so the same arguments give the same notes.
 */
#include "tools/devset/tempo_songs.hpp"

#include <cmath>

namespace mln::devset {

namespace {

constexpr int kDrums = 9;
constexpr int kKick = 36, kSnare = 38, kClosedHat = 42;

struct Chord {
  int root;  // semitones above the tonic
  bool minor;
};

}  // namespace

TempoSong groove_song(std::string name, double bpm, double seconds, int tonic, bool minor, bool waltz, bool swing) {
  TempoSong song;
  song.name = std::move(name);
  song.seconds = seconds;
  song.tonic = tonic;
  song.minor = minor;
  MidiSong& m = song.midi;
  m.bpm = bpm;
  // The list is indexed by channel: the chords below play on channel 0 and the bass on channel 1.
  m.programs = {0, 33};  // piano chords, finger bass
  const double beat = 60.0 / bpm;
  const int per_bar = waltz ? 3 : 4;
  const double bar = beat * per_bar;
  const std::vector<Chord> progression =
      minor ? std::vector<Chord>{{0, true}, {8, false}, {3, false}, {10, false}}
            : std::vector<Chord>{{0, false}, {9, true}, {5, false}, {7, false}};
  int index = 0;
  // Only whole bars are written. The 1e-9 allows for rounding in the running sum, so 128 BPM gets
  // all 32 bars of 1.875 s in 60 s; the 100 BPM waltz stops after 33 bars, at 59.4 s.
  for (double t = 0.0; t + bar <= seconds + 1e-9; t += bar, ++index) {
    const Chord c = progression[static_cast<std::size_t>(index) % progression.size()];
    const int root = (tonic + c.root) % 12;
    // Roots above 6 drop an octave, which keeps the chord roots within 55 to 66 whatever the key.
    const int base = 60 + root - (root > 6 ? 12 : 0);
    // The chord ends 50 ms before the bar does, so a pitch shared with the next chord is released
    // before it is struck again.
    for (const int iv : {0, c.minor ? 3 : 4, 7}) m.notes.push_back({t, t + bar - 0.05, 0, base + iv, 70});
    // The bass root stays within 32 to 43: root 7 gives 43, root 8 gives 32. The last beat of each
    // bar plays the fifth above it.
    const int bass = 36 + root - (root > 7 ? 12 : 0);
    for (int b = 0; b < per_bar; ++b) {
      const double at = t + b * beat;
      m.notes.push_back({at, at + beat * 0.8, 1, b == per_bar - 1 ? bass + 7 : bass, 100});
      // Kick on 1 (and 3 in 4/4), snare on the backbeats, hats on eighths.
      if (b == 0 || (!waltz && b == 2)) m.notes.push_back({at, at + 0.1, kDrums, kKick, 110});
      if ((!waltz && (b == 1 || b == 3)) || (waltz && b != 0)) m.notes.push_back({at, at + 0.1, kDrums, kSnare, 95});
      const double off = swing ? beat * 2.0 / 3.0 : beat / 2.0;
      m.notes.push_back({at, at + 0.05, kDrums, kClosedHat, 70});
      m.notes.push_back({at + off, at + off + 0.05, kDrums, kClosedHat, 55});
    }
  }
  return song;
}

std::vector<TempoSong> tempo_songs() {
  return {
      groove_song("72 bpm ballad, E minor", 72.0, 60.0, 4, true),
      groove_song("90 bpm hip-hop swing, F", 90.0, 60.0, 5, false, false, true),
      groove_song("100 bpm waltz, D", 100.0, 60.0, 2, false, true),
      groove_song("112 bpm pop, C", 112.0, 60.0, 0, false),
      groove_song("128 bpm dance, A minor", 128.0, 60.0, 9, true),
      groove_song("140 bpm rock, G", 140.0, 60.0, 7, false),
      groove_song("174 bpm drum and bass, B minor", 174.0, 60.0, 11, true),
  };
}

}  // namespace mln::devset
