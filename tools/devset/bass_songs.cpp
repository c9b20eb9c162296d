/*
 * Generates bass songs together with their ground truth: from a BassSongSpec it builds MIDI notes
 * for chords, bass, guitar and drums, plus the beats, downbeats and chord spans they follow. One
 * seeded generator is passed through the whole build, so the order of its draws is part of a
 * song's identity. Bar functions return bass hits in beats, which bass_song turns into seconds.
 * The song lists are fixed sets of specs, and write_bass_song renders a song and writes its truth,
 * with times snapped to MIDI ticks.
 */
#include "tools/devset/bass_songs.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <initializer_list>
#include <utility>

#include <fmt/format.h>

#include "core/base/pitch_class_names.hpp"
#include "tools/devset/render.hpp"
#include "tools/devset/truth_json.hpp"

namespace mln::devset {

namespace {

// Counted from 0, as MIDI stores them: channel 9 is the General MIDI drum channel, and its pitches
// select drums rather than notes.
constexpr int kDrums = 9;
constexpr int kKick = 36, kSideStick = 37, kSnare = 38, kClosedHat = 42;
constexpr int kPiano = 0, kWarmPad = 89, kCleanGuitar = 27;
constexpr int kGuitarChannel = 2;
constexpr int kTicksPerBeat = 480;  // as midi_file writes them

// Small, fixed generator: the same seed gives the same song everywhere.
struct Lcg {
  std::uint32_t state;
  // The state wraps modulo 2^32. The low 8 bits are dropped because in such a generator they
  // repeat after short periods.
  std::uint32_t next() {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  }
  // Returns 0 to n - 1, so n must be positive. Every call advances the state: adding or removing
  // one changes whatever is drawn later in the song.
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint32_t>(n)); }
};

// MIDI pitch of the lowest open string: D1 for drop-d, B0 for standard-5, E1 for any other name.
int lowest_open_pitch(const std::string& tuning) {
  if (tuning == "drop-d") return 26;
  if (tuning == "standard-5") return 23;
  return 28;
}

// The chord root's pitch in the lowest octave the tuning plays.
int low_root(int pitch_class, int lowest) { return lowest + ((pitch_class - lowest % 12) % 12 + 12) % 12; }

// One chord of the progression, relative to the key, so the same list serves all twelve tonics.
struct Step {
  int root;  // semitones above the tonic
  bool minor;
};

// One bass event inside a bar: where (in beats), how long (in beats), what.
struct Hit {
  double at;
  double length;
  int pitch;
  int velocity;
};

// The time midi_file will write for `s`, so the truth matches the file.
double on_tick(double s, double beat) { return std::round(s / beat * kTicksPerBeat) * beat / kTicksPerBeat; }

