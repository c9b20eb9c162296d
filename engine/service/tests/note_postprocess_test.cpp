// From candidates to fingered notes: fusion, filtering, clustering, the
// re-articulation merge and note building.

#include "engine/service/note_postprocess.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "core/base/numeric.hpp"
#include "engine/domain/note_ops.hpp"

namespace mln::service {
namespace {

using domain::FingeringInput;
using pitch::BasicPitchActivations;
using pitch::NoteCandidate;

// There are 88 bins to a frame, one for each semitone from pitch 21 to 108.
constexpr std::uint64_t kBins = pitch::kBasicPitchBins;

// Each plane is one flat array stored frame by frame, so a cell is at frame * kBins + (pitch -
// 21).
BasicPitchActivations planes(std::uint64_t frames, float note = 0.0f, float onset = 0.0f) {
  return {std::vector<float>(frames * kBins, note), std::vector<float>(frames * kBins, onset)};
}

NoteCandidate candidate(std::uint64_t start, std::uint64_t end, std::uint8_t pitch, float confidence,
                        std::uint8_t velocity = 80) {
  return {std::string("basic-pitch"), start, end, confidence, pitch, velocity};
}

// Takes milliseconds for readable cases and stores seconds, as the code under test does.
FingeringInput input(std::uint64_t start_ms, std::uint64_t duration_ms, std::uint8_t pitch,
                     std::uint8_t velocity = 80) {
  return {double(start_ms) / 1000.0, double(duration_ms) / 1000.0, pitch, velocity};
}

std::uint64_t start_ms(const FingeringInput& in) { return seconds_to_ms(in.start_s); }
// Rounds start and duration separately before adding, so expected and actual ends are compared as
// whole milliseconds and not as sums of doubles.
std::uint64_t end_ms(const FingeringInput& in) { return seconds_to_ms(in.start_s) + seconds_to_ms(in.duration_s); }

TEST(FuseActivations, NotesFromTheRawRunRaisedByTheEnhancedOnsetsFromBoth) {
  BasicPitchActivations raw = planes(2);
  BasicPitchActivations enhanced = planes(2);
  struct Cell {
    float raw, enhanced, note, onset;
  };
  // Notes take the larger of the raw value and the geometric mean; onsets take the mean alone. For
  // 0.25 and 1.0 the mean is sqrt(0.25) = 0.5, which raises the note. For 0.9 and 0.0 it is 0, so
  // the note stays at 0.9 and the onset vanishes.
  const Cell cells[] = {
      {0.25f, 1.0f, 0.5f, 0.5f},  // raised to the geometric mean
      {0.9f, 0.0f, 0.9f, 0.0f},   // never lowered; onsets need both
      {1.5f, 4.0f, 1.0f, 1.0f},   // clamped to 1
      {-1.0f, 1.0f, 0.0f, 0.0f},  // clamped to 0
      {std::nanf(""), 1.0f, 0.0f, 0.0f},
  };
  for (std::size_t i = 0; i < std::size(cells); ++i) {
    // The same number goes into both planes, so a difference between note and onset in the result
    // comes from the fusion rule alone. Steps of 7 keep the cells apart within the first frame.
    raw.note[i * 7] = raw.onset[i * 7] = cells[i].raw;
    enhanced.note[i * 7] = enhanced.onset[i * 7] = cells[i].enhanced;
  }
  auto fused = fuse_basic_pitch_activations(raw, enhanced);
  ASSERT_TRUE(fused.has_value()) << fused.error().text;
  ASSERT_EQ(fused->frames(), 2u);
  for (std::size_t i = 0; i < std::size(cells); ++i) {
    EXPECT_FLOAT_EQ(fused->note[i * 7], cells[i].note) << i;
    EXPECT_FLOAT_EQ(fused->onset[i * 7], cells[i].onset) << i;
  }
}

TEST(FuseActivations, RefusesRunsOfDifferentShapes) {
  auto differ = fuse_basic_pitch_activations(planes(100), planes(101));
  ASSERT_FALSE(differ.has_value());
  EXPECT_EQ(differ.error().text, "Basic Pitch raw/enhanced shapes differ: 100x88 vs 101x88");

  // Same frame counts, but the onset planes are longer than the note planes.
  BasicPitchActivations raw{std::vector<float>(kBins), std::vector<float>(2 * kBins)};
  // Passing the same run twice gets past the comparison of shapes, so the failure must come from
  // the later check, which has its own prefix.
  auto broken = fuse_basic_pitch_activations(raw, raw);
  ASSERT_FALSE(broken.has_value());
  EXPECT_TRUE(broken.error().text.starts_with("Basic Pitch activation fusion failed: ")) << broken.error().text;
}

TEST(FilterNoteCandidates, DropsShortAndUnsureCandidatesUnlessAllAreKept) {
  struct Case {
    const char* name;
    NoteCandidate candidate;
    bool keep_all;
    bool kept;
  };
  // The limits depend on pitch: 110 ms is long enough at pitch 40, while 120 ms is too short at
  // pitch 60. Likewise 0.31 is sure enough at pitch 40, but 0.33 is not at 55. The keep_all flag
  // lifts the length and confidence limits, but an empty span or a pitch outside 28 to 70 is still
  // dropped.
  const Case cases[] = {
      {"100 ms", candidate(0, 100, 40, 0.9f), false, false},
      {"120 ms at pitch 60", candidate(0, 120, 60, 0.9f), false, false},
      {"pitch 55 at 0.33", candidate(0, 300, 55, 0.33f), false, false},
      {"pitch 40 at 0.31 for 110 ms", candidate(0, 110, 40, 0.31f), false, true},
      {"pitch 60 for 140 ms at 0.46", candidate(0, 140, 60, 0.46f), false, true},
      {"confidence 0.29", candidate(0, 300, 40, 0.29f), false, false},
      {"100 ms kept with keep_all", candidate(0, 100, 40, 0.1f), true, true},
      {"empty span", candidate(100, 100, 40, 0.9f), true, false},
      {"below low", candidate(0, 300, 27, 0.9f), true, false},
      {"above high", candidate(0, 300, 71, 0.9f), true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(filter_note_candidates(c.candidate, 28, 70, c.keep_all).has_value(), c.kept) << c.name;
  }
  EXPECT_EQ(filter_note_candidates(candidate(0, 300, 40, 1.5f), 28, 70, true)->confidence, 1.0f);
  EXPECT_EQ(filter_note_candidates(candidate(0, 300, 40, std::nanf("")), 28, 70, true)->confidence, 0.0f);
  // Infinity becomes 0 and not 1, so values that are not finite have to be caught before the clamp
  // to 0..1.
  EXPECT_EQ(filter_note_candidates(candidate(0, 300, 40, INFINITY), 28, 70, true)->confidence, 0.0f);
}

TEST(ClusterNoteOnsets, OneNotePerOnset) {
  struct Case {
    const char* name;
    std::vector<NoteCandidate> candidates;
    std::vector<FingeringInput> expected;
  };
  // In the unchained case the window opens at 0 and covers starts up to 70, so the note at 60
  // joins and loses the confidence tie to the lower pitch. The note at 120 opens a new cluster
  // although it is only 60 ms after its neighbour, and it cuts the first winner from 200 back to
  // 120.
  const Case cases[] = {
      {"empty", {}, {}},
      {"70 ms apart: one cluster", {candidate(0, 200, 40, 0.5f), candidate(70, 300, 45, 0.9f)},
       {input(70, 230, 45)}},
      {"71 ms apart: two, the first cut at the second",
       {candidate(0, 200, 40, 0.5f), candidate(71, 300, 45, 0.9f)},
       {input(0, 71, 40), input(71, 229, 45)}},
      {"the window runs from the first start, not chained",
       {candidate(0, 200, 40, 0.5f), candidate(60, 200, 41, 0.5f), candidate(120, 400, 42, 0.5f)},
       {input(0, 120, 40), input(120, 280, 42)}},
      {"equal confidence: the lower pitch", {candidate(0, 200, 45, 0.5f), candidate(10, 300, 40, 0.5f)},
       {input(10, 290, 40)}},
      {"equal pitch too: the later span", {candidate(30, 200, 40, 0.5f), candidate(0, 300, 40, 0.5f)},
       {input(30, 170, 40)}},
      {"velocity capped at 127", {candidate(0, 200, 40, 0.5f, 200)}, {input(0, 200, 40, 127)}},
  };
  for (const Case& c : cases) {
    // keep_all is set so that the length and confidence filter cannot remove a candidate and blur
    // what clustering did.
    const auto out = cluster_note_onsets(c.candidates, 28, 70, true);
    ASSERT_EQ(out.size(), c.expected.size()) << c.name;
    for (std::size_t i = 0; i < out.size(); ++i) {
      EXPECT_EQ(start_ms(out[i]), start_ms(c.expected[i])) << c.name;
      EXPECT_EQ(end_ms(out[i]), end_ms(c.expected[i])) << c.name;
      EXPECT_EQ(out[i].pitch, c.expected[i].pitch) << c.name;
      EXPECT_EQ(out[i].velocity, c.expected[i].velocity) << c.name;
    }
  }
}

TEST(ClusterNoteOnsets, NanConfidencesSortAndClusterLikeZero) {
  std::vector<NoteCandidate> with_nan;
  for (std::uint64_t i = 0; i < 200; ++i) {
    // Comparing raw NaN values breaks the strict weak ordering that std::sort requires, which is
    // undefined behaviour, so they have to be replaced before sorting. Every third candidate is
    // NaN, and seventeen shared start times create many ties and overlaps.
    const float confidence = i % 3 == 0 ? std::nanf("") : float(i % 7) / 7.0f;
    with_nan.push_back(candidate((i % 17) * 40, (i % 17) * 40 + 150, std::uint8_t(30 + i % 11), confidence));
  }
  std::vector<NoteCandidate> with_zero = with_nan;
  for (NoteCandidate& c : with_zero) {
    if (std::isnan(c.confidence)) c.confidence = 0.0f;
  }
  const auto a = cluster_note_onsets(with_nan, 28, 70, true);
  // The same input must give the same notes on a second run.
  EXPECT_EQ(a, cluster_note_onsets(with_nan, 28, 70, true));
  EXPECT_EQ(a, cluster_note_onsets(with_zero, 28, 70, true));
  EXPECT_FALSE(a.empty());
}

// Frames up to 1.5 s; onsets at pitch 40 where asked.
BasicPitchActivations onsets_near(std::uint64_t t_ms, float value) {
  // A Basic Pitch frame lasts about 11.6 ms, so 130 frames reach just past 1.5 s.
  BasicPitchActivations a = planes(130);
  for (std::uint64_t f = 0; f < a.frames(); ++f) {
    const std::uint64_t ms = seconds_to_ms(pitch::basic_pitch_frame_time(f));
    // The tolerance is added to the frame's time because t_ms - 5 would wrap around for an
    // unsigned time below 5. Pitch 40 is bin 19.
    if (ms + 5 >= t_ms && ms <= t_ms + 5) a.onset[f * kBins + (40 - 21)] = value;
  }
  return a;
}

// 10 ms frames: loud, a dip in the 80 ms before t, loud again.
std::vector<pitch::CrepeTrackFrame> track_with_dip_before(std::uint64_t t_ms, float dip) {
  std::vector<pitch::CrepeTrackFrame> track;
  for (std::uint64_t ms = 0; ms < 1500; ms += 10) {
    // For t = 500 the dip covers the eight frames from 420 to 490. As above, adding 80 avoids
    // unsigned wraparound near zero.
    const bool in_dip = ms + 80 >= t_ms && ms < t_ms;
    track.push_back({ms, 40.0f, 0.9f, in_dip ? dip : 0.5f, true});
  }
  return track;
}

// Two notes merge when they share a pitch and the gap is at most 90 ms, unless the second has both
// an onset of at least 0.52 and a dip in energy before it. Either sign alone is not taken as a new
// attack.
TEST(MergeRearticulatedNotes, MergesSamePitchFragmentsWithoutARealAttack) {
  struct Case {
    const char* name;
    std::uint64_t gap_ms;
    std::uint8_t second_pitch;
    float onset;
    float dip;
    std::uint64_t second_length;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> expected;  // start, end
  };
  // The first note is 200 ..= 410 ms.
  const Case cases[] = {
      {"90 ms, no onset, no dip: merged", 90, 40, 0.0f, 0.5f, 100, {{200, 600}}},
      {"90 ms, onset and dip: separate", 90, 40, 0.6f, 0.1f, 100, {{200, 410}, {500, 600}}},
      {"90 ms, onset 0.52 exactly and dip: separate", 90, 40, 0.52f, 0.1f, 100, {{200, 410}, {500, 600}}},
      {"90 ms, onset without dip: merged", 90, 40, 0.6f, 0.5f, 100, {{200, 600}}},
      {"90 ms, dip without onset: merged", 90, 40, 0.4f, 0.1f, 100, {{200, 600}}},
      {"91 ms: separate", 91, 40, 0.0f, 0.5f, 100, {{200, 410}, {501, 601}}},
      {"different pitch: separate", 10, 41, 0.0f, 0.5f, 100, {{200, 410}, {420, 520}}},
      {"overlapping second note ends first: the later end", 0, 40, 0.0f, 0.5f, 5, {{200, 410}}},
  };
  for (const Case& c : cases) {
    // A gap of 0 marks the overlapping case: the second note starts at 300, inside the first.
    // Otherwise it starts that long after 410, so 90 gives 500.
    const std::uint64_t second = c.gap_ms == 0 ? 300 : 410 + c.gap_ms;
    // The later note is passed first, so the merge cannot rely on its input being in time order.
    const std::vector<FingeringInput> inputs = {input(second, c.second_length, c.second_pitch), input(200, 210, 40)};
    const auto out =
        merge_rearticulated_notes(inputs, onsets_near(second, c.onset), track_with_dip_before(second, c.dip), 28, 70);
    ASSERT_EQ(out.size(), c.expected.size()) << c.name;
    for (std::size_t i = 0; i < out.size(); ++i) {
      EXPECT_EQ(start_ms(out[i]), c.expected[i].first) << c.name;
      EXPECT_EQ(end_ms(out[i]), c.expected[i].second) << c.name;
    }
  }
}

TEST(MaxOnsetActivationNear, LooksFortyMillisecondsEachWayWithinThePitchRange) {
  BasicPitchActivations a = planes(50);
  const std::uint64_t frame = 20;
  const std::uint64_t at = seconds_to_ms(pitch::basic_pitch_frame_time(frame));
  a.onset[frame * kBins + (40 - 21)] = 0.7f;
  a.onset[frame * kBins + (60 - 21)] = 0.9f;
  // The 40 ms limit is inclusive on both sides. The stronger onset at pitch 60 is ignored because
  // the range ends at 50.
  EXPECT_EQ(max_onset_activation_near(a, at + 40, 28, 50), 0.7f);
  EXPECT_EQ(max_onset_activation_near(a, at - 40, 28, 50), 0.7f);
  EXPECT_EQ(max_onset_activation_near(a, at + 41, 28, 50), 0.0f);
  EXPECT_EQ(max_onset_activation_near(a, at, 28, 70), 0.9f);
  // A range lying between the two struck pitches finds neither.
  EXPECT_EQ(max_onset_activation_near(a, at, 41, 59), 0.0f);
  EXPECT_EQ(max_onset_activation_near(a, at, 0, 255), 0.9f);  // clipped to 21..108
  EXPECT_EQ(max_onset_activation_near(planes(0), 0, 28, 70), 0.0f);
}

TEST(HasEnergyDipBefore, NeedsALowerStretchBetweenLouderOnes) {
  EXPECT_TRUE(has_energy_dip_before(track_with_dip_before(500, 0.45f), 500));  // 0.9 x 0.5 exactly
  // 0.46 is just over half of the surrounding 0.9 confidence-weighted limit, so it no longer
  // counts as a dip.
  EXPECT_FALSE(has_energy_dip_before(track_with_dip_before(500, 0.46f), 500));
  EXPECT_FALSE(has_energy_dip_before({}, 500));
  // The dip starts at 420, so silencing the frames before that leaves nothing louder ahead of it:
  // this is a note starting, not one being struck again.
  auto silent_before = track_with_dip_before(500, 0.1f);
  for (auto& frame : silent_before) {
    if (frame.time_ms < 420) frame.rms = 0.0f;
  }
  EXPECT_FALSE(has_energy_dip_before(silent_before, 500));
  // Near the start the windows saturate at 0 and nothing lies before.
  EXPECT_FALSE(has_energy_dip_before(track_with_dip_before(50, 0.1f), 50));
}

// A note of `pitch` from frame `from` to `to`: the onset at `from`, the note
// level over the whole span.
void strike(BasicPitchActivations& a, std::uint8_t pitch, std::uint64_t from, std::uint64_t to, float onset,
            float note) {
  // The pitch must be at least 21, or the unsigned bin number wraps around. The caller also has to
  // keep `to` within the number of frames, since nothing here checks it.
  const std::uint64_t bin = pitch - pitch::kBasicPitchLowestPitch;
  a.onset[from * kBins + bin] = onset;
  // The end frame is excluded, and the onset above fills a single frame.
  for (std::uint64_t f = from; f < to; ++f) a.note[f * kBins + bin] = note;
}

TEST(OnsetsBelowRange, CountsEachStruckLowNoteOnce) {
  constexpr std::uint8_t kE1 = 28;
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas capture nothing; kE1 is a constant
    // and needs no capture.
    void (*play)(BasicPitchActivations&);
    std::vector<std::uint8_t> expected;
  };
  const Case cases[] = {
      {"a D1", [](BasicPitchActivations& a) { strike(a, 26, 20, 40, 0.6f, 0.3f); }, {26}},
      {"a second peak 70 ms into it",
       [](BasicPitchActivations& a) {
         strike(a, 26, 20, 40, 0.6f, 0.3f);
         // Bin 5 is pitch 26. Frame 26 comes six frames after the strike, about 70 ms, which is
         // too soon for a second note while the first still sounds.
         a.onset[26 * kBins + 5] = 0.5f;
       },
       {26}},
      {"its lower neighbour peaking with it",
       [](BasicPitchActivations& a) {
         strike(a, 26, 20, 40, 0.6f, 0.3f);
         // The weaker peak is one semitone lower and two frames later, so it is taken as part of
         // the same strike.
         strike(a, 25, 22, 30, 0.4f, 0.2f);
       },
       {26}},
      {"struck again a quarter second later",
       [](BasicPitchActivations& a) {
         strike(a, 26, 20, 40, 0.6f, 0.3f);
         // Frame 42 is 22 frames after the first onset, about 255 ms, and the first note has ended
         // by then, so it counts again.
         strike(a, 26, 42, 60, 0.5f, 0.3f);
       },
       {26, 26}},
      {"a C#1, then a D1 half a second later", [](BasicPitchActivations& a) {
         strike(a, 25, 20, 40, 0.6f, 0.3f);
         // Neighbouring pitches 40 frames apart, about 0.46 s, are two notes; closeness in pitch
         // joins peaks only when they are also close in time.
         strike(a, 26, 60, 80, 0.6f, 0.3f);
       },
       {25, 26}},
      {"a weak onset", [](BasicPitchActivations& a) { strike(a, 26, 20, 40, 0.3f, 0.3f); }, {}},
      {"a faint note", [](BasicPitchActivations& a) { strike(a, 26, 20, 40, 0.6f, 0.1f); }, {}},
      {"the lower edge of a louder E1",
       [](BasicPitchActivations& a) {
         strike(a, 27, 20, 40, 0.6f, 0.3f);
         // The note in range is louder in the same frames, so the energy at pitch 27 is read as
         // its spill and not as a note below the range.
         strike(a, kE1, 20, 40, 0.8f, 0.6f);
       },
       {}},
      {"a peak held over two frames", [](BasicPitchActivations& a) {
         strike(a, 26, 20, 40, 0.6f, 0.3f);
         // Frames 20 and 21 now hold the same value. Peak picking must settle this tie for one of
         // them, or the note would be counted twice or missed.
         a.onset[21 * kBins + 5] = 0.6f;
       },
       {26}},
      {"NaN activations", [](BasicPitchActivations& a) { strike(a, 26, 20, 40, std::nanf(""), std::nanf("")); }, {}},
  };
  for (const Case& c : cases) {
    // Each case starts from silent planes, so nothing carries over from the one before.
    BasicPitchActivations a = planes(100);
    c.play(a);
    EXPECT_EQ(onsets_below_range(a, kE1), c.expected) << c.what;
  }
}

TEST(OnsetsBelowRange, NothingLiesBelowTheModelsLowestPitchOrInTooFewFrames) {
  BasicPitchActivations a = planes(100);
  strike(a, 21, 20, 40, 0.6f, 0.3f);
  EXPECT_TRUE(onsets_below_range(a, pitch::kBasicPitchLowestPitch).empty());
  // Pitch 21 is bin 0 and has no lower neighbour, so the comparison with adjacent bins must stop
  // at the edge of the plane.
  EXPECT_EQ(onsets_below_range(a, 22), std::vector<std::uint8_t>{21});
  // Two frames leave no room for a peak with a frame on each side, however strong the values are.
  EXPECT_TRUE(onsets_below_range(planes(2, 0.5f, 0.9f), 28).empty());
  EXPECT_TRUE(onsets_below_range({}, 28).empty());
}

TEST(BuildFingeredNotes, PlacesALineOverAllStringsWithIdsFromTwo) {
  EXPECT_TRUE(build_fingered_notes({}, domain::Tuning::Standard).empty());
  // Given out of time order: ids follow the input, the result the editor's order.
  const std::vector<FingeringInput> line = {input(1000, 200, 50, 0),   input(0, 200, 28, 90),
                                            input(250, 20, 35, 200),   input(500, 200, 40, 64),
                                            input(750, 200, 45, 64),   input(1250, 200, 31, 64)};
  const auto notes = build_fingered_notes(line, domain::Tuning::Standard);
  ASSERT_EQ(notes.size(), line.size());

  // Replays the placement one note at a time in input order. Each choice depends on the previous
  // position and on the strings still busy, so both are updated only after the choice is made, and
  // a different order could give different strings.
  std::vector<domain::Note> expected;
  std::optional<domain::PreviousPosition> previous;
  std::vector<domain::BusySpan> busy;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const auto place = domain::choose_fingering(line[i], domain::open_string_pitches(domain::Tuning::Standard), previous, busy);
    const std::uint64_t start = seconds_to_ms(line[i].start_s);
    // Very short notes are stretched to 25 ms, and the stretched end is also what keeps the string
    // busy.
    const std::uint64_t end = start + std::max<std::uint64_t>(seconds_to_ms(line[i].duration_s), 25);
    busy.push_back({place.string, start, end});
    previous = domain::PreviousPosition{place.string, place.fret, end};
    domain::Note n;
    // Numbering starts at 2, so input 0 becomes "note-2".
    n.id = "note-" + std::to_string(i + 2);
    n.start_ms = start;
    n.end_ms = end;
    n.string = place.string;
    n.fret = place.fret;
    n.pitch = domain::pitch_at_position(domain::Tuning::Standard, place.string, place.fret).pitch;
    n.velocity = std::clamp<std::uint8_t>(line[i].velocity, 1, 127);
    n.confidence = 0.9f;
    n.source_stem = "bass";
    expected.push_back(n);
  }
  // Sorting comes last, because the ids have to reflect the input order and not the time order.
  domain::sort_notes(expected);
  EXPECT_EQ(notes, expected);

  std::set<std::uint64_t> strings;
  for (const auto& n : notes) {
    strings.insert(n.string);
    // Recovers the input index from the id: "note-3" gives 3 - 2 = 1, the input with pitch 28.
    // This checks that string and fret still sound the pitch that was asked for.
    EXPECT_EQ(n.pitch, line[std::stoul(n.id.substr(5)) - 2].pitch) << n.id;
  }
  EXPECT_EQ(strings.size(), 4u);
  EXPECT_EQ(notes.front().id, "note-3");  // the input at 0 ms came second
  // In time order the second note is the 20 ms input at 250 ms. It shows the minimum length, and
  // its velocity of 200 shows the upper cap.
  EXPECT_EQ(notes[1].end_ms - notes[1].start_ms, 25u);
  EXPECT_EQ(notes[1].velocity, 127);
  // The fifth note in time is the first input, at 1000 ms, whose velocity of 0 is raised to 1.
  EXPECT_EQ(notes[4].velocity, 1);
}

}  // namespace
}  // namespace mln::service
