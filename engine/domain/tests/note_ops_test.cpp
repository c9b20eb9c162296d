#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "engine/domain/note_ops.hpp"

namespace mln::domain {
namespace {

Note note(std::string id, std::uint64_t start, std::uint64_t end, std::int32_t pitch,
          std::uint64_t string, std::uint8_t fret) {
  Note n;
  n.id = std::move(id);
  n.start_ms = start;
  n.end_ms = end;
  n.pitch = pitch;
  n.velocity = 100;
  n.confidence = 0.8f;
  n.string = string;
  n.fret = fret;
  return n;
}

struct Span {
  std::uint64_t start, end;
  friend bool operator==(const Span&, const Span&) = default;
};

std::vector<Span> spans(const std::vector<Note>& notes) {
  std::vector<Span> out;
  for (const Note& n : notes) out.push_back({n.start_ms, n.end_ms});
  return out;
}

std::vector<std::string> ids_of(const std::vector<Note>& notes) {
  std::vector<std::string> out;
  for (const Note& n : notes) out.push_back(n.id);
  return out;
}

TEST(MoveNote, ClampsToZeroAndTheLimit) {
  struct Case {
    std::uint64_t start, end;
    std::int64_t delta;
    std::uint64_t limit;
    Span expected;
  };
  const Case cases[] = {
      {1000, 1010, 0, 10000, {1000, 1025}},       // a 10 ms note becomes 25 ms
      {1000, 1010, -5000, 10000, {0, 25}},
      {1000, 1010, 1'000'000, 10000, {9975, 10000}},
      {1000, 2000, 500, 10000, {1500, 2500}},
      {1000, 2000, 0, 600, {0, 1000}},            // a limit shorter than the note
      {1000, 900, 100, 10000, {1100, 1125}},      // end before start
      {5, 100, std::numeric_limits<std::int64_t>::min(), 10000, {0, 95}},
      {5, 100, std::numeric_limits<std::int64_t>::max(), 10000, {9905, 10000}},
  };
  for (const Case& c : cases) {
    Note n = note("note-1", c.start, c.end, 40, 1, 2);
    const Note moved = move_note(n, c.delta, c.limit);
    EXPECT_EQ((Span{moved.start_ms, moved.end_ms}), c.expected) << c.start << " " << c.delta;
    EXPECT_EQ(moved.pitch, 40);
    EXPECT_EQ(moved.id, "note-1");
  }
}

TEST(SetNoteFret, CapsFretAndString) {
  const Note a = set_note_fret(note("a", 0, 100, 40, 1, 2), 30, Tuning::Standard);
  EXPECT_EQ(a.fret, 24);
  EXPECT_EQ(a.pitch, 62);
  const Note b = set_note_fret(note("b", 0, 100, 40, 4, 2), 3, Tuning::Standard);
  EXPECT_EQ(b.string, 3u);
  EXPECT_EQ(b.pitch, 31);
  const Note c = set_note_fret(note("c", 0, 100, 40, 4, 2), 3, Tuning::FiveString);
  EXPECT_EQ(c.string, 4u);
  EXPECT_EQ(c.pitch, 26);
}

TEST(TransposeNote, StaysOnItsStringWhenItCan) {
  struct Case {
    Note in;
    std::int32_t semitones;
    Tuning tuning;
    std::int32_t pitch;
    std::uint64_t string;
    std::uint8_t fret;
  };
  const Case cases[] = {
      {note("a", 0, 100, 40, 1, 2), 100, Tuning::Standard, 67, 0, 24},
      {note("b", 0, 100, 40, 1, 2), 3, Tuning::Standard, 43, 1, 5},
      {note("c", 0, 100, 40, 1, 2), -13, Tuning::Standard, 28, 3, 0},
      {note("d", 0, 100, 40, 1, 2), -100, Tuning::DropD, 26, 3, 0},
      {note("e", 0, 100, 40, 1, 2), -100, Tuning::FiveString, 23, 4, 0},
      {note("f", 0, 100, 33, 2, 0), -2, Tuning::Standard, 31, 3, 3},
  };
  for (const Case& c : cases) {
    const Note t = transpose_note(c.in, c.semitones, c.tuning);
    EXPECT_EQ(t.pitch, c.pitch) << c.in.id;
    EXPECT_EQ(t.string, c.string) << c.in.id;
    EXPECT_EQ(t.fret, c.fret) << c.in.id;
  }
  // Hitting the same pitch (at the top) returns the note unchanged, even a
  // place that does not play it.
  const Note top = note("top", 0, 100, 67, 3, 9);
  EXPECT_EQ(transpose_note(top, 5, Tuning::Standard), top);
  EXPECT_EQ(transpose_note(top, 0, Tuning::Standard), top);
}

TEST(ShiftNoteString, KeepsTheFretAndChangesPitch) {
  const Note g0 = note("a", 0, 100, 43, 0, 0);
  EXPECT_EQ(shift_note_string(g0, -1, Tuning::Standard), g0);
  const Note e5 = note("b", 0, 100, 33, 3, 5);
  const Note a5 = shift_note_string(e5, -1, Tuning::Standard);
  EXPECT_EQ(a5.string, 2u);
  EXPECT_EQ(a5.fret, 5);
  EXPECT_EQ(a5.pitch, 38);
  EXPECT_EQ(shift_note_string(e5, 1, Tuning::Standard), e5);
  const Note b5 = shift_note_string(e5, 1, Tuning::FiveString);
  EXPECT_EQ(b5.string, 4u);
  EXPECT_EQ(b5.pitch, 28);
  EXPECT_EQ(shift_note_string(e5, std::numeric_limits<std::int32_t>::min(), Tuning::Standard).string, 0u);
}

TEST(SwitchStringSamePitch, CyclesAndSteps) {
  // Pitch 43 on the 4-string tuning: G0, D5, A10, E15.
  Note n = note("a", 0, 100, 43, 0, 0);
  std::vector<std::uint64_t> visited;
  for (int i = 0; i < 4; ++i) {
    n = switch_string_same_pitch(n, 0, Tuning::Standard);
    visited.push_back(n.string);
    EXPECT_EQ(n.pitch, 43);
  }
  EXPECT_EQ(visited, (std::vector<std::uint64_t>{1, 2, 3, 0}));

  const Note d5 = note("b", 0, 100, 43, 1, 5);
  const Note down = switch_string_same_pitch(d5, 1, Tuning::Standard);
  EXPECT_EQ(down.string, 2u);
  EXPECT_EQ(down.fret, 10);
  const Note up = switch_string_same_pitch(d5, -1, Tuning::Standard);
  EXPECT_EQ(up.string, 0u);
  EXPECT_EQ(up.fret, 0);
  const Note g0 = note("c", 0, 100, 43, 0, 0);
  EXPECT_EQ(switch_string_same_pitch(g0, -1, Tuning::Standard), g0);
  const Note e15 = note("d", 0, 100, 43, 3, 15);
  EXPECT_EQ(switch_string_same_pitch(e15, 1, Tuning::Standard), e15);
  // One place only: unchanged.
  const Note low = note("e", 0, 100, 28, 3, 0);
  EXPECT_EQ(switch_string_same_pitch(low, 0, Tuning::Standard), low);
  // Not on any of the places: direction 0 starts from the first.
  const Note off = note("f", 0, 100, 60, 3, 2);  // places G17, D22 only
  EXPECT_EQ(switch_string_same_pitch(off, 0, Tuning::Standard).string, 1u);
}

TEST(GridStep, TempoAndDivision) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  struct Case {
    std::uint8_t grid;
    std::optional<float> tempo;
    double step;
  };
  const Case cases[] = {
      {2, 120.0f, 125.0},   {3, 300.0f, 25.0},  {3, 1000.0f, 25.0}, {0, 10.0f, 3000.0},
      {0, 0.0f, 500.0},     {1, -90.0f, 250.0}, {1, kNaN, 250.0},   {1, kInf, 250.0},
      {2, std::nullopt, 125.0}, {1, 100.0f, 300.0}, {9, 120.0f, 125.0},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(grid_step_ms(c.grid, c.tempo), c.step) << int(c.grid);
  }
  // Never below 10 ms: the shortest possible step is 1/32 at 300 BPM (25 ms),
  // so the floor only guards the formula.
  EXPECT_GE(grid_step_ms(3, 300.0f), 10.0);