// Returns the hits of one 4-beat bar for the styles other than Plain, which gets an empty list
// here because bar_line plays it. `next_root` matters only to Anticipations, and `first_bar` means
// the bar where the bass enters.
std::vector<Hit> styled_bar_line(const BassSongSpec& spec, Lcg& rng, int root, int next_root, bool minor,
                                 bool first_bar) {
  const int fifth = root + 7;
  const int octave = root + 12;
  const int third = root + (minor ? 3 : 4);
  std::vector<Hit> hits;
  // Adds 0 to 15 to the base velocity, one draw a note.
  const auto v = [&](int base) { return base + rng.below(16); };
  switch (spec.style) {
    case BassStyle::SlapOctaves:
      // The thumb on 1 and 3, the pops (louder) on the "and"s.
      for (const auto& [at, up] : std::initializer_list<std::pair<double, bool>>{
               {0.0, false}, {0.5, true}, {1.5, true}, {2.0, false}, {2.5, true}, {3.25, false}, {3.5, true}}) {
        // Thumb notes land in 84 to 99 and pops in 104 to 119, so a pop is louder than any thumb
        // note.
        hits.push_back({at, up ? 0.2 : 0.35, up ? octave : root, up ? v(104) : v(84)});
      }
      break;
    case BassStyle::UpperPedal:
      // Eighths on the upper octave only; 0.42 of a beat leaves a short gap before the next one.
      for (int i = 0; i < 8; ++i) hits.push_back({i * 0.5, 0.42, octave, v(86)});
      break;
    case BassStyle::Anticipations:
      // The downbeat's root was struck on the "and" of 4 and still sounds,
      // except in the first bar.
      if (first_bar) hits.push_back({0.0, 0.45, root, v(90)});
      // The note struck at 3.5 of the bar before ends at 4.45, which is 0.45 into this bar. Later
      // bars therefore wait until 0.75, while the first bar plays at 0.5 after its own downbeat
      // root.
      hits.push_back({0.5 + (first_bar ? 0.0 : 0.25), 0.2, root, v(80)});
      hits.push_back({1.5, 0.45, rng.below(2) ? fifth : third, v(92)});
      hits.push_back({2.0, 0.2, root, v(84)});
      hits.push_back({2.5, 0.9, octave, v(92)});
      // Plays the next chord's root half a beat before that chord starts in the truth, and rings
      // across the bar line.
      hits.push_back({3.5, 0.95, next_root, v(96)});
      break;
    case BassStyle::LowRiff: {
      // Open D and the C below it open the bar, then the riff climbs.
      const int d1 = 26;
      // These opening notes stay around pitch 26 whatever the chord is, so the style needs a
      // tuning that reaches down to it, such as drop-d. The three notes after them follow the
      // chord.
      for (const auto& [at, pitch] :
           std::initializer_list<std::pair<double, int>>{{0.0, d1}, {0.5, d1}, {1.0, d1}, {1.5, d1 + 1}, {2.0, d1}}) {
        hits.push_back({at, 0.42, pitch, v(96)});
      }
      hits.push_back({2.5, 0.42, root + 12, v(92)});
      hits.push_back({3.0, 0.42, fifth, v(90)});
      hits.push_back({3.5, 0.42, third + 12, v(88)});
      break;
    }
    case BassStyle::SixteenthRiff:
      // The offsets 3 and 5 above the root are fixed, so the riff keeps its shape over major and
      // minor chords alike.
      for (const auto& [at, pitch] : std::initializer_list<std::pair<double, int>>{
               {0.0, root}, {0.75, root}, {1.25, root + 12}, {1.5, root}, {2.25, fifth}, {2.75, root},
               {3.0, root + 3}, {3.5, root + 5}, {3.75, root}}) {
        hits.push_back({at, 0.2, pitch, v(at == 0.0 ? 100 : 86)});
      }
      break;
    case BassStyle::FunkPops:
      // The thumb on the beats, ghosts between, the pops (loudest) on the "and"s.
      for (int b = 0; b < 4; ++b) {
        // Three separate loudness bands: thumb 76 to 91, pops 108 to 123, and ghosts 36 to 51
        // after beats 1 and 3.
        hits.push_back({b + 0.0, 0.2, root, v(76)});
        hits.push_back({b + 0.5, 0.2, octave, v(108)});
        if (b % 2 == 0) hits.push_back({b + 0.75, 0.1, root, v(36)});
      }
      break;
    case BassStyle::LowPedal:
      // The first bar one soft held note, below what the detector hears on a
      // loud mix; then the pedal in quarters.
      if (first_bar) {
        // The velocity is fixed at 22 and draws nothing from the generator.
        hits.push_back({0.0, 3.9, root, 22});
      } else {
        for (int b = 0; b < 4; ++b) hits.push_back({b + 0.0, 0.9, root, v(86)});
      }
      break;
    case BassStyle::Plain: break;
  }
  return hits;
}

