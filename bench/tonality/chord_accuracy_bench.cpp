// Chord accuracy on a rendered development set: songs written as MIDI,
// rendered with fluidsynth and the FluidR3 General MIDI soundfont, analysed
// without a key and with the true key.
//
//   chord_accuracy_bench [work directory]
//
// Scores on a 10 ms grid: root overlap (frames whose true chord's root the
// analysis names) and major/minor/no-chord overlap (sevenths count as their
// triads; estimated kinds outside major, minor and their sevenths count as
// misses). Reported, not asserted. Needs scripts/setup-devset.

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/codec/audio_decode.hpp"
#include "core/tonality/chord_analysis.hpp"
#include "tools/devset/render.hpp"

namespace {

namespace fs = std::filesystem;
using mln::tonality::ChordKind;
using mln::tonality::KeyMode;

constexpr double kBeatSeconds = 0.5;  // 120 bpm

using Note = mln::devset::MidiNote;

enum class Quality { Major, Minor, None };

// Covers start_s up to but not including end_s. The root is not compared when the quality is None.
struct TrueChord {
  double start_s;
  double end_s;
  int root;  // pitch class
  Quality quality;
};

// The notes go to the renderer and the truth to the scorer. Both must be filled on the same time
// line, in seconds from the start of the song.
struct Song {
  std::string name;
  std::vector<int> programs;  // per channel 0.., channel 9 is drums
  std::vector<Note> notes{};
  std::vector<TrueChord> truth{};
  double cents = 0.0;
  std::uint32_t rate = 44100;
  int tonic = 0;
  KeyMode mode = KeyMode::Major;
  // False leaves the song out of the root tally, so its root columns have no frames to divide by.
  bool score_roots = true;
};

// A chord as semitones above its root, voiced from MIDI 60 + root (wrapped
// below 67).
struct Step {
  int root;
  std::vector<int> intervals;
  Quality quality;
  int bass_offset = 0;  // semitones of the bass above the root (inversions)
};

const std::vector<int> kMaj{0, 4, 7}, kMin{0, 3, 7}, kDom7{0, 4, 7, 10}, kMin7{0, 3, 7, 10},
    kMaj7{0, 4, 7, 11};

// Writes notes and truth together, so they cannot drift apart. Time starts at 0 on each call: a
// second call on the same song would lay its chords over the first ones. The bass goes to channel
// 1 whatever chord_channel is.
void add_progression(Song& song, const std::vector<Step>& steps, double seconds_per_chord, int repeats,
                     int chord_channel, bool bass_per_beat = true) {
  double t = 0.0;
  for (int r = 0; r < repeats; ++r) {
    for (const auto& s : steps) {
      // Roots above 6 drop an octave, which keeps the chord's lowest note in 55..66: root 6 gives
      // 66, root 7 gives 55.
      const int base = 60 + s.root - (s.root > 6 ? 12 : 0);
      // Ending 20 ms early releases a pitch before the next chord strikes it again.
      for (int iv : s.intervals) song.notes.push_back({t, t + seconds_per_chord - 0.02, chord_channel, base + iv, 80});
      // The bass pitch class is wrapped above 7, which keeps the note in 32..43. Root 5 with
      // offset 4 is class 9, so 36 + 9 - 12 = 33.
      const int bass = 36 + (s.root + s.bass_offset) % 12 - ((s.root + s.bass_offset) % 12 > 7 ? 12 : 0);
      if (bass_per_beat) {
        // The small margin stops rounding in the summed times from adding a beat at the chord's
        // end. A 2 s chord gets four bass notes, at 0, 0.5, 1 and 1.5 s.
        for (double b = t; b < t + seconds_per_chord - 1e-6; b += kBeatSeconds) {
          song.notes.push_back({b, b + kBeatSeconds - 0.05, 1, bass, 95});
        }
      } else {
        song.notes.push_back({t, t + seconds_per_chord - 0.05, 1, bass, 95});
      }
      // The truth spans the full slot, including the short gap after the notes end, so consecutive
      // chords leave no unscored time.
      song.truth.push_back({t, t + seconds_per_chord, s.root, s.quality});
      t += seconds_per_chord;
    }
  }
}

void add_drums(Song& song, double length_s) {
  for (double t = 0.0; t < length_s - 1e-6; t += kBeatSeconds / 2) {
    // Rounding recovers the whole eighth-note number from the time. With 0.25 s eighths, key 36
    // falls at 0, 1, 2 s and so on, and key 38 at 0.5, 1.5, 2.5 s.
    const int eighth = static_cast<int>(std::lround(t / (kBeatSeconds / 2)));
    song.notes.push_back({t, t + 0.1, 9, 42, 60});
    if (eighth % 4 == 0) song.notes.push_back({t, t + 0.1, 9, 36, 100});
    if (eighth % 4 == 2) song.notes.push_back({t, t + 0.1, 9, 38, 90});
  }
}

std::vector<Song> development_set() {
  std::vector<Song> songs;
  const std::vector<Step> pop{{0, kMaj, Quality::Major}, {9, kMin, Quality::Minor},
                              {5, kMaj, Quality::Major}, {7, kMaj, Quality::Major}};
  {
    Song s{.name = "I-vi-IV-V piano", .programs = {0, 33}};
    add_progression(s, pop, 2.0, 4, 0);
    songs.push_back(s);
    // Copied after the progression is added, so the variants share notes and truth and differ only
    // in tuning or sample rate.
    Song detuned = s;
    detuned.name = "I-vi-IV-V piano +30 cents";
    detuned.cents = 30.0;
    songs.push_back(detuned);
    Song hi = s;
    hi.name = "I-vi-IV-V piano 96 kHz";
    hi.rate = 96000;
    songs.push_back(hi);
  }
  {
    // Roots are absolute pitch classes, not degrees of the key: the tonic is 9, so the first chord
    // of the progression is also 9.
    Song s{.name = "i-VI-III-VII guitar, drums", .programs = {27, 33}, .tonic = 9, .mode = KeyMode::Minor};
    add_progression(s, {{9, kMin, Quality::Minor}, {5, kMaj, Quality::Major}, {0, kMaj, Quality::Major},
                        {7, kMaj, Quality::Major}},
                    2.0, 4, 0);
    // Must match the progression's length: 4 repeats of 4 chords at 2 s each are 32 s.
    add_drums(s, 32.0);
    songs.push_back(s);
  }
  {
    Song s{.name = "ii7-V7-Imaj7 electric piano", .programs = {4, 33}};
    add_progression(s, {{2, kMin7, Quality::Minor}, {7, kDom7, Quality::Major}, {0, kMaj7, Quality::Major},
                        {0, kMaj7, Quality::Major}},
                    2.0, 4, 0);
    songs.push_back(s);
  }
  {
    Song s{.name = "two chords a bar, organ", .programs = {16, 33}};
    add_progression(s, {{0, kMaj, Quality::Major}, {5, kMaj, Quality::Major}, {7, kMaj, Quality::Major},
                        {0, kMaj, Quality::Major}, {9, kMin, Quality::Minor}, {2, kMin, Quality::Minor},
                        {7, kMaj, Quality::Major}, {0, kMaj, Quality::Major}},
                    1.0, 4, 0);
    songs.push_back(s);
  }
  {
    Song s{.name = "inversions, strings", .programs = {48, 33}};
    // An offset of 4 puts the major third in the bass while the truth keeps the chord's own root,
    // so naming the bass note as root scores a miss. The last argument holds one bass note per
    // chord.
    add_progression(s, {{0, kMaj, Quality::Major, 4}, {5, kMaj, Quality::Major, 4}, {7, kMaj, Quality::Major, 4},
                        {0, kMaj, Quality::Major, 0}},
                    2.0, 4, 0, false);
    songs.push_back(s);
  }
  {
    // A bass alone implies no chord: scored on no-chord only.
    Song s{.name = "bass-only riff", .programs = {0, 33}, .tonic = 9, .mode = KeyMode::Minor, .score_roots = false};
    const int riff[8] = {33, 33, 36, 38, 40, 38, 36, 31};
    for (int bar = 0; bar < 8; ++bar) {
      for (int i = 0; i < 8; ++i) {
        const double t = bar * 2.0 + i * 0.25;
        s.notes.push_back({t, t + 0.22, 1, riff[i], 100});
      }
    }
    // One span covers all 8 bars of 2 s.
    s.truth.push_back({0.0, 16.0, 0, Quality::None});
    songs.push_back(s);
  }
  return songs;
}

// An empty result differs from None: it equals no true quality, so such a kind misses even where
// the truth is no chord.
std::optional<Quality> estimated_quality(ChordKind kind) {
  switch (kind) {
    case ChordKind::Major:
    case ChordKind::Dominant7:
    case ChordKind::Major7:
      return Quality::Major;
    case ChordKind::Minor:
    case ChordKind::Minor7:
      return Quality::Minor;
    case ChordKind::NoChord:
      return Quality::None;
    default:
      return std::nullopt;
  }
}

// Tallies are frame counts, so adding songs together weights each by its length and the overall
// line is not a mean of the percentages.
struct Score {
  double root_hits = 0, root_frames = 0, mm_hits = 0, mm_frames = 0;
  void add(const Score& o) {
    root_hits += o.root_hits;
    root_frames += o.root_frames;
    mm_hits += o.mm_hits;
    mm_frames += o.mm_frames;
  }
};

Score score(const Song& song, const std::vector<mln::tonality::ChordSegment>& segments) {
  Score sc;
  for (const auto& truth : song.truth) {
    // Samples the middle of each 10 ms cell, away from the chord boundaries: a 2 s chord gives 200
    // frames, from 0.005 to 1.995 s.
    for (double t = truth.start_s + 0.005; t < truth.end_s; t += 0.01) {
      const mln::tonality::ChordSegment* est = nullptr;
      for (const auto& s : segments) {
        // The half-open test gives a shared boundary to the later segment. If segments overlap,
        // the first in the list wins.
        if (s.start_s <= t && t < s.end_s) {
          est = &s;
          break;
        }
      }
      const bool chord = est && est->is_chord();
      if (song.score_roots && truth.quality != Quality::None) {
        sc.root_frames += 1;
        if (chord && est->root == truth.root) sc.root_hits += 1;
      }
      sc.mm_frames += 1;
      // A frame that no segment covers counts as no chord: a hit against a None truth, a miss
      // against a real chord.
      const auto q = est ? estimated_quality(est->kind) : std::optional<Quality>(Quality::None);
      // The order of the tests matters: est may be null here, but then q is None, and a match
      // means the truth is None too, so est->root is not read.
      if (q && *q == truth.quality && (truth.quality == Quality::None || est->root == truth.root)) sc.mm_hits += 1;
    }
  }
  return sc;
}

// No frames gives NaN rather than 0%, which would read as a song with every root wrong.
double pct(double hits, double frames) { return frames > 0 ? 100.0 * hits / frames : NAN; }

}  // namespace

