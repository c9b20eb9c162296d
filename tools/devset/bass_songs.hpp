#pragma once
// Songs of known bass notes for the transcription bench: drums, chords (or
// a loud pad) and a bass line from a seed, each written out as its MIDI,
// the mix, the bass alone (the oracle stem) and the truth.
//
//   bass_songs()                  about a dozen 30 s songs and one of 3 minutes
//   write_bass_song(song, dir)    dir/song.mid, mix.wav, bass.wav, truth_notes.csv, truth.json
//                                 (tempo, key, tuning, chords, beats, downbeats)

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/devset/midi_song.hpp"

namespace mln::devset {

inline constexpr int kBassChannel = 1;

struct ChordSpan {
  double start_s = 0.0;
  double end_s = 0.0;
  std::string symbol;  // "C", "Am", ...
};

struct BassSong {
  std::string name;  // also the folder name
  std::string kind;  // the bench's class of the song ("" for the songs that simply have to keep passing)
  MidiSong midi;
  double seconds = 0.0;
  int tonic = 0;  // pitch class
  bool minor = false;
  std::string tuning = "standard";  // "standard", "drop-d" or "standard-5"
  std::vector<ChordSpan> chords;
  std::vector<double> beats;      // every beat, the count-in's too
  std::vector<double> downbeats;  // the first is where bar 1 starts
};

// How the bass plays a bar. Plain picks a line from the tempo and `busy`;
// the others are the lines a beat grid finds hard to place.
enum class BassStyle {
  Plain,
  SlapOctaves,     // thumbed roots and popped octaves, more often on the "and" than on the beat
  UpperPedal,      // even eighths on the octave above the root
  Anticipations,   // syncopated eighths, each bar's root struck on the "and" of 4 before it
  LowRiff,         // a drop-D riff that opens every bar on its low notes (below E1)
  SixteenthRiff,   // a drop-D riff in syncopated sixteenths
  FunkPops,        // sixteenth funk: a ghosted thumb line with popped octaves, most of them on the "and"s
  LowPedal,        // a pedal on the low root, struck softly and held through the first bar
};

struct BassSongSpec {
  std::string name;
  double bpm = 120.0;
  double seconds = 30.0;
  int tonic = 0;
  bool minor = false;
  std::string tuning = "standard";
  std::uint32_t seed = 1;
  int bass_program = 33;  // GM finger bass
  bool pad = false;       // a loud pad in the bass register instead of piano chords
  bool busy = false;      // sixteenth runs and ghost notes
  int count_in_beats = 0; // hi-hat and side stick alone before bar 1
  int pickup_beats = 0;   // bass notes and a snare fill before bar 1
  BassStyle style = BassStyle::Plain;
  double jitter_ms = 0.0;  // every bass and drum onset moved by up to this much either way
  std::string kind{};      // copied to BassSong::kind
  double lead_silence_s = 0.0;  // everything, truth too, this much later
  int bass_enters_bar = 0;      // bars of drums and chords before the bass plays
  int drums_enter_bar = 0;      // bars of bass (and chords) before the drums play
  bool offbeat_guitar = false;  // a clean guitar stabbing the chord on every "and", louder than the beats' attacks
  bool sixteenth_hats = false;  // the hi-hat on every sixteenth
  bool start_on_and = false;    // nothing sounds before the "and" of bar 1's first beat
  int reverb = -1;              // CC91 and CC93 on every channel when 0..127
  int chorus = -1;
};

BassSong bass_song(const BassSongSpec& spec);

std::vector<BassSong> bass_songs();
// The 3-minute song alone, for the speed figures.
BassSong long_bass_song();
// Songs whose first downbeat is not at 0 s (a count-in before bar 1), for
// the beat and bar figures.
std::vector<BassSong> count_in_songs();
// Songs whose beat phase, period or bar 1 is hard to find: pickups,
// syncopated lines, drop-D riffs; and three 4-minute songs with loose timing.
std::vector<BassSong> grid_songs();
std::vector<BassSong> long_grid_songs();

// The bass notes of a song, sorted by onset.
std::vector<MidiNote> bass_notes(const BassSong& song);

// Renders one song into `dir` (created). False when the renderer failed.
bool write_bass_song(const BassSong& song, const std::filesystem::path& dir);

}  // namespace mln::devset
