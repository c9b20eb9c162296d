/*
 * Builds a fixed set of bench songs by handing a table of specs to bass_song() one by one, then
 * adds the songs held_out_feel_songs() returns. The caller gets them all in one vector, table
 * songs first and in table order. All the variety sits in the specs: tempo, key, seed, playing
 * style, timing looseness, effects and where bar 1 falls. Nothing is written to disk here;
 * write_bass_song() does that for a song.
 */
#include "tools/devset/held_out_songs.hpp"

#include "tools/devset/tempo_feel_songs.hpp"

namespace mln::devset {

// Takes no input and keeps no state, so every call builds the whole set again. A caller that needs
// the songs twice should hold on to the vector.
std::vector<BassSong> held_out_songs() {
  using enum BassStyle;
  // Fields left out keep the defaults of BassSongSpec: h0-pop-102-G gets program 33, the Plain
  // style and an empty kind. Designated initialisers must follow the order the fields are declared
  // in, so .kind comes after .style and .jitter_ms. The name repeats tempo and key as plain text
  // that nothing here compares with .bpm, .tonic and .minor, so change them together: Bm at 110 is
  // tonic 11, minor, bpm 110. Names must stay distinct, since a song's name is also its folder
  // name. The kind strings group songs for the bench, so a new spec should reuse an existing
  // spelling exactly.
  const std::vector<BassSongSpec> specs{
      {.name = "h1-funk-98-Dm-and", .bpm = 98, .seconds = 20, .tonic = 2, .minor = true, .seed = 151,
       .bass_program = 36, .style = FunkPops, .kind = "1 phase", .sixteenth_hats = true, .start_on_and = true},
      {.name = "h1-funk-110-Bm-and-lead", .bpm = 110, .seconds = 20, .tonic = 11, .minor = true, .seed = 152,
       .bass_program = 37, .style = FunkPops, .kind = "1 phase", .lead_silence_s = 0.3, .sixteenth_hats = true,
       .start_on_and = true, .reverb = 60},
      {.name = "h1-funk-88-Cm-and-loose", .bpm = 88, .seconds = 24, .tonic = 0, .minor = true, .seed = 153,
       .bass_program = 36, .style = FunkPops, .jitter_ms = 14, .kind = "1 phase", .sixteenth_hats = true,
       .start_on_and = true, .reverb = 80, .chorus = 60},

      {.name = "h2-comp-108-E", .bpm = 108, .seconds = 20, .tonic = 4, .seed = 161, .kind = "2 accents",
       .offbeat_guitar = true},
      {.name = "h2-comp-slap-116-Gm", .bpm = 116, .seconds = 20, .tonic = 7, .minor = true, .seed = 162,
       .bass_program = 36, .style = SlapOctaves, .jitter_ms = 10, .kind = "2 accents", .offbeat_guitar = true},
      {.name = "h2-comp-funk-102-Bb", .bpm = 102, .seconds = 20, .tonic = 10, .seed = 163, .bass_program = 36,
       .style = FunkPops, .kind = "2 accents", .offbeat_guitar = true, .sixteenth_hats = true, .reverb = 70},

      {.name = "h3-riff-100-Am", .bpm = 100, .seconds = 32, .tonic = 9, .minor = true, .seed = 171,
       .style = SixteenthRiff, .kind = "3 period", .sixteenth_hats = true},
      {.name = "h3-busy-100-Em-loose", .bpm = 100, .seconds = 32, .tonic = 4, .minor = true, .seed = 172,
       .busy = true, .jitter_ms = 12, .kind = "3 period", .sixteenth_hats = true, .reverb = 80},
      {.name = "h3-funk-104-D", .bpm = 104, .seconds = 30, .tonic = 2, .seed = 173, .bass_program = 37,
       .style = FunkPops, .kind = "3 period", .sixteenth_hats = true, .chorus = 60},

      {.name = "h5-funk-107-Cm-and-lead", .bpm = 107, .seconds = 20, .tonic = 0, .minor = true, .seed = 201,
       .bass_program = 37, .style = FunkPops, .kind = "5 two-three", .lead_silence_s = 0.3, .sixteenth_hats = true,
       .start_on_and = true, .reverb = 60},
      {.name = "h5-funk-113-Ebm-and-lead", .bpm = 113, .seconds = 20, .tonic = 3, .minor = true, .seed = 202,
       .bass_program = 36, .style = FunkPops, .kind = "5 two-three", .lead_silence_s = 0.3, .sixteenth_hats = true,
       .start_on_and = true, .reverb = 70},
      {.name = "h5-comp-funk-121-A-verb", .bpm = 121, .seconds = 20, .tonic = 9, .seed = 203, .bass_program = 37,
       .style = FunkPops, .kind = "5 two-three", .offbeat_guitar = true, .sixteenth_hats = true, .reverb = 60},

      {.name = "h5-funk-110-Gm-and-lead", .bpm = 110, .seconds = 20, .tonic = 7, .minor = true, .seed = 204,
       .bass_program = 36, .style = FunkPops, .kind = "5 two-three", .lead_silence_s = 0.3, .sixteenth_hats = true,
       .start_on_and = true, .reverb = 60},
      {.name = "h5-funk-117-Bbm-and-lead", .bpm = 117, .seconds = 20, .tonic = 10, .minor = true, .seed = 205,
       .bass_program = 37, .style = FunkPops, .kind = "5 two-three", .lead_silence_s = 0.3, .sixteenth_hats = true,
       .start_on_and = true, .reverb = 60},
      {.name = "h5-funk-119-Em-and-lead", .bpm = 119, .seconds = 20, .tonic = 4, .minor = true, .seed = 206,
       .bass_program = 37, .style = FunkPops, .kind = "5 two-three", .lead_silence_s = 0.3, .sixteenth_hats = true,
       .start_on_and = true, .reverb = 70},
      {.name = "h5-comp-funk-116-E-verb", .bpm = 116, .seconds = 20, .tonic = 4, .seed = 207, .bass_program = 36,
       .style = FunkPops, .kind = "5 two-three", .offbeat_guitar = true, .sixteenth_hats = true, .reverb = 70},

      {.name = "h6-pedal-100-A-pad", .bpm = 100, .seconds = 20, .tonic = 9, .seed = 181, .pad = true,
       .style = LowPedal, .kind = "6 bar 1"},
      {.name = "h6-intro-116-D", .bpm = 116, .seconds = 24, .tonic = 2, .seed = 182, .kind = "6 bar 1",
       .bass_enters_bar = 2},
      {.name = "h6-intro-96-Bb-loose", .bpm = 96, .seconds = 28, .tonic = 10, .seed = 183, .jitter_ms = 14,
       .kind = "6 bar 1", .bass_enters_bar = 4, .reverb = 90, .chorus = 70},
      {.name = "h6-bassfirst-112-E", .bpm = 112, .seconds = 20, .tonic = 4, .seed = 184, .kind = "6 bar 1",
       .drums_enter_bar = 2},
      {.name = "h6-countin-122-F", .bpm = 122, .seconds = 20, .tonic = 5, .seed = 185, .count_in_beats = 4,
       .kind = "6 bar 1"},

      {.name = "h0-pop-102-G", .bpm = 102, .seconds = 20, .tonic = 7, .seed = 191},
      {.name = "h0-slap-92-C#m", .bpm = 92, .seconds = 20, .tonic = 1, .minor = true, .seed = 192,
       .bass_program = 36, .style = SlapOctaves},
      {.name = "h0-anticip-124-Ab", .bpm = 124, .seconds = 20, .tonic = 8, .seed = 193, .style = Anticipations,
       .jitter_ms = 10, .reverb = 70},
      {.name = "h0-dropd-116-D", .bpm = 116, .seconds = 20, .tonic = 2, .tuning = "drop-d", .seed = 194,
       .style = LowRiff},
      {.name = "h0-eighths-136-B", .bpm = 136, .seconds = 20, .tonic = 11, .seed = 195, .bass_program = 34,
       .style = UpperPedal},
  };
  // Entrance delays eat into .seconds, so keep enough length after them. In h6-intro-96-Bb-loose a
  // beat lasts 60 / 96 = 0.625 s, so four bars of four beats hold the bass back for 10 s of the
  // 28.
  std::vector<BassSong> out;
  // Each song depends on its own spec alone, seed included, so adding or reordering entries leaves
  // the specs of the others as they were.
  for (const BassSongSpec& s : specs) out.push_back(bass_song(s));
  // The returned vector lives until the loop ends, and binding by non-const reference lets
  // std::move hand over each song's notes, chords and beats instead of copying them.
  for (BassSong& song : held_out_feel_songs()) out.push_back(std::move(song));
  return out;
}

}  // namespace mln::devset