int main(int argc, char** argv) {
  if (!mln::devset::renderer_available()) {
    std::printf("chord_accuracy_bench: skipped, needs fluidsynth and FluidR3_GM.sf2 (run scripts/setup-devset)\n");
    return 0;
  }
  // The process id keeps concurrent runs out of each other's directory.
  const fs::path work = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / ("mln-chord-devset-" + std::to_string(getpid()));
  fs::create_directories(work);

  Score total_plain, total_keyed;
  std::printf("%-32s %8s %8s %8s %8s\n", "song", "root", "majmin", "root+key", "mm+key");
  int index = 0;
  for (const auto& song : development_set()) {
    const fs::path wav = mln::devset::render_song({song.programs, song.notes, 120.0, song.cents},
                                                  work / ("song" + std::to_string(index)), song.rate);
    ++index;
    if (wav.empty()) {
      std::fprintf(stderr, "fluidsynth failed for %s\n", song.name.c_str());
      return 1;
    }
    auto audio = mln::codec::decode_file(wav, mln::codec::unlimited_decode_limits());
    // The split below reads interleaved left and right pairs, so other channel counts are refused.
    if (!audio || audio->channel_count() != 2) {
      std::fprintf(stderr, "cannot read %s\n", wav.string().c_str());
      return 1;
    }
    const std::size_t frames = audio->frame_count();
    std::vector<float> mono(frames), side(frames);
    for (std::size_t i = 0; i < frames; ++i) {
      const float l = audio->samples[2 * i], r = audio->samples[2 * i + 1];
      // Half sum and half difference: a centred sound cancels in the side signal, while one only
      // on the left appears at half level in both.
      mono[i] = 0.5f * (l + r);
      side[i] = 0.5f * (l - r);
    }
    const float duration = static_cast<float>(frames) / static_cast<float>(audio->sample_rate);
    auto input = mln::tonality::TonalSpectralInput::create(mono, std::span<const float>(side), audio->sample_rate, duration);
    if (!input) return 1;
    const mln::tonality::ChordAnalysisConfig config;
    // One segment over the whole file carries the song's true mode and tonic.
    const std::vector<mln::tonality::KeySegment> key{{"key-tracker-v2", 0.0f, duration, 0.8f, song.mode,
                                                      static_cast<std::uint8_t>(song.tonic)}};
    // Both runs share the input and configuration, so a difference between the columns comes from
    // the key alone.
    auto plain = mln::tonality::analyze_chords(*input, config, {}, {});
    auto keyed = mln::tonality::analyze_chords(*input, config, key, {});
    if (!plain || !keyed) return 1;
    const Score a = score(song, plain->segments), b = score(song, keyed->segments);
    total_plain.add(a);
    total_keyed.add(b);
    std::printf("%-32s %7.1f%% %7.1f%% %7.1f%% %7.1f%%\n", song.name.c_str(), pct(a.root_hits, a.root_frames),
                pct(a.mm_hits, a.mm_frames), pct(b.root_hits, b.root_frames), pct(b.mm_hits, b.mm_frames));
  }
  std::printf("%-32s %7.1f%% %7.1f%% %7.1f%% %7.1f%%\n", "overall", pct(total_plain.root_hits, total_plain.root_frames),
              pct(total_plain.mm_hits, total_plain.mm_frames), pct(total_keyed.root_hits, total_keyed.root_frames),
              pct(total_keyed.mm_hits, total_keyed.mm_frames));
  // Removes only the directory the program chose itself; one named on the command line keeps its
  // renders.
  if (argc <= 1) fs::remove_all(work);
  return 0;
}