// The Plain style: one bar chosen by density and tempo, as sixteenths when busy, quarters below 85
// bpm and eighths otherwise. Each of the three ends on the approach note.
std::vector<Hit> bar_line(const BassSongSpec& spec, Lcg& rng, int root, int next_root, bool minor, double beat) {
  const int fifth = root + 7;
  const int octave = root + 12;
  const int third = root + (minor ? 3 : 4);
  // Leads into the next bar from a semitone below its root or a whole tone above it. For a next
  // root of 33 that is 32 or 35.
  const int approach = rng.below(2) == 0 ? next_root - 1 : next_root + 2;
  std::vector<Hit> hits;
  const auto v = [&](int base) { return base + rng.below(16); };
  if (spec.busy) {
    // Sixteenths with ghost notes between the main hits.
    const double s = 0.25;
    // Selects the notes at 1.5 and 2.5: 0 gives fifth and fifth, 1 third and fifth, 2 third and
    // octave.
    const int variant = rng.below(3);
    hits.push_back({0.0, 0.45, root, v(100)});
    // Velocity 35 to 50, far below the main hits, which start at 90.
    hits.push_back({0.75, 0.2, root, v(40) - 5});  // ghost
    hits.push_back({1.0, 0.2, octave, v(92)});
    hits.push_back({1.5, 0.45, variant == 0 ? fifth : third, v(95)});
    hits.push_back({2.0, 0.2, root, v(100)});
    hits.push_back({2.25, 0.2, root, v(40) - 5});  // ghost
    hits.push_back({2.5, 0.45, variant == 2 ? octave : fifth, v(90)});
    // A run of sixteenths into the next bar.
    for (int i = 0; i < 4; ++i) {
      // Walks down from the fifth: over C major with root 36 it plays 43, 40, 38 and then the
      // approach note.
      const int run[4] = {fifth, third, root + 2, approach};
      hits.push_back({3.0 + i * s, s * 0.8, run[i], v(86)});
    }
    (void)beat;
    return hits;
  }
  // Slow songs get four quarters held for 0.9 of a beat; only the second one varies, between root
  // and octave.
  if (spec.bpm < 85.0) {
    hits.push_back({0.0, 0.9, root, v(98)});
    hits.push_back({1.0, 0.9, rng.below(2) ? root : octave, v(90)});
    hits.push_back({2.0, 0.9, fifth, v(92)});
    hits.push_back({3.0, 0.9, approach, v(88)});
    return hits;
  }
  // Eighths, with a short staccato note now and then.
  const int patterns[3][8] = {{root, root, root, root, fifth, fifth, octave, approach},
                              {root, 0, root, octave, fifth, 0, third, approach},
                              {root, root, fifth, root, octave, fifth, root, approach}};
  // Picks one of the three rows for the whole bar.
  const int (&p)[8] = patterns[rng.below(3)];
  for (int i = 0; i < 8; ++i) {
    // A 0 in the row is a rest, not a pitch. It is skipped before the staccato draw, so rests use
    // up no random numbers.
    if (p[i] == 0) continue;
    // About one note in five is cut from 0.45 to 0.22 of a beat.
    const bool staccato = rng.below(5) == 0;
    hits.push_back({i * 0.5, staccato ? 0.22 : 0.45, p[i], v(88)});
  }
  return hits;
}

}  // namespace