  const std::pair<std::string_view, std::uint8_t> texts[] = {
      {"1/4", 0}, {" 1/8 ", 1}, {"1/32", 3}, {"1/16", 2}, {"", 2}, {"1/64", 2}, {"1/4 x", 2}};
  for (const auto& [text, grid] : texts) EXPECT_EQ(parse_quantize_grid(text), grid) << text;
}

TEST(QuantizeNoteTimings, SnapsAndRaisesToTheShortest) {
  const std::vector<Note> notes = {note("a", 130, 180, 40, 1, 2)};
  const auto q = quantize_note_timings(notes, {}, 2, bar_grid::BarGrid::uniform(120.0, 0.0), 100000);
  // Length 50 rounds to 0 steps, raised to the shortest (125).
  EXPECT_EQ(spans(q), (std::vector<Span>{{125, 250}}));

  const std::vector<Note> more = {
      note("b", 10, 400, 40, 1, 2),     // 0..375
      note("c", 9990, 10100, 40, 1, 2), // start beyond limit-25 pins to 9975
      note("d", 500, 400, 40, 2, 2),    // end before start: length 1
  };
  const auto q2 = quantize_note_timings(more, {}, 2, bar_grid::BarGrid::uniform(120.0, 0.0), 10000);
  EXPECT_EQ(spans(q2), (std::vector<Span>{{0, 375}, {500, 625}, {9975, 10000}}));
  EXPECT_EQ(ids_of(q2), (std::vector<std::string>{"b", "d", "c"}));
}

TEST(QuantizeNoteTimings, SelectionAndOverlapPass) {
  const std::vector<Note> notes = {
      note("sel", 130, 180, 40, 1, 2),
      note("other", 20, 1000, 40, 1, 2),  // unselected, rings over "sel"
      note("same-start", 125, 300, 45, 1, 7),
      note("other-string", 0, 5000, 33, 2, 0),
  };
  const auto q = quantize_note_timings(notes, NoteSelection{"sel"}, 2, bar_grid::BarGrid::uniform(120.0, 0.0), 100000);
  ASSERT_EQ(q.size(), 4u);
  EXPECT_EQ(ids_of(q), (std::vector<std::string>{"other-string", "other", "sel", "same-start"}));
  // "other" is not quantized but is trimmed at the next later start on its
  // string (125); "sel" (125..250) passes over "same-start" (same start) and
  // finds no later note; the other string is untouched.
  EXPECT_EQ(spans(q), (std::vector<Span>{{0, 5000}, {20, 125}, {125, 250}, {125, 300}}));

  // The trim keeps 25 ms: a later note 10 ms after the start.
  const std::vector<Note> close = {note("x", 1000, 2000, 40, 1, 2), note("y", 1010, 2000, 40, 1, 2)};
  const auto qc = quantize_note_timings(close, NoteSelection{"zzz"}, 2, bar_grid::BarGrid::uniform(120.0, 0.0), 100000);
  EXPECT_EQ(spans(qc), (std::vector<Span>{{1000, 1025}, {1010, 2000}}));
}

TEST(QuantizeNoteTimings, LinesCountFromTheBarOriginAndFollowATrackedGrid) {
  // 120 BPM with bar 1 at 1.30 s: the 1/16 lines are 1300 + k * 125 ms.
  const std::vector<Note> notes = {note("a", 1000, 1180, 40, 1, 2), note("b", 5000, 5400, 40, 2, 2)};
  const auto q = quantize_note_timings(notes, {}, 2, bar_grid::BarGrid::uniform(120.0, 1300.0), 100000);
  EXPECT_EQ(spans(q), (std::vector<Span>{{1050, 1175}, {5050, 5425}}));
  EXPECT_EQ(snap_to_grid_line(3333, bar_grid::BarGrid::uniform(120.0, 1300.0), 2), 3300u);
  EXPECT_EQ(snap_to_grid_line(10, bar_grid::BarGrid::uniform(120.0, 1300.0), 0), 0u) << "never before 0";

  // Beats slowing from 500 to 600 ms: an eighth after the fourth beat is
  // 300 ms after it, and the length runs along the beats too.
  const auto tracked = bar_grid::BarGrid::from_beats({0, 500, 1000, 1500, 2100, 2700, 3300}, 0.0);
  ASSERT_TRUE(tracked);
  const auto t = quantize_note_timings(std::vector<Note>{note("c", 1790, 2350, 40, 1, 2)}, {}, 1, *tracked, 100000);
  EXPECT_EQ(spans(t), (std::vector<Span>{{1800, 2400}}));
}

TEST(SortNotes, StartStringPitchThenIdBytes) {
  std::vector<Note> notes = {
      note("note-10", 100, 200, 40, 1, 2), note("note-1", 100, 200, 40, 1, 2),
      note("b", 100, 200, 38, 1, 0),       note("c", 100, 200, 30, 2, 0),
      note("d", 50, 200, 60, 3, 0),        note("note-\xC3\xA9", 100, 200, 40, 1, 2),
      note("note-Z", 100, 200, 40, 1, 2),
  };
  sort_notes(notes);
  EXPECT_EQ(ids_of(notes), (std::vector<std::string>{"d", "b", "note-1", "note-10", "note-Z",
                                                     "note-\xC3\xA9", "c"}));
  // Equal keys keep their order.
  std::vector<Note> same = {note("k", 0, 1, 40, 0, 0), note("k", 0, 2, 40, 0, 0)};
  sort_notes(same);
  EXPECT_EQ(same[0].end_ms, 1u);
}

TEST(OptimizeFingering, SortsAndPlacesEveryNote) {
  const std::vector<Note> notes = {
      note("late", 1000, 1500, 40, 3, 12),
      note("early", 0, 900, 40, 0, 0),  // wrong place for 40 on purpose
      note("high", 2000, 2100, 90, 0, 0),
  };
  const auto out = optimize_fingering(notes, Tuning::Standard);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(ids_of(out), (std::vector<std::string>{"early", "late", "high"}));
  EXPECT_EQ((FretPosition{out[0].string, out[0].fret}), (FretPosition{1, 2}));
  EXPECT_EQ((FretPosition{out[1].string, out[1].fret}), (FretPosition{1, 2}));
  EXPECT_EQ(out[2].pitch, 67);  // no string plays 90: the nearest playable pitch
  for (const Note& n : out) {
    EXPECT_EQ(n.pitch, pitch_at_position(Tuning::Standard, n.string, n.fret).pitch);
  }
  // Overlapping notes are kept off each other's string.
  const std::vector<Note> chord = {note("a", 0, 1000, 40, 1, 2), note("b", 100, 1000, 40, 1, 2)};
  const auto placed = optimize_fingering(chord, Tuning::Standard);
  EXPECT_NE(placed[0].string, placed[1].string);
}

TEST(CopyPaste, ClipboardRoundTripAndClamps) {
  std::vector<Note> notes = {
      note("a", 3000, 3400, 45, 0, 2), note("b", 1000, 1000, 40, 1, 2),
      note("c", 1000, 1200, 33, 2, 0), note("skip", 0, 100, 40, 1, 2),
  };
  notes[0].technique = Technique::Slide;
  notes[0].bend_cents = 50.0f;
  notes[0].source_stem = "bass";
  EXPECT_TRUE(copy_notes(notes, {}).empty());
  const auto clip = copy_notes(notes, NoteSelection{"a", "b", "c"});
  ASSERT_EQ(clip.size(), 3u);
  EXPECT_EQ(clip[0].offset_ms, 0u);  // b: start 1000, string 1
  EXPECT_EQ(clip[0].duration_ms, 1u);
  EXPECT_EQ(clip[1].string, 2u);
  EXPECT_EQ(clip[2].offset_ms, 2000u);
  EXPECT_EQ(clip[2].duration_ms, 400u);
  EXPECT_EQ(clip[2].technique, Technique::Slide);
  EXPECT_EQ(clip[2].bend_cents, 50.0f);

  std::uint64_t counter = 41;
  NoteIdCounter ids(counter);
  const auto pasted = paste_notes(clip, 500, 2600, Tuning::Standard, ids);
  EXPECT_EQ(counter, 44u);
  EXPECT_EQ(ids_of(pasted), (std::vector<std::string>{"note-42", "note-43", "note-44"}));
  // The 1 ms note is 25 ms; the last one is cut at the limit.
  EXPECT_EQ(spans(pasted), (std::vector<Span>{{500, 525}, {500, 700}, {2500, 2600}}));
  // Past the limit the start is pinned at limit - 25.
  const auto late = paste_notes(clip, 5000, 2600, Tuning::Standard, ids);
  EXPECT_EQ(spans(late), (std::vector<Span>{{2575, 2600}, {2575, 2600}, {2575, 2600}}));
  EXPECT_EQ(pasted[2].technique, Technique::Slide);
  EXPECT_EQ(pasted[2].source_stem, "bass");
  EXPECT_EQ(pasted[2].confidence, 0.8f);
  EXPECT_EQ(pasted[2].velocity, 100);
}

TEST(CopyPaste, PastedPlacesArePlayable) {
  std::uint64_t counter = 0;
  NoteIdCounter ids(counter);
  ClipboardNote wrong;  // says string 2 fret 0 but pitch 35: move along string 2
  wrong.string = 2;
  wrong.fret = 0;
  wrong.pitch = 35;
  ClipboardNote five_string;  // string 4 does not exist on 4 strings
  five_string.string = 4;
  five_string.fret = 0;
  five_string.pitch = 23;
  ClipboardNote high;
  high.string = 0;
  high.fret = 30;
  high.pitch = 73;
  const ClipboardNote entries[] = {wrong, five_string, high};
  const auto out = paste_notes(entries, 0, 10000, Tuning::Standard, ids);
  EXPECT_EQ((FretPosition{out[0].string, out[0].fret}), (FretPosition{2, 2}));
  EXPECT_EQ(out[0].pitch, 35);
  EXPECT_EQ((FretPosition{out[1].string, out[1].fret}), (FretPosition{3, 0}));
  EXPECT_EQ(out[1].pitch, 28);  // clamped into the tuning's range
  EXPECT_EQ((FretPosition{out[2].string, out[2].fret}), (FretPosition{0, 24}));
  EXPECT_EQ(out[2].pitch, 67);
  EXPECT_EQ(ids_of(out), (std::vector<std::string>{"note-1", "note-2", "note-3"}));

  // A place that plays its pitch is kept on the 5-string tuning.
  const auto kept = paste_notes(std::span(&five_string, 1), 0, 10000, Tuning::FiveString, ids);
  EXPECT_EQ((FretPosition{kept[0].string, kept[0].fret}), (FretPosition{4, 0}));
}

TEST(CopyPaste, PasteNeverRepeatsAnIdInUse) {
  std::vector<Note> doc = {note("note-8", 0, 100, 40, 1, 2), note("note-9", 0, 100, 40, 1, 2)};
  std::uint64_t counter = 7;  // behind the document, e.g. after a hand-edited file
  NoteIdCounter ids(counter);
  ids.mark_in_use(doc);
  const ClipboardNote one[] = {ClipboardNote{}};
  EXPECT_EQ(paste_notes(one, 0, 1000, Tuning::Standard, ids)[0].id, "note-10");
}

}  // namespace
}  // namespace mln::domain
