/*
 * Makes a fixed list of test songs from a table of specs. Each row describes one song by tempo,
 * length, key, seed, bass and playing style, plus the feature that makes it hard, and bass_song
 * turns the row into a BassSong. The rows share no state, so a song can be added or changed
 * without touching its neighbours, except where two rows are kept alike on purpose to differ in
 * one field.
 */
#include "tools/devset/phase_songs.hpp"

namespace mln::devset {

// Builds the table and the songs afresh on each call and hands them over by value. A caller that
// needs the list more than once does less work by keeping the result.
std::vector<BassSong> phase_songs() {
  using enum BassStyle;
  // Rows are grouped by kind: p, a, w, then b. A designated initialiser has to name its fields in
  // the order BassSongSpec declares them, and a field left out takes that struct's default. Tonic
  // counts semitones up from C, so 4 is E and 9 is A. Tempo and key are repeated in the name by
  // hand, so change both together. Three pairs differ in one setting besides the name: p1 and p2,
  // and p3 and p4, in the silence in front; p7 and p8 in length, 20 s against 180 s. Keep the rest
  // of each pair equal or the comparison is lost.
  const std::vector<BassSongSpec> specs{
      {.name = "p1-funk-104-Em-and", .bpm = 104, .seconds = 20, .tonic = 4, .minor = true, .seed = 51,
       .bass_program = 36, .style = FunkPops, .kind = "1 phase", .sixteenth_hats = true, .start_on_and = true},
      {.name = "p2-funk-104-Em-and-lead", .bpm = 104, .seconds = 20, .tonic = 4, .minor = true, .seed = 51,
       .bass_program = 36, .style = FunkPops, .kind = "1 phase", .lead_silence_s = 0.3, .sixteenth_hats = true,
       .start_on_and = true},
      {.name = "p3-funk-92-Gm-and-loose", .bpm = 92, .seconds = 24, .tonic = 7, .minor = true, .seed = 53,
       .bass_program = 37, .style = FunkPops, .jitter_ms = 15, .kind = "1 phase", .sixteenth_hats = true,
       .start_on_and = true, .reverb = 80, .chorus = 60},
      {.name = "p4-funk-92-Gm-and-loose-lead", .bpm = 92, .seconds = 24, .tonic = 7, .minor = true, .seed = 53,
       .bass_program = 37, .style = FunkPops, .jitter_ms = 15, .kind = "1 phase", .lead_silence_s = 0.3,
       .sixteenth_hats = true, .start_on_and = true, .reverb = 80, .chorus = 60},
      {.name = "p5-funk-106-Fm-and-lead", .bpm = 106, .seconds = 20, .tonic = 5, .minor = true, .seed = 55,
       .bass_program = 37, .style = FunkPops, .kind = "1 phase", .lead_silence_s = 0.3, .sixteenth_hats = true,
       .start_on_and = true, .reverb = 60},
      {.name = "p6-funk-98-Am-and-lead", .bpm = 98, .seconds = 20, .tonic = 9, .minor = true, .seed = 56,
       .bass_program = 36, .style = FunkPops, .kind = "1 phase", .lead_silence_s = 0.3, .sixteenth_hats = true,
       .start_on_and = true, .reverb = 60},
      {.name = "p7-funk-101-Cm-and-lead", .bpm = 101, .seconds = 20, .tonic = 0, .minor = true, .seed = 62,
       .bass_program = 37, .style = FunkPops, .kind = "1 phase", .lead_silence_s = 0.3, .sixteenth_hats = true,
       .start_on_and = true, .reverb = 60},
      {.name = "p8-funk-101-Cm-and-lead-long", .bpm = 101, .seconds = 180, .tonic = 0, .minor = true, .seed = 62,
       .bass_program = 37, .style = FunkPops, .kind = "1 phase", .lead_silence_s = 0.3, .sixteenth_hats = true,
       .start_on_and = true, .reverb = 60},

      {.name = "a1-comp-112-C", .bpm = 112, .seconds = 20, .tonic = 0, .seed = 61, .kind = "2 accents",
       .offbeat_guitar = true},
      {.name = "a2-comp-slap-100-Am", .bpm = 100, .seconds = 20, .tonic = 9, .minor = true, .seed = 62,
       .bass_program = 36, .style = SlapOctaves, .kind = "2 accents", .offbeat_guitar = true},
      {.name = "a3-comp-126-D-loose", .bpm = 126, .seconds = 20, .tonic = 2, .seed = 63, .jitter_ms = 12,
       .kind = "2 accents", .offbeat_guitar = true, .reverb = 90, .chorus = 70},
      {.name = "a4-comp-funk-96-F", .bpm = 96, .seconds = 20, .tonic = 5, .seed = 64, .bass_program = 36,
       .style = FunkPops, .kind = "2 accents", .offbeat_guitar = true, .sixteenth_hats = true},
      {.name = "a5-comp-funk-108-Eb-verb", .bpm = 108, .seconds = 20, .tonic = 3, .seed = 65, .bass_program = 36,
       .style = FunkPops, .kind = "2 accents", .offbeat_guitar = true, .sixteenth_hats = true, .reverb = 70},
      {.name = "a6-comp-funk-92-Am-verb", .bpm = 92, .seconds = 20, .tonic = 9, .minor = true, .seed = 66,
       .bass_program = 37, .style = FunkPops, .kind = "2 accents", .offbeat_guitar = true, .sixteenth_hats = true,
       .reverb = 80},
      {.name = "a7-comp-funk-114-G-verb", .bpm = 114, .seconds = 20, .tonic = 7, .seed = 67, .bass_program = 36,
       .style = FunkPops, .kind = "2 accents", .offbeat_guitar = true, .sixteenth_hats = true, .reverb = 60,
       .chorus = 50},
      {.name = "a8-comp-funk-98-Db-verb", .bpm = 98, .seconds = 20, .tonic = 1, .seed = 68, .bass_program = 36,
       .style = FunkPops, .kind = "2 accents", .offbeat_guitar = true, .sixteenth_hats = true, .reverb = 90},
      {.name = "a9-comp-funk-104-C-verb", .bpm = 104, .seconds = 20, .tonic = 0, .seed = 69, .bass_program = 36,
       .style = FunkPops, .kind = "2 accents", .offbeat_guitar = true, .sixteenth_hats = true, .reverb = 70},
      {.name = "a11-comp-funk-90-C#m-verb", .bpm = 90, .seconds = 20, .tonic = 1, .minor = true, .seed = 71,
       .bass_program = 37, .style = FunkPops, .kind = "2 accents", .offbeat_guitar = true, .sixteenth_hats = true,
       .reverb = 70, .chorus = 40},
      {.name = "a12-comp-funk-100-C-verb", .bpm = 100, .seconds = 20, .tonic = 0, .seed = 72, .bass_program = 37,
       .style = FunkPops, .kind = "2 accents", .offbeat_guitar = true, .sixteenth_hats = true, .reverb = 60},

      {.name = "w1-riff-100-Em", .bpm = 100, .seconds = 36, .tonic = 4, .minor = true, .seed = 71,
       .style = SixteenthRiff, .kind = "3 period", .sixteenth_hats = true},
      {.name = "w2-busy-100-Dm-loose", .bpm = 100, .seconds = 36, .tonic = 2, .minor = true, .seed = 72,
       .busy = true, .jitter_ms = 10, .kind = "3 period", .sixteenth_hats = true},
      {.name = "w3-funk-100-A", .bpm = 100, .seconds = 30, .tonic = 9, .seed = 73, .bass_program = 36,
       .style = FunkPops, .kind = "3 period", .sixteenth_hats = true, .reverb = 70},
      {.name = "w4-riff-100-G-loose", .bpm = 100, .seconds = 36, .tonic = 7, .seed = 74, .style = SixteenthRiff,
       .jitter_ms = 18, .kind = "3 period", .sixteenth_hats = true, .reverb = 90, .chorus = 70},

      {.name = "b1-pedal-96-E-pad", .bpm = 96, .seconds = 20, .tonic = 4, .seed = 81, .pad = true,
       .style = LowPedal, .kind = "6 bar 1"},
      {.name = "b2-pedal-120-E-loose", .bpm = 120, .seconds = 20, .tonic = 4, .seed = 82, .style = LowPedal,
       .jitter_ms = 10, .kind = "6 bar 1", .reverb = 80},
      {.name = "b3-intro-110-G", .bpm = 110, .seconds = 24, .tonic = 7, .seed = 83, .kind = "6 bar 1",
       .bass_enters_bar = 2},
      {.name = "b4-intro-124-C-loose", .bpm = 124, .seconds = 28, .tonic = 0, .seed = 84, .jitter_ms = 15,
       .kind = "6 bar 1", .bass_enters_bar = 4, .reverb = 90, .chorus = 70},
      {.name = "b5-bassfirst-104-A", .bpm = 104, .seconds = 20, .tonic = 9, .seed = 85, .kind = "6 bar 1",
       .drums_enter_bar = 2},
      {.name = "b6-bassfirst-118-F-loose", .bpm = 118, .seconds = 20, .tonic = 5, .seed = 86, .jitter_ms = 12,
       .kind = "6 bar 1", .drums_enter_bar = 1, .reverb = 80},
  };
  // The 0.3 s of silence in the p rows is near half a beat at their tempos: a beat lasts 0.577 s
  // at 104 BPM, making it 0.52 of a beat, and 0.652 s at 92 BPM, making it 0.46. A changed tempo
  // shifts that fraction.
  std::vector<BassSong> out;
  // Songs come out in table order. Seeds do not identify a song, since p7, p8 and a2 all use 62;
  // the names do, being different in each row.
  for (const BassSongSpec& s : specs) out.push_back(bass_song(s));
  return out;
}

}  // namespace mln::devset