// Builds the song in order: count-in, pickup, whole bars of chords with bass and drums, and last
// the edits that drop or delay what was built. Truth times go through on_tick as they are stored,
// while notes keep their exact times until bass_notes snaps them.
BassSong bass_song(const BassSongSpec& spec) {
  BassSong song;
  song.name = spec.name;
  song.seconds = spec.seconds;
  song.tonic = spec.tonic;
  song.minor = spec.minor;
  song.tuning = spec.tuning;
  song.kind = spec.kind;
  MidiSong& m = song.midi;
  m.bpm = spec.bpm;
  m.programs = {spec.pad ? kWarmPad : kPiano, spec.bass_program};
  // Pushed third, so its index equals kGuitarChannel.
  if (spec.offbeat_guitar) m.programs.push_back(kCleanGuitar);
  m.reverb = spec.reverb;
  m.chorus = spec.chorus;
  // Multiplying by a large odd constant spreads neighbouring seeds far apart, so songs 1 and 2 do
  // not start from similar states.
  Lcg rng{spec.seed * 2654435761u + 17u};

  // Seconds for one beat; at 120 bpm a beat is 0.5 s and a bar 2 s. Bars have four beats
  // throughout.
  const double beat = 60.0 / spec.bpm;
  const double bar = 4.0 * beat;
  // In A minor this gives Am, F, C, G; in C major it gives C, Am, F, G. One chord lasts one bar.
  const std::vector<Step> progression = spec.minor ? std::vector<Step>{{0, true}, {8, false}, {3, false}, {10, false}}
                                                   : std::vector<Step>{{0, false}, {9, true}, {5, false}, {7, false}};
  const int lowest = lowest_open_pitch(spec.tuning);
  // Loose timing moves the played notes, not the beats of the truth.
  const auto played = [&](double s) {
    // Returns before drawing, so a song without jitter spends no random numbers on timing.
    if (spec.jitter_ms <= 0.0) return s;
    // Draws a factor from -1 to 1 in steps of 0.001: with 8 ms the shift stays within 0.008 s
    // either way. The clamp below keeps early notes from starting before 0.
    const double shift = (rng.below(2001) - 1000) / 1000.0 * spec.jitter_ms / 1000.0;
    return std::max(s + shift, 0.0);
  };
  // The length is added to the shifted start, so jitter moves a drum hit without stretching it.
  const auto drum = [&](double at, int pitch, int velocity) {
    const double s = played(at);
    m.notes.push_back({s, s + (pitch == kClosedHat ? 0.05 : 0.1), kDrums, pitch, velocity});
  };
  const int lead_beats = spec.count_in_beats + spec.pickup_beats;
  const double count_in = lead_beats * beat;
  // Count-in clicks skip `played`, so they stay exactly on the beat even in a song with jitter.
  for (int b = 0; b < spec.count_in_beats; ++b) {
    m.notes.push_back({b * beat, b * beat + 0.05, kDrums, kClosedHat, 70});
    m.notes.push_back({b * beat, b * beat + 0.05, kDrums, kSideStick, 80});
  }
  // Lead-in beats go into the beat truth but never into the downbeats, so the first downbeat is
  // the first full bar.
  for (int b = 0; b < lead_beats; ++b) song.beats.push_back(on_tick(b * beat, beat));
  if (spec.pickup_beats > 0) {
    // A snare fill and a walk up to the first root, in eighths.
    const int first_root = low_root(spec.tonic % 12, lowest);
    const int steps = 2 * spec.pickup_beats;
    for (int i = 0; i < steps; ++i) {
      // Places the eighths backwards from the first downbeat: with two pickup beats there are
      // four, at 2, 1.5, 1 and 0.5 beats before it.
      const double at = count_in - (steps - i) * beat / 2;
      drum(at, kSnare, 70 + 6 * i);
      // Climbs in whole tones towards the octave above the first root: with root 28 and four steps
      // it plays 32, 34, 36, 38. The maximum keeps longer walks from starting below the lowest
      // string.
      const int pitch = std::max(first_root + 12 - 2 * (steps - i), lowest);
      const double s = played(at);
      m.notes.push_back({s, s + 0.42 * beat, kBassChannel, pitch, 84 + rng.below(16)});
    }
  }
  int index = 0;
  // Only whole bars are added, and `seconds` counts from the end of the lead-in. The 1e-9 absorbs
  // rounding from the repeated addition: 240 s at 93 bpm is exactly 93 bars, and the last could
  // otherwise be lost.
  for (double t = count_in; t - count_in + bar <= spec.seconds + 1e-9; t += bar, ++index) {
    song.downbeats.push_back(on_tick(t, beat));
    for (int b = 0; b < 4; ++b) song.beats.push_back(on_tick(t + b * beat, beat));
    const Step c = progression[static_cast<std::size_t>(index) % progression.size()];
    // Wraps round to the first chord, so the final bar also has a next root to lead into.
    const Step n = progression[static_cast<std::size_t>(index + 1) % progression.size()];
    const int pc = (spec.tonic + c.root) % 12;
    const int root = low_root(pc, lowest);
    const int next_root = low_root((spec.tonic + n.root) % 12, lowest);
    // Spans run from bar to bar without gaps, even where the bass changes note before the bar
    // line. Tonic 9 with a minor first step is written as "Am".
    song.chords.push_back({on_tick(t, beat), on_tick(t + bar, beat),
                           fmt::format("{}{}", kSharpPitchClassNames[pc], c.minor ? "m" : "")});

    // Root, fifth and octave without a third, so the same shape fits major and minor chords. For C
    // it is 36, 43, 48, the octave where the bass plays. Stopping 0.02 s early separates it from
    // the next bar's notes.
    if (spec.pad) {
      // A loud sustained pad low enough to sit on top of the bass.
      for (const int iv : {0, 7, 12}) m.notes.push_back({t, t + bar - 0.02, 0, 36 + pc + iv, 118});
    } else {
      // Roots above F# drop an octave, which keeps chord roots between 55 and 66.
      const int base = 60 + pc - (pc > 6 ? 12 : 0);
      for (const int iv : {0, c.minor ? 3 : 4, 7}) m.notes.push_back({t, t + bar - 0.05, 0, base + iv, 64});
    }
    if (spec.offbeat_guitar) {
      // The same folding with its limit at D#, which keeps guitar roots between 56 and 67.
      const int base = 64 + pc - (pc > 3 ? 12 : 0);
      for (int b = 0; b < 4; ++b) {
        // One shift for the whole chord, so its four notes start together; only their velocities
        // differ.
        const double s = played(t + (b + 0.5) * beat);
        for (const int iv : {0, c.minor ? 3 : 4, 7, 12}) {
          m.notes.push_back({s, s + 0.2 * beat, kGuitarChannel, base + iv, 100 + rng.below(16)});
        }
      }
    }
    // Bars before the bass enters give an empty line and draw nothing for it. The styles see the
    // entry bar as their first, even when it is not the song's first bar.
    const std::vector<Hit> line = index < spec.bass_enters_bar ? std::vector<Hit>{}
                                  : spec.style == BassStyle::Plain
                                      ? bar_line(spec, rng, root, next_root, c.minor, beat)
                                      : styled_bar_line(spec, rng, root, next_root, c.minor, index == spec.bass_enters_bar);
    for (const Hit& h : line) {
      // The length follows the shifted start, so jitter moves a bass note as a whole.
      const double s = played(t + h.at * beat);
      m.notes.push_back({s, s + h.length * beat, kBassChannel, h.pitch, std::clamp(h.velocity, 1, 127)});
    }
    // Comes after chords and bass, so it leaves out only the drums; the loop header still advances
    // time and bar index.
    if (index < spec.drums_enter_bar) continue;
    for (int b = 0; b < 4; ++b) {
      const double at = t + b * beat;
      // Kick on 1 and 3, snare on 2 and 4. The order of these calls fixes which random shift a hit
      // receives when there is jitter.
      if (b == 0 || b == 2) drum(at, kKick, 108);
      if (b == 1 || b == 3) drum(at, kSnare, 96);
      drum(at, kClosedHat, 70);
      if (spec.sixteenth_hats) {
        drum(at + beat / 4, kClosedHat, 44);
        drum(at + 3 * beat / 4, kClosedHat, 44);
      }
      drum(at + beat / 2, kClosedHat, 55);
    }
  }
  // Removes notes that start before the "and" of the first bar's beat 1, including the lead-in and
  // chords held from the downbeat. Beats, downbeats and chords stay in the truth. The 1e-6
  // protects a note exactly on the "and" from rounding.
  if (spec.start_on_and) {
    const double first = count_in + 0.5 * beat - 1e-6;
    std::erase_if(m.notes, [&](const MidiNote& n) { return n.start_s < first; });
  }
  // Delays the finished song, notes and truth alike. At 120 bpm, 1.03 s is 988.8 ticks, so the
  // shift becomes 989 ticks, about 1.0302 s.
  if (spec.lead_silence_s > 0.0) {
    // Whole ticks, so the file and the truth agree.
    const double lead = on_tick(spec.lead_silence_s, beat);
    for (MidiNote& n : m.notes) {
      n.start_s += lead;
      n.end_s += lead;
    }
    // Snapped again after the addition, which removes the rounding error of adding two tick times.
    for (double& b : song.beats) b = on_tick(b + lead, beat);
    for (double& b : song.downbeats) b = on_tick(b + lead, beat);
    for (ChordSpan& c : song.chords) {
      c.start_s = on_tick(c.start_s + lead, beat);
      c.end_s = on_tick(c.end_s + lead, beat);
    }
  }
  return song;
}

