#include "engine/domain/bar_origin.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace mln::domain {
namespace {

// 120 BPM, a beat every 0.5 s from `first`.
std::vector<float> grid(double first = 0.0, int count = 40) {
  std::vector<float> out;
  for (int i = 0; i < count; ++i) out.push_back(static_cast<float>(first + 0.5 * i));
  return out;
}

Note note(double start_s, double length_s, int pitch) {
  Note n;
  n.start_ms = static_cast<std::uint64_t>(start_s * 1000.0 + 0.5);
  n.end_ms = static_cast<std::uint64_t>((start_s + length_s) * 1000.0 + 0.5);
  n.pitch = pitch;
  return n;
}

// A chord a bar long from each start, roots cycling C, A, F, G.
std::vector<harmony::ChordRegion> chords_from(double first_s, int bars) {
  const std::uint8_t roots[] = {0, 9, 5, 7};
  std::vector<harmony::ChordRegion> out;
  for (int b = 0; b < bars; ++b) {
    harmony::ChordRegion r;
    const std::uint8_t root = roots[b % 4];
    r.chord = harmony::Chord{std::to_string(root), {0, 4, 7}, root, 12, harmony::ChordQuality::Major};
    r.start_ms = static_cast<std::uint64_t>((first_s + 2.0 * b) * 1000.0 + 0.5);
    r.end_ms = r.start_ms + 2000;
    out.push_back(r);
  }
  return out;
}

// Bars of eighths from `first_s`: the root held on 1, eighths on the rest,
// as often on the "and" as on the beat.
std::vector<Note> bass_bars(double first_s, int bars) {
  const int roots[] = {36, 45, 41, 43};
  std::vector<Note> out;
  for (int b = 0; b < bars; ++b) {
    const double t = first_s + 2.0 * b;
    out.push_back(note(t, 0.45, roots[b % 4]));
    for (int e = 2; e < 8; ++e) out.push_back(note(t + 0.25 * e, 0.2, roots[b % 4] + (e % 3 == 0 ? 7 : 12)));
  }
  return out;
}

TEST(BarOrigin, BarOneIsTheDownbeatTheMusicMarks) {
  struct Case {
    std::string what;
    std::vector<Note> notes;
    std::vector<harmony::ChordRegion> chords;
    std::vector<float> left_out;
    std::uint64_t expected_ms;
  };
  std::vector<Case> cases;
  {
    Case c{"a two-beat pickup", bass_bars(1.0, 8), chords_from(1.0, 8), {}, 1000};
    for (const double t : {0.0, 0.25, 0.5, 0.75}) c.notes.push_back(note(t, 0.2, 38));
    cases.push_back(c);
  }
  {
    Case c{"a one-beat pickup", bass_bars(0.5, 8), chords_from(0.5, 8), {}, 500};
    for (const double t : {0.0, 0.25}) c.notes.push_back(note(t, 0.2, 38));
    cases.push_back(c);
  }
  cases.push_back({"a count-in bar before the music", bass_bars(2.0, 8), chords_from(2.0, 8), {}, 2000});
  {
    // The line opens on an "and" after a silent downbeat, and the first
    // bar's chord and first notes go unheard: heard from 1.5 beats in.
    Case c{"a first bar heard from its second beat's \"and\"", bass_bars(0.0, 8), chords_from(2.0, 7), {}, 0};
    std::erase_if(c.notes, [](const Note& n) { return n.start_ms < 750; });
    cases.push_back(c);
  }
  {
    Case c{"a two-beat pickup after a silent bar", bass_bars(4.0, 6), chords_from(4.0, 6), {}, 4000};
    for (const double t : {3.0, 3.25, 3.5, 3.75}) c.notes.push_back(note(t, 0.2, 38));
    cases.push_back(c);
  }
  {
    Case c{"a missed first note", bass_bars(0.0, 8), chords_from(0.0, 8), {}, 0};
    c.notes.erase(c.notes.begin());
    cases.push_back(c);
  }
  {
    Case c{"a stray note long before the music", bass_bars(2.0, 8), chords_from(2.0, 8), {}, 2000};
    c.notes.push_back(note(0.07, 0.3, 29));
    cases.push_back(c);
  }
  {
    // The riff opens each bar on notes below the tuning, left out.
    Case c{"left-out low notes open the song", {}, chords_from(0.0, 8), {}, 0};
    for (int b = 0; b < 8; ++b) {
      for (const double at : {0.0, 0.25, 0.5, 0.75, 1.0}) c.left_out.push_back(static_cast<float>(2.0 * b + at));
      for (const double at : {1.25, 1.5, 1.75}) c.notes.push_back(note(2.0 * b + at, 0.2, 38));
    }
    cases.push_back(c);
  }
  // The chords start the song where the bass does not.
  cases.push_back({"a first bar the note detector missed", bass_bars(2.0, 7), chords_from(0.0, 8), {}, 0});
  cases.push_back({"drums and chords before the bass", bass_bars(8.0, 4), chords_from(0.0, 8), {}, 0});
  {
    Case c{"a bar line held by the bass alone", bass_bars(1.0, 8), {}, {}, 1000};
    for (const double t : {0.0, 0.5}) c.notes.push_back(note(t, 0.2, 38));
    cases.push_back(c);
  }
  for (const Case& c : cases) {
    std::vector<float> beats = grid();
    EXPECT_EQ(bar_origin_from_music(beats, {.notes = c.notes, .chord_regions = c.chords, .left_out_onsets_s = c.left_out}),
              c.expected_ms)
        << c.what;
    EXPECT_EQ(beats, grid()) << c.what;
  }
}

TEST(BarOrigin, TheDrumsStartTheMusicBeforeTheBassEnters) {
  // Four bars of kick on 1 and 3 before the bass, no chord found.
  std::vector<float> beats = grid();
  std::vector<float> accents(beats.size(), 0.0f);
  for (std::size_t i = 0; i < accents.size(); i += 2) accents[i] = 0.9f;
  const std::vector<Note> notes = bass_bars(8.0, 4);
  EXPECT_EQ(bar_origin_from_music(beats, {.notes = notes, .beat_accents = accents}), 0u);
  // Weak accents (a count-in's side stick) do not.
  std::fill(accents.begin(), accents.begin() + 16, 0.2f);
  EXPECT_EQ(bar_origin_from_music(beats, {.notes = notes, .beat_accents = accents}), 8000u);
}

TEST(BarOrigin, AGridStartingJustAfterTheMusicGainsTheBeatAtZero) {
  // The fitted grid's first beat is a step after 0 s, where the song starts.
  std::vector<float> beats = grid(0.49);
  const std::vector<Note> notes = bass_bars(0.0, 8);
  const auto chords = chords_from(0.0, 8);
  EXPECT_EQ(bar_origin_from_music(beats, {.notes = notes, .chord_regions = chords}), 0u);
  ASSERT_EQ(beats.size(), 41u);
  EXPECT_EQ(beats[0], 0.0f);
  EXPECT_EQ(beats[1], 0.49f);
}

TEST(BarOrigin, WithoutNotesOrGrid) {
  std::vector<float> beats = grid();
  const auto chords = chords_from(1.0, 8);
  EXPECT_EQ(bar_origin_from_music(beats, {.chord_regions = chords}), 1000u) << "the first downbeat";
  std::vector<float> none;
  EXPECT_EQ(bar_origin_from_music(none, {.chord_regions = chords}), 0u);
  std::vector<float> one{1.25f};
  EXPECT_EQ(bar_origin_from_music(one, {}), 1250u);
}

}  // namespace
}  // namespace mln::domain
