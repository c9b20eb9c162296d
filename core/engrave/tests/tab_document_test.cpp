/*
 * Checks how notes struck on each string, timed in milliseconds, become numbered measures with
 * positions in beats, and how measures are then grouped into rows. The conversion tests take a
 * shared 4/4 request at 120 BPM, where a beat lasts 500 ms and a bar 2000 ms, change its tempo,
 * grid, origin, chords or beat times, and read positions back from the returned document. Row
 * planning is tested on measures built in place, without a conversion.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/engrave/tab_document.hpp"
#include "core/engrave/tab_rows.hpp"

namespace mln::engrave {
namespace {

// The time signature is left at its default, which the tests below count on being 4/4. Tuning runs
// from the lowest string up, while EngravingStrings lists the highest first.
BassTabRequest request_4_4() {
  BassTabRequest request;
  request.tuning = {{4, 1}, {9, 1}, {2, 2}, {7, 2}};
  request.tempo = 120.0f;
  return request;
}

EngravingStrings one_string(std::vector<EngravingNote> notes) { return EngravingStrings{std::move(notes)}; }

TEST(TabConversion, TempoFallsBackAndClamps) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Missing, zero, negative and non-finite tempos give 120; the rest are clamped to 20 to 300.
  const std::vector<std::pair<std::optional<float>, float>> cases{
      {std::nullopt, 120.0f}, {0.0f, 120.0f}, {-1.0f, 120.0f}, {inf, 120.0f}, {nan, 120.0f}, {10.0f, 20.0f},
      {500.0f, 300.0f}};
  for (const auto& [tempo, expected] : cases) {
    BassTabRequest request = request_4_4();
    request.tempo = tempo;
    EXPECT_EQ(*convert_bass_tab({}, request).tempo, expected);
  }
}

TEST(TabConversion, TimeSignatureTexts) {
  // A beat count that can be read is clamped to 1 to 16, so 0 gives 1 and 255 gives 16, while 300
  // is not read and the whole text falls back to 4/4. Blanks and a leading plus are accepted; a
  // minus, a second slash or a missing number lead to 4/4.
  const std::vector<std::tuple<std::string, int, int>> cases{
      {"7/8", 7, 8},   {"4", 4, 4},      {"3/4/4", 4, 4},   {"0/4", 1, 4},   {"20/4", 16, 4}, {"300/4", 4, 4},
      {"255/4", 16, 4}, {" 3 / 8 ", 3, 8}, {"+3/4", 3, 4}, {"-3/4", 4, 4}, {"/", 4, 4},     {"+/4", 4, 4}};
  for (const auto& [text, beats, unit] : cases) {
    const TimeSignature signature = parse_tab_time_signature(text);
    EXPECT_EQ(signature.beats_per_bar, beats) << text;
    EXPECT_EQ(signature.beat_unit, unit) << text;
  }
}

TEST(TabConversion, NotesLandInTheirMeasures) {
  // Without notes there is still one measure.
  const BassTabDocument empty = convert_bass_tab({}, request_4_4());
  ASSERT_EQ(empty.measures.size(), 1u);
  EXPECT_EQ(empty.measures[0].number, 1);

  // The later note is listed first, yet both land by their own time: 2000 ms is beat 4, the start
  // of bar 2, and 1999 ms is beat 3.998 of bar 1.
  const BassTabDocument doc = convert_bass_tab(one_string({{2000, 100, 3, 8}, {1999, 100, 5, 0}}), request_4_4());
  ASSERT_EQ(doc.measures.size(), 2u);
  ASSERT_EQ(doc.measures[1].notes.size(), 1u);
  EXPECT_EQ(doc.measures[1].notes[0].position, 0.0f);
  EXPECT_EQ(doc.measures[1].number, 2);
  ASSERT_EQ(doc.measures[0].notes.size(), 1u);
  EXPECT_FLOAT_EQ(doc.measures[0].notes[0].position, 3.998f);
  EXPECT_EQ(doc.measures[0].notes[0].string_number, 1);
}

TEST(TabConversion, GridSnapsStartsAndLengths) {
  BassTabRequest request = request_4_4();
  request.quantize_grid = 0.25f;
  // 1060 ms is 8.48 grid steps and rounds down to beat 2.0; 1065 ms is 8.52 steps and rounds up to
  // 2.25. A length of 0 is raised to one step.
  const BassTabDocument doc = convert_bass_tab(one_string({{1060, 0, 1, 8}, {1065, 0, 2, 8}}), request);
  ASSERT_EQ(doc.measures[0].notes.size(), 2u);
  EXPECT_EQ(doc.measures[0].notes[0].position, 2.0f);
  EXPECT_EQ(doc.measures[0].notes[1].position, 2.25f);
  EXPECT_EQ(doc.measures[0].notes[0].duration, 0.25f);
  EXPECT_EQ(*doc.quantize_grid, 0.25f);

  const BassTabDocument raw = convert_bass_tab(one_string({{0, 0, 1, 8}}), request_4_4());
  EXPECT_EQ(raw.measures[0].notes[0].duration, 0.0625f);
  EXPECT_FALSE(raw.quantize_grid.has_value());

  // A grid is held between 0.0625 and 1 beat; zero or less means no grid, not the finest one.
  const std::vector<std::pair<float, std::optional<float>>> grids{
      {2.0f, 1.0f}, {0.01f, 0.0625f}, {0.0f, std::nullopt}, {-1.0f, std::nullopt}};
  for (const auto& [grid, used] : grids) EXPECT_EQ(usable_tab_grid(grid), used) << grid;
}

TEST(TabConversion, BarsCountFromTheOrigin) {
  // 96 BPM: 625 ms a beat, the first downbeat at 0.625 s.
  BassTabRequest request = request_4_4();
  request.tempo = 96.0f;
  request.bar_origin_ms = 625;
  request.chord_labels = {{"G", 625}, {"C", 3125}};
  // The second note is 2500 ms after the origin, four beats of 625 ms, so it opens bar 2. Counted
  // from 0 ms it would stand one beat into its bar.
  const BassTabDocument doc = convert_bass_tab(one_string({{625, 600, 3, 8}, {3125, 600, 5, 8}}), request);
  ASSERT_EQ(doc.measures.size(), 2u);
  EXPECT_EQ(doc.measures[0].number, 1);
  EXPECT_EQ(doc.measures[0].notes.at(0).position, 0.0f);
  EXPECT_EQ(doc.measures[0].chord_marks.at(0), (TabChordMark{"G", 0.0f}));
  EXPECT_EQ(doc.measures[1].notes.at(0).position, 0.0f);
  EXPECT_EQ(doc.measures[1].chord_marks.at(0), (TabChordMark{"C", 0.0f}));

  // A note before the origin opens a full-length pickup bar numbered 0; a
  // grid snaps from the origin, not from 0 ms.
  request.quantize_grid = 0.25f;
  const BassTabDocument pickup = convert_bass_tab(one_string({{312, 300, 1, 8}, {625, 600, 3, 8}}), request);
  ASSERT_EQ(pickup.measures.size(), 2u);
  EXPECT_EQ(pickup.measures[0].number, 0);
  EXPECT_EQ(pickup.measures[1].number, 1);
  EXPECT_EQ(pickup.measures[0].notes.at(0).position, 3.5f);
  EXPECT_EQ(pickup.measures[1].notes.at(0).position, 0.0f);
  EXPECT_EQ(tab_measure_count(one_string({{312, 300, 1, 8}, {625, 600, 3, 8}}), request), 2u);

  // Chords of an intro before the first note keep their bars, counted back.
  const BassTabDocument intro = convert_bass_tab(one_string({{5625, 600, 3, 8}}), BassTabRequest{
      .time_signature = "4/4", .tuning = request.tuning, .chord_labels = {{"Em", 0}}, .tempo = 96.0f,
      .bar_origin_ms = 5625});
  // The chord is nine beats before the origin: floor(-9 / 4) is -3, so its bar is numbered -2 and
  // it stands on beat -9 + 12 = 3.
  ASSERT_EQ(intro.measures.size(), 4u);
  EXPECT_EQ(intro.measures[0].number, -2);
  EXPECT_EQ(intro.measures[3].number, 1);
  EXPECT_EQ(intro.measures[0].chord_marks.at(0), (TabChordMark{"Em", 3.0f}));
  EXPECT_EQ(intro.measures[3].notes.at(0).position, 0.0f);
}

TEST(TabConversion, SuccessiveNotesSnappedOntoOneSlotTakeTheNext) {
  BassTabRequest request = request_4_4();
  request.quantize_grid = 0.25f;
  // 93 ms apart at 120 BPM (0.186 beat): both round to beat 2.
  const BassTabDocument doc = convert_bass_tab(EngravingStrings{{{1033, 200, 5, 8}}, {{940, 200, 3, 8}}}, request);
  // 940 ms is 7.52 steps and 1033 ms is 8.26, so both round to step 8. Order in time, not order of
  // strings, decides which keeps the slot.
  ASSERT_EQ(doc.measures[0].notes.size(), 2u);
  EXPECT_EQ(doc.measures[0].notes[0].position, 2.0f);
  EXPECT_EQ(doc.measures[0].notes[0].fret, 3);
  EXPECT_EQ(doc.measures[0].notes[1].position, 2.25f);
  EXPECT_EQ(doc.measures[0].notes[1].fret, 5);
  // Started together (10 ms apart): a double stop that stays one.
  const BassTabDocument stop = convert_bass_tab(EngravingStrings{{{1010, 200, 5, 8}}, {{1000, 200, 3, 8}}}, request);
  EXPECT_EQ(stop.measures[0].notes[0].position, 2.0f);
  EXPECT_EQ(stop.measures[0].notes[1].position, 2.0f);
  // A run faster than the grid moves each note one step at most.
  const BassTabDocument run = convert_bass_tab(
      one_string({{1000, 40, 1, 8}, {1040, 40, 2, 8}, {1080, 40, 3, 8}, {1120, 40, 4, 8}}), request);
  // The starts are 8, 8.32, 8.64 and 8.96 steps, rounding to 8, 8, 9 and 9. The second moves to 9,
  // which pushes the third to 10; the fourth would need 11, two steps from its own 9, so it stops
  // at 10 and shares the slot.
  std::vector<float> positions;
  for (const auto& n : run.measures[0].notes) positions.push_back(n.position);
  EXPECT_EQ(positions, (std::vector<float>{2.0f, 2.25f, 2.5f, 2.5f}));
}

TEST(TabConversion, APushedNoteStaysInItsBar) {
  BassTabRequest request = request_4_4();
  request.quantize_grid = 0.25f;
  // 1860 and 1930 ms at 120 BPM both round to beat 4's last sixteenth.
  const BassTabDocument doc = convert_bass_tab(EngravingStrings{{{1930, 60, 5, 8}}, {{1860, 60, 3, 8}}}, request);
  // The starts are 14.88 and 15.44 steps, both rounding to 15. One step further is beat 4.0, the
  // start of bar 2, so the later note shares 3.75 instead.
  ASSERT_EQ(doc.measures.size(), 1u);
  ASSERT_EQ(doc.measures[0].notes.size(), 2u);
  EXPECT_EQ(doc.measures[0].notes[0].position, 3.75f);
  EXPECT_EQ(doc.measures[0].notes[1].position, 3.75f);
}

TEST(TabConversion, ASplitNoteIsDrawnAsOneAndTheNextNoteKeepsItsBeat) {
  // Bar 1 at 0.915 s, 120 BPM, 1/16. One struck F2 came out as two notes
  // (1.741 s and 1.834 s, both on beat 2's last sixteenth) before a G1 on
  // beat 3 (1.915 s). Strings highest first: G, D, A, E.
  BassTabRequest request = request_4_4();
  request.quantize_grid = 0.25f;
  request.bar_origin_ms = 915;
  // The first F2 rings until 1851 ms, past the second's start, on the same string and fret, so the
  // two become one. Kept apart, the second would be pushed to beat 2 and move the G1 off it.
  const EngravingStrings strings{{}, {{1741, 110, 3, 8}, {1834, 60, 3, 8}}, {}, {{1915, 500, 3, 8}}};
  const BassTabDocument doc = convert_bass_tab(strings, request);
  ASSERT_EQ(doc.measures.size(), 1u);
  const auto& notes = doc.measures[0].notes;
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].position, 1.75f);
  EXPECT_EQ(notes[0].string_number, 3);
  EXPECT_EQ(notes[0].duration, 0.25f);
  EXPECT_EQ(notes[1].position, 2.0f) << "the G1 on beat 3";
  EXPECT_EQ(notes[1].string_number, 1);

  // A repeat struck after the first note ended is its own attack, and one
  // on another fret is another note.
  for (const auto& second : {EngravingNote{1875, 60, 3, 8}, EngravingNote{1834, 60, 5, 8}}) {
    // The first note now ends at 1831 ms, before either second note starts.
    const EngravingStrings two{{}, {{1741, 90, 3, 8}, second}, {}, {}};
    EXPECT_EQ(convert_bass_tab(two, request).measures[0].notes.size(), 2u) << second.start_ms;
  }
}

TEST(TabConversion, BarsFollowTheBeatGridNotTheDecidedTempo) {
  // Four minutes at 128 BPM, decided as 127: the grid's beats are the true
  // ones, one note on every downbeat.
  BassTabRequest request = request_4_4();
  request.tempo = 127.0f;
  request.quantize_grid = 0.25f;
  request.bar_origin_ms = 313;
  std::vector<EngravingNote> downbeats;
  for (int beat = 0; beat < 512; ++beat) {
    const double ms = 312.5 + beat * 468.75;
    request.beat_times_ms.push_back(ms);
    if (beat % 4 == 0) downbeats.push_back({static_cast<std::uint64_t>(std::llround(ms)), 400, 3, 8});
  }
  const double last_downbeat = 312.5 + 508 * 468.75;
  // At 127 BPM the last downbeat would be about 1875 ms late, far outside the 30 ms margin used
  // below.
  const std::vector<double> bars = tab_bar_starts_ms(one_string(downbeats), request);
  ASSERT_EQ(bars.size(), 128u);
  EXPECT_NEAR(bars.back(), last_downbeat, 30.0);
  const BassTabDocument doc = convert_bass_tab(one_string(downbeats), request);
  EXPECT_NEAR(*doc.tempo, 128.0f, 0.01f) << "the grid's tempo";
  for (const TabMeasure& m : doc.measures) {
    ASSERT_EQ(m.notes.size(), 1u) << m.number;
    EXPECT_EQ(m.notes[0].position, 0.0f) << m.number;
  }

  // Laid from the decided tempo instead, bar 65 starts half a bar late.
  request.beat_times_ms.clear();
  const std::vector<double> decided = tab_bar_starts_ms(one_string(downbeats), request);
  ASSERT_GT(decided.size(), 64u);
  // A beat at 127 BPM is 472.44 ms, 3.69 too long, so after 256 beats the bar is about 945 ms
  // late, against a bar of 1875 ms.
  EXPECT_GT(decided[64] - (312.5 + 256 * 468.75), 900.0);

  // A grid whose tempo moves: bars follow its beats, and past its end they
  // run on at its mean period.
  request.bar_origin_ms = 0;
  request.beat_times_ms = {0, 500, 1000, 1500, 2000, 2400, 2800, 3200, 3600};
  // Bars start on beats 0, 4 and 8 of the list. Its eight intervals span 3600 ms, a mean of 450,
  // so the next bar starts at 5400 and holds the note at 5600.
  const std::vector<double> moving = tab_bar_starts_ms(one_string({{0, 100, 3, 8}, {5600, 100, 3, 8}}), request);
  EXPECT_EQ(moving, (std::vector<double>{0, 2000, 3600, 3600 + 4 * 450.0}));
}

TEST(TabConversion, LongNotesAddTheBarsTheyRingInto) {
  // 500 ms a beat: beat 3 is 1500 ms.
  EXPECT_EQ(convert_bass_tab(one_string({{1500, 3000, 1, 8}}), request_4_4()).measures.size(), 3u);
  // This note ends at 3750 ms, beat 7.5, in bar 2; the one above ends at beat 9, in bar 3. A note
  // is stored in the bar it starts in, and a bar it rings into gets no entry for it.
  const BassTabDocument doc = convert_bass_tab(one_string({{1500, 2250, 1, 8}}), request_4_4());
  EXPECT_EQ(doc.measures.size(), 2u);
  EXPECT_EQ(doc.measures[0].notes.size(), 1u);
  EXPECT_TRUE(doc.measures[1].notes.empty());
}

TEST(TabConversion, EqualStartsKeepStringOrderAndChordsAreTrimmed) {
  BassTabRequest request = request_4_4();
  // Am loses its blanks, while N and the blank label leave no mark.
  request.chord_labels = {{" Am ", 0}, {"N", 500}, {"  ", 600}, {"G", 9000}};
  EngravingStrings strings{{{0, 500, 7, 8}}, {{0, 500, 5, 8}}};
  const BassTabDocument doc = convert_bass_tab(strings, request);
  ASSERT_EQ(doc.measures.size(), 1u);  // the late chord adds no measure
  ASSERT_EQ(doc.measures[0].notes.size(), 2u);
  // The first list is the highest string, so of two strings it gets number 2.
  EXPECT_EQ(doc.measures[0].notes[0].string_number, 2);
  EXPECT_EQ(doc.measures[0].notes[1].string_number, 1);
  ASSERT_EQ(doc.measures[0].chord_marks.size(), 1u);
  EXPECT_EQ(doc.measures[0].chord_marks[0], (TabChordMark{"Am", 0.0f}));
}

TEST(TabConversion, FarOutNotesAreCountedButNeverAllocatedPastTheBound) {
  // The note starts 500 million bars out. The count still reports more than the bound, so a caller
  // can tell that the document was cut, and the note is kept in the last measure.
  const EngravingStrings strings = one_string({{1'000'000'000'000ull, 100, 1, 8}});
  EXPECT_GT(tab_measure_count(strings, request_4_4()), kMaxTabMeasures);
  const BassTabDocument doc = convert_bass_tab(strings, request_4_4());
  ASSERT_EQ(doc.measures.size(), kMaxTabMeasures);
  EXPECT_EQ(doc.measures.back().notes.size(), 1u);
  // An end time that wrapped round to a small number would pass for a short document.
  EXPECT_GT(tab_measure_count(one_string({{0, UINT64_MAX, 1, 8}}), request_4_4()), kMaxTabMeasures);
}

// Measures filled evenly with notes every `step` beats.
std::vector<TabMeasure> filled(std::size_t count, float step) {
  std::vector<TabMeasure> measures(count);
  for (TabMeasure& m : measures) {
    // The 1e-4 margin keeps rounding in the sum from adding a note on the barline. A step of 0.75
    // gives six notes, from 0 to 3.75.
    for (float p = 0.0f; p < 4.0f - 1e-4f; p += step) m.notes.push_back(TabNoteEvent{p, step, 1, 0, 8});
  }
  return measures;
}

TEST(TabRows, PlanFollowsTheNoteDensity) {
  using Plan = std::vector<std::size_t>;
  // A plan lists the measures of each row in order. Four notes a measure leave room for five in a
  // row, eight for three and sixteen for two.
  EXPECT_EQ(plan_tab_rows(filled(12, 1.0f), 4.0f), (Plan{5, 5, 2}));
  EXPECT_EQ(plan_tab_rows(filled(9, 0.5f), 4.0f), (Plan{3, 3, 3}));
  EXPECT_EQ(plan_tab_rows(filled(6, 0.25f), 4.0f), (Plan{2, 2, 2}));
  EXPECT_EQ(plan_tab_rows(filled(11, 0.75f), 4.0f), (Plan{4, 5, 2}));
  const std::vector<std::pair<std::size_t, Plan>> sparse{
      {1, {1}}, {2, {2}}, {6, {5, 1}}, {7, {5, 2}}, {8, {5, 3}}, {9, {5, 4}}};
  // Measures without notes still stop at five a row.
  for (const auto& [count, plan] : sparse) EXPECT_EQ(plan_tab_rows(std::vector<TabMeasure>(count), 4.0f), plan);
}

TEST(TabRows, SharedPositionsCountOnce) {
  std::vector<TabMeasure> row(5);
  // 0.0 and 0.0005 on two strings count as one position, so this measure has two, not three.
  row[0].notes = {{0.0f, 1, 1, 0, 8}, {0.0005f, 1, 2, 0, 8}, {2.0f, 1, 1, 0, 8}};
  EXPECT_TRUE(tab_row_fits(row, 5, true, 4.0f));
}

}  // namespace
}  // namespace mln::engrave