// The basic set of twelve: both modes, the three tunings, several bass programs, and plain, busy
// and padded backing. The seed is part of a song's definition, so changing it gives different
// notes under the same name.
std::vector<BassSong> bass_songs() {
  const std::vector<BassSongSpec> specs{
      {.name = "01-pop-112-C", .bpm = 112, .tonic = 0, .seed = 1},
      {.name = "02-ballad-70-Em", .bpm = 70, .tonic = 4, .minor = true, .seed = 2, .bass_program = 35},
      {.name = "03-rock-140-G", .bpm = 140, .tonic = 7, .seed = 3, .bass_program = 34},
      {.name = "04-funk-96-Am-busy", .bpm = 96, .tonic = 9, .minor = true, .seed = 4, .busy = true},
      {.name = "05-dropd-100-Dm", .bpm = 100, .tonic = 2, .minor = true, .tuning = "drop-d", .seed = 5,
       .bass_program = 34},
      {.name = "06-dropd-128-D", .bpm = 128, .tonic = 2, .tuning = "drop-d", .seed = 6},
      {.name = "07-five-78-Bm", .bpm = 78, .tonic = 11, .minor = true, .tuning = "standard-5", .seed = 7},
      {.name = "08-five-120-B-busy", .bpm = 120, .tonic = 11, .tuning = "standard-5", .seed = 8, .busy = true},
      {.name = "09-pad-104-F", .bpm = 104, .tonic = 5, .seed = 9, .pad = true},
      {.name = "10-fast-160-A", .bpm = 160, .tonic = 9, .seed = 10},
      {.name = "11-slap-84-F#m-busy", .bpm = 84, .tonic = 6, .minor = true, .seed = 11, .bass_program = 36,
       .busy = true},
      {.name = "12-motown-120-A#", .bpm = 120, .tonic = 10, .seed = 12, .busy = true},
  };
  std::vector<BassSong> out;
  for (const BassSongSpec& s : specs) out.push_back(bass_song(s));
  return out;
}

