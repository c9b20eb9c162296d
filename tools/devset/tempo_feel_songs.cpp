/*
 * Builds songs that share one generated bass song but carry different drum patterns, to make the
 * tempo hard to read. Each table row pairs a song spec with a drum feel; feel_songs generates the
 * song, sets its kind from its name, and has lay_drums replace the drum notes. The drums are
 * placed from the song's downbeats, so the generated song must come first. Random timing comes
 * from a generator seeded per song, which keeps the drum timing the same from run to run.
 */
#include "tools/devset/tempo_feel_songs.hpp"

#include <algorithm>
#include <cmath>
#include <span>
#include <string>

namespace mln::devset {

namespace {

constexpr int kDrums = 9;
constexpr int kKick = 36, kSnare = 38, kClosedHat = 42, kRide = 51;

enum class Feel {
  Backbeat16,  // kick 1 and 3, snare 2 and 4, sixteenth hats
  Ballad,      // kick 1, snare 3 (half-time backbeat), eighth hats, soft
  TrainOff,    // kick on the beats, snare on every "and", eighth hats
  TrainEighth, // kick and snare together on every eighth, accents on 2 and 4
  Shuffle,     // swung eighths on the ride, kick 1 and 3, snare 2 and 4, the bass swung too
  Rock,        // kick 1, "and" of 2 and 3, snare 2 and 4, eighth hats
};

// A linear congruential generator that wraps at 32 bits. The low bits of such a generator repeat
// after short cycles, so next() drops the lowest eight.
struct Lcg {
  std::uint32_t state;
  std::uint32_t next() {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  }
  // Gives seconds between -ms and +ms in 2001 steps. With ms = 12, a remainder of 1500 gives 500 /
  // 1000 * 12 / 1000 = 0.006 s. The cast to int comes before the subtraction, since an unsigned
  // value would wrap for remainders below 1000.
  double spread(double ms) { return (static_cast<int>(next() % 2001u) - 1000) / 1000.0 * ms / 1000.0; }
};

struct FeelSpec {
  BassSongSpec song;
  Feel feel;
};

// The song's own drums give way to the feel's; each hit is loosened by up to
// the song's jitter.
void lay_drums(BassSong& song, const FeelSpec& f) {
  // Only the drum channel is cleared; the bass and the other parts stay as generated.
  std::erase_if(song.midi.notes, [](const MidiNote& n) { return n.channel == kDrums; });
  Lcg rng{f.song.seed * 747796405u + 3u};
  const double beat = 60.0 / f.song.bpm;
  // Each call draws one number, so adding, removing or reordering hits in a pattern shifts the
  // timing of all the hits after it.
  const auto hit = [&](double at, int pitch, int velocity) {
    // A hit on a downbeat at 0 s can be drawn early; it is held at 0 because a note can't start
    // before the song.
    const double s = std::max(at + rng.spread(f.song.jitter_ms), 0.0);
    // The velocity stays at 1 or more because MIDI reads a note-on with velocity 0 as a note-off.
    song.midi.notes.push_back({s, s + 0.08, kDrums, pitch, std::clamp(velocity, 1, 127)});
  };
  // Every bar is laid as four beats from its own downbeat, so the patterns fit 4/4 songs only.
  // Beats count from 0 here, which makes b == 1 and b == 3 the beats 2 and 4.
  for (const double bar : song.downbeats) {
    for (int b = 0; b < 4; ++b) {
      const double at = bar + b * beat;
      const bool back = b == 1 || b == 3;
      switch (f.feel) {
        case Feel::Backbeat16:
          if (!back) hit(at, kKick, 108);
          if (back) hit(at, kSnare, 96);
          // The four sixteenths get velocities 72, 50, 62, 50, so the beat is loudest and its half
          // comes next.
          for (int s = 0; s < 4; ++s) hit(at + s * beat / 4, kClosedHat, s == 0 ? 72 : (s == 2 ? 62 : 50));
          break;
        case Feel::Ballad:
          if (b == 0) hit(at, kKick, 96);
          if (b == 2) hit(at, kSnare, 84);
          hit(at, kClosedHat, 58);
          hit(at + beat / 2, kClosedHat, 46);
          break;
        case Feel::TrainOff:
          hit(at, kKick, 104);
          // The snare is never on the beat itself, only half a beat later, a little louder after 2
          // and 4.
          hit(at + beat / 2, kSnare, back ? 92 : 84);
          hit(at, kClosedHat, 66);
          hit(at + beat / 2, kClosedHat, 60);
          break;
        case Feel::TrainEighth:
          for (int e = 0; e < 2; ++e) {
            // Kick and snare fall together on both eighths, so the louder snare on 2 and 4 is the
            // main sign of where the backbeat lies.
            const bool accent = back && e == 0;
            hit(at + e * beat / 2, kKick, e == 0 ? 100 : 88);
            hit(at + e * beat / 2, kSnare, accent ? 104 : 72);
          }
          break;
        case Feel::Shuffle:
          if (!back) hit(at, kKick, 106);
          if (back) hit(at, kSnare, 94);
          hit(at, kRide, 74);
          // The second ride stroke is the last note of a triplet: at 112 BPM a beat is 0.536 s and
          // the stroke comes 0.357 s into it.
          hit(at + beat * 2.0 / 3.0, kRide, 60);
          break;
        case Feel::Rock:
          if (b == 0 || b == 2) hit(at, kKick, 110);
          if (b == 1) hit(at + beat / 2, kKick, 96);
          if (back) hit(at, kSnare, 100);
          hit(at, kClosedHat, 70);
          hit(at + beat / 2, kClosedHat, 56);
          break;
      }
    }
  }
  if (f.feel == Feel::Shuffle) {
    // The bass's "and"s move to the last third of the beat.
    for (MidiNote& n : song.midi.notes) {
      if (n.channel != kBassChannel) continue;
      // The place in the beat is counted from 0 s, not from the downbeat, so it relies on beats
      // lying at whole multiples of the beat length.
      const double in_beat = std::fmod(n.start_s, beat) / beat;
      // The window takes in notes slightly off the half: 0.08 of a beat is about 43 ms at 112 BPM.
      // Notes on the beat or on sixteenths stay put.
      if (std::abs(in_beat - 0.5) < 0.08) {
        // One half plus one sixth is two thirds, the same place as the ride's second stroke.
        n.start_s += beat / 6.0;
        // A short note could now end before it starts. One that ended at 0.6 of the beat starts at
        // 0.667, so its end moves to 0.767.
        n.end_s = std::max(n.end_s, n.start_s + 0.1 * beat);
      }
    }
  }
  song.midi.reverb = 70;
  song.midi.chorus = 40;
}

// Names starting "t4" or "h4" are slow songs, the rest drum feels.
std::vector<BassSong> feel_songs(std::span<const FeelSpec> specs) {
  std::vector<BassSong> out;
  for (const FeelSpec& f : specs) {
    BassSong song = bass_song(f.song);
    // The second character of the name picks the kind, so a name needs at least two characters and
    // renaming a song can change its kind.
    song.kind = f.song.name[1] == '4' ? "4 half/double" : "5 two-three";
    lay_drums(song, f);
    out.push_back(std::move(song));
  }
  return out;
}

}  // namespace

std::vector<BassSong> tempo_feel_songs() {
  // The tonic is a pitch class with C as 0, so Eb is 3 and Bb is 10, and it should agree with the
  // key in the name. Each seed is used once.
  const FeelSpec specs[] = {
      {{.name = "t4-slow-84-Dm-a", .bpm = 84, .tonic = 2, .minor = true, .seed = 51, .jitter_ms = 12},
       Feel::Backbeat16},
      {{.name = "t4-slow-84-G-b", .bpm = 84, .tonic = 7, .seed = 52, .busy = true, .jitter_ms = 16},
       Feel::Backbeat16},
      {{.name = "t4-ballad-64-Eb-a", .bpm = 64, .tonic = 3, .seed = 53, .bass_program = 35, .jitter_ms = 14},
       Feel::Ballad},
      {{.name = "t4-ballad-64-Am-b", .bpm = 64, .tonic = 9, .minor = true, .seed = 54, .jitter_ms = 18},
       Feel::Ballad},
      {{.name = "t5-train-128-E-a", .bpm = 128, .tonic = 4, .seed = 55, .bass_program = 34, .jitter_ms = 12},
       Feel::TrainOff},
      {{.name = "t5-train-134-Bm-b", .bpm = 134, .tonic = 11, .minor = true, .seed = 56, .jitter_ms = 16},
       Feel::TrainOff},
      {{.name = "t5-train-106-C-a", .bpm = 106, .tonic = 0, .seed = 63, .jitter_ms = 14}, Feel::TrainOff},
      {{.name = "t5-train-118-Dm-a", .bpm = 118, .tonic = 2, .minor = true, .seed = 64, .bass_program = 34,
        .jitter_ms = 18},
       Feel::TrainOff},
      {{.name = "t5-eighths-106-A-a", .bpm = 106, .tonic = 9, .seed = 57, .jitter_ms = 14}, Feel::TrainEighth},
      {{.name = "t5-eighths-128-F-b", .bpm = 128, .tonic = 5, .seed = 58, .bass_program = 34, .jitter_ms = 18},
       Feel::TrainEighth},
      {{.name = "t5-shuffle-112-Bb-a", .bpm = 112, .tonic = 10, .seed = 59, .jitter_ms = 12}, Feel::Shuffle},
      {{.name = "t5-shuffle-126-Gm-b", .bpm = 126, .tonic = 7, .minor = true, .seed = 60, .jitter_ms = 16},
       Feel::Shuffle},
      {{.name = "t5-rock-150-D-a", .bpm = 150, .tonic = 2, .seed = 61, .bass_program = 34, .jitter_ms = 12},
       Feel::Rock},
      {{.name = "t5-train-150-Cm-b", .bpm = 150, .tonic = 0, .minor = true, .seed = 62, .jitter_ms = 18},
       Feel::TrainOff},
  };
  return feel_songs(specs);
}

std::vector<BassSong> held_out_feel_songs() {
  // The seeds and tempi here don't occur in the set above, so the figures come from songs that
  // weren't tuned on.
  const FeelSpec specs[] = {
      {{.name = "h4-slow-88-Em", .bpm = 88, .tonic = 4, .minor = true, .seed = 251, .jitter_ms = 14},
       Feel::Backbeat16},
      {{.name = "h4-ballad-68-F", .bpm = 68, .tonic = 5, .seed = 252, .bass_program = 35, .jitter_ms = 12},
       Feel::Ballad},
      {{.name = "h5-train-124-G", .bpm = 124, .tonic = 7, .seed = 253, .jitter_ms = 14}, Feel::TrainOff},
      {{.name = "h5-eighths-116-Dm", .bpm = 116, .tonic = 2, .minor = true, .seed = 254, .jitter_ms = 16},
       Feel::TrainEighth},
      {{.name = "h5-shuffle-120-A", .bpm = 120, .tonic = 9, .seed = 255, .jitter_ms = 12}, Feel::Shuffle},
      {{.name = "h5-rock-144-E", .bpm = 144, .tonic = 4, .seed = 256, .bass_program = 34, .jitter_ms = 14},
       Feel::Rock},
  };
  return feel_songs(specs);
}

}  // namespace mln::devset