// Songs with one to four clicks before the first bar. The 20 s exclude the count-in: at 112 bpm
// nine bars fit, about 19.3 s, with one beat of about 0.54 s before them.
std::vector<BassSong> count_in_songs() {
  const std::vector<BassSongSpec> specs{
      {.name = "c1-pop-112-C-countin1", .bpm = 112, .seconds = 20, .tonic = 0, .seed = 21, .count_in_beats = 1},
      {.name = "c2-funk-96-Am-countin1", .bpm = 96, .seconds = 20, .tonic = 9, .minor = true, .seed = 22,
       .busy = true, .count_in_beats = 1},
      {.name = "c3-rock-140-G-countin4", .bpm = 140, .seconds = 20, .tonic = 7, .seed = 23, .bass_program = 34,
       .count_in_beats = 4},
      {.name = "c4-ballad-76-Em-countin2", .bpm = 76, .seconds = 20, .tonic = 4, .minor = true, .seed = 24,
       .bass_program = 35, .count_in_beats = 2},
      {.name = "c5-pad-104-F-countin3", .bpm = 104, .seconds = 20, .tonic = 5, .seed = 25, .pad = true,
       .count_in_beats = 3},
  };
  std::vector<BassSong> out;
  for (const BassSongSpec& s : specs) out.push_back(bass_song(s));
  return out;
}

// Songs whose bar line is harder to find from the bass: pickups before the first downbeat, and
// styles that stress offbeats, stay on a pedal or anticipate the next chord.
std::vector<BassSong> grid_songs() {
  const std::vector<BassSongSpec> specs{
      {.name = "g1-pop-108-D-pickup1", .bpm = 108, .seconds = 20, .tonic = 2, .seed = 31, .pickup_beats = 1},
      {.name = "g2-rock-132-E-pickup2", .bpm = 132, .seconds = 20, .tonic = 4, .seed = 32, .bass_program = 34,
       .pickup_beats = 2},
      {.name = "g3-ballad-72-C-pickup2", .bpm = 72, .seconds = 24, .tonic = 0, .seed = 33, .bass_program = 35,
       .pickup_beats = 2},
      {.name = "g4-slap-104-Em", .bpm = 104, .seconds = 20, .tonic = 4, .minor = true, .seed = 34, .bass_program = 36,
       .style = BassStyle::SlapOctaves},
      {.name = "g5-pedal-124-A-countin4", .bpm = 124, .seconds = 20, .tonic = 9, .seed = 35, .count_in_beats = 4,
       .style = BassStyle::UpperPedal},
      {.name = "g6-synco-116-G", .bpm = 116, .seconds = 20, .tonic = 7, .seed = 36, .style = BassStyle::Anticipations},
      {.name = "g7-dropd-open-112-Dm", .bpm = 112, .seconds = 20, .tonic = 2, .minor = true, .tuning = "drop-d",
       .seed = 37, .bass_program = 34, .style = BassStyle::LowRiff},
      {.name = "g8-dropd-riff-100-Dm", .bpm = 100, .seconds = 24, .tonic = 2, .minor = true, .tuning = "drop-d",
       .seed = 38, .bass_program = 34, .style = BassStyle::SixteenthRiff},
  };
  std::vector<BassSong> out;
  for (const BassSongSpec& s : specs) out.push_back(bass_song(s));
  return out;
}

// Four-minute songs with up to 8 ms of jitter on drums and bass, while the truth stays on the
// exact grid. Their length works out at exactly 93, 118 and 128 bars.
std::vector<BassSong> long_grid_songs() {
  const std::vector<BassSongSpec> specs{
      {.name = "l1-long-93-Bbm", .bpm = 93, .seconds = 240, .tonic = 10, .minor = true, .seed = 41, .jitter_ms = 8},
      {.name = "l2-long-118-F", .bpm = 118, .seconds = 240, .tonic = 5, .seed = 42, .bass_program = 34,
       .style = BassStyle::Anticipations, .jitter_ms = 8},
      {.name = "l3-long-128-C", .bpm = 128, .seconds = 240, .tonic = 0, .seed = 43, .busy = true, .jitter_ms = 8},
  };
  std::vector<BassSong> out;
  for (const BassSongSpec& s : specs) out.push_back(bass_song(s));
  return out;
}

// A three-minute song without jitter: 180 s at 116 bpm is 87 bars.
BassSong long_bass_song() {
  return bass_song({.name = "long-3min-116-Gm", .bpm = 116, .seconds = 180, .tonic = 7, .minor = true, .seed = 99});
}

// The bass part as the truth states it, in snapped copies; the song's own notes are left
// unchanged.
std::vector<MidiNote> bass_notes(const BassSong& song) {
  const double beat = 60.0 / song.midi.bpm;
  std::vector<MidiNote> out;
  for (const MidiNote& n : song.midi.notes) {
    if (n.channel != kBassChannel) continue;
    MidiNote t = n;
    t.start_s = on_tick(n.start_s, beat);
    t.end_s = on_tick(n.end_s, beat);
    out.push_back(t);
  }
  // Jitter can swap neighbouring notes, so they are sorted by start. A stable sort keeps notes
  // that share a start in the order they were added.
  std::stable_sort(out.begin(), out.end(), [](const MidiNote& a, const MidiNote& b) { return a.start_s < b.start_s; });
  return out;
}

// Renders the full mix and the bass alone, then writes the notes as CSV and the rest as JSON. It
// stops at the first failed render or rename, so a false result can leave some files behind.
bool write_bass_song(const BassSong& song, const std::filesystem::path& dir) {
  std::error_code ec;
  // An existing folder is no error, so a song can be written again into the same place.
  std::filesystem::create_directories(dir, ec);
  if (ec) return false;
  if (render_song(song.midi, dir / "song").empty()) return false;
  // The rename gives the rendered mix its final name before the bass is rendered.
  std::filesystem::rename(dir / "song.wav", dir / "mix.wav", ec);
  if (ec) return false;

  // Filters a copy, so the bass recording keeps the same tempo, programs and effects as the mix
  // and lines up with it.
  MidiSong bass_only = song.midi;
  std::erase_if(bass_only.notes, [](const MidiNote& n) { return n.channel != kBassChannel; });
  if (render_song(bass_only, dir / "bass").empty()) return false;
  // The outcome is ignored: a leftover bass.mid does not make the song fail.
  std::filesystem::remove(dir / "bass.mid", ec);

  std::ofstream notes(dir / "truth_notes.csv");
  notes << "onset_s,offset_s,midi_pitch\n";
  for (const MidiNote& n : bass_notes(song)) notes << fmt::format("{:.6f},{:.6f},{}\n", n.start_s, n.end_s, n.pitch);

  std::ofstream truth(dir / "truth.json");
  // Doubled braces print as single ones. The name and tuning are inserted unescaped, so they must
  // hold no quotes or backslashes, and the tonic must be 0 to 11 to index the names.
  truth << fmt::format("{{\n  \"name\": \"{}\",\n  \"tempoBpm\": {},\n  \"key\": \"{} {}\",\n  \"tuning\": \"{}\",\n",
                       song.name, song.midi.bpm, kSharpPitchClassNames[song.tonic], song.minor ? "minor" : "major",
                       song.tuning);
  truth << "  \"chords\": [";
  for (std::size_t i = 0; i < song.chords.size(); ++i) {
    const ChordSpan& c = song.chords[i];
    // The comma goes before an entry, except the first, so the list never ends in one.
    truth << fmt::format("{}\n    {{\"start\": {:.6f}, \"end\": {:.6f}, \"symbol\": \"{}\"}}", i ? "," : "", c.start_s,
                         c.end_s, c.symbol);
  }
  truth << "\n  ],\n";
  write_truth_times(truth, "beats", song.beats);
  truth << ",\n";
  write_truth_times(truth, "downbeats", song.downbeats);
  truth << "\n}\n";
  // A file that could not be opened leaves its stream failed, so this also reports failed opens.
  return static_cast<bool>(notes) && static_cast<bool>(truth);
}

}  // namespace mln::devset
