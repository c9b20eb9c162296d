/*
 * Tests the piano roll from its geometry up to full gestures. The layout tests build a RollLayout
 * from a fixed pane and a document, then check the mapping between pixels and time, pitch or
 * velocity, plus hit tests and grid lines. The pointer tests use Roll, which draws one frame at a
 * time, feeds it scripted input and collects the actions. A gesture in progress lives in the UI
 * state between frames, while document and selection change only when a test sets them, because
 * pushed actions are never applied.
 */
#include "app/views/timeline/piano_roll.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/tests/scripted_app.hpp"
#include "kit/tessel/ui/harness.hpp"
#include "tests/support/kit_shapes.hpp"

namespace mln::app {
namespace {

using tessel::Vec2;

// An empty song of 16 000 ms at 120 BPM with a 1/16 grid and snap on. The expected numbers below
// depend on these defaults.
domain::SessionDocument blank() { return domain::new_session_document(false, true); }

// plain_note fills in the remaining fields, then pitch and velocity are overwritten. The tests
// pass a velocity only where it shows up in an expected action.
domain::Note note(std::string id, std::uint64_t start, std::uint64_t end, std::int32_t pitch, std::uint8_t velocity = 90) {
  domain::Note n = test::plain_note(std::move(id), start, end);
  n.pitch = pitch;
  n.velocity = velocity;
  return n;
}

// The key gutter takes the first 54 px of the width. At zoom 1 the 16 000 ms song then runs at 20
// ms per pixel, which most of the layout numbers use.
const tessel::Rect kPane{{0.0f, 0.0f}, {854.0f, 300.0f}};  // notes 800 px wide

// The roll in a harness window with scripted pointer input; the UI state
// and the selection carry over from frame to frame as the shell keeps them.
struct Roll {
  tessel::Harness h{tessel::HarnessSpec{.screen_size = {900.0f, 400.0f}}};
  domain::SessionDocument doc = blank();
  domain::NoteSelection selection;
  ShellUiState state;
  Language locale = Language::En;
  std::vector<AppAction> actions;
  tessel::Rect pane;

  Roll() { state.startup_open = false; }

  // Clears the actions first, so after any call the list holds what that one frame pushed. A test
  // must read them before it runs the next frame.
  tessel::FrameOutput frame() {
    actions.clear();
    return h.run_panel([&](tessel::Region& ui) {
      FrameView view;
      view.document = &doc;
      view.selection = &selection;
      // A frame can take more than one pass over the same input. Only pass 0 is marked as first,
      // so that the wheel is not applied twice.
      view.first_pass = ui.ctx().pass_nr() == 0;
      view.locale = locale;
      const Vec2 avail = ui.available_size();
      // Works out the same rectangle the roll is about to fill, with its minimum size of 280 by
      // 160. If the two differed, positions taken from layout() would miss their targets.
      pane = tessel::Rect::from_min_size(ui.next_widget_rect({0.0f, 0.0f}).min,
                                         {std::max(avail.x, 280.0f), std::max(avail.y, 160.0f)});
      show_piano_roll(ui, view, state, actions);
    });
  }
  // Rebuilt on each call from the last pane and the current document. The pane is set by frame(),
  // so at least one frame must run before this or rect_of() is used.
  RollLayout layout() const { return build_roll_layout(pane, doc); }
  tessel::Rect rect_of(std::size_t i) const { return piano_roll_note_rect(layout(), doc.notes[i]); }

  // Press, a move far enough to count as a drag, more moves, release: one frame each.
  void drag(Vec2 from, std::vector<Vec2> path) {
    // The path needs at least one point, since its last one is used for both the final move and
    // the release. Every frame clears the actions, so only those of the release frame are left
    // when this returns.
    h.move_pointer(from);
    frame();
    h.press_pointer(from);
    frame();
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
      h.move_pointer(path[i]);
      frame();
    }
    h.move_pointer(path.back());
    frame();
    h.release_pointer(path.back());
    frame();
  }
  // Picks out the actions of one type in the order they were pushed, for checks that should ignore
  // others from the same frame.
  template <class A>
  std::vector<A> pushed() const {
    std::vector<A> found;
    for (const AppAction& a : actions) {
      if (const A* x = std::get_if<A>(&a)) found.push_back(*x);
    }
    return found;
  }
};

// --- layout and hit tests --------------------------------------------------------

TEST(PianoRollLayout, RowsFollowTheNotesAndTheTuning) {
  struct Case {
    std::vector<std::int32_t> pitches;
    domain::Tuning tuning;
    std::int32_t low, high;
  };
  const Case cases[] = {
      {{}, domain::Tuning::Standard, 28, 43},        // empty: 16 rows from the lowest string
      {{40, 41}, domain::Tuning::Standard, 39, 52},  // widened upward to 14 rows
      {{66, 67}, domain::Tuning::Standard, 54, 67},  // capped at the top, grows downward
      {{100}, domain::Tuning::Standard, 54, 67},     // outside the range: still in it
  };
  // For pitches 40 and 41 the range starts one row below, at 39, and grows upward to 14 rows,
  // ending at 52. For 66 and 67 the top is held at 67, so the 14 rows reach down to 54. Pitch 100
  // is drawn as if it were 67, which gives the same range.
  for (const Case& c : cases) {
    auto doc = blank();
    doc.tuning = c.tuning;
    for (std::size_t i = 0; i < c.pitches.size(); ++i)
      doc.notes.push_back(note(fmt::format("note-{}", i), 1000 * i, 1000 * i + 500, c.pitches[i]));
    const RollLayout l = build_roll_layout(kPane, doc);
    EXPECT_EQ(l.low_pitch, c.low) << testing::PrintToString(c.pitches);
    EXPECT_EQ(l.high_pitch, c.high) << testing::PrintToString(c.pitches);
  }
}

TEST(PianoRollLayout, PaneSplitAndTimeSpan) {
  auto doc = blank();  // 16 000 ms at 120 BPM
  const RollLayout l = build_roll_layout(kPane, doc);
  EXPECT_EQ(l.velocity.min.y, 240.0f) << "27 % of 300 capped at 60 px";
  EXPECT_EQ(l.notes, (tessel::Rect{{54.0f, 18.0f}, {854.0f, 240.0f}}));
  // In a pane 100 px high, 27 % would start the velocity lane at 73. The grid's 64 px minimum
  // below the 18 px header pushes it down to 82.
  EXPECT_EQ(build_roll_layout({{0, 0}, {400, 100}}, doc).velocity.min.y, 82.0f) << "the grid keeps 64 px";
  EXPECT_EQ(l.total_ms, 16000u);
  EXPECT_EQ(l.span_ms, 16000u);
  doc.zoom = 48.0f;
  // Far beyond the song's end. The view start is held at 16 000 - 400 = 15 600, so the view ends
  // exactly where the song does.
  doc.scroll_ms = 99999;
  const RollLayout z = build_roll_layout(kPane, doc);
  EXPECT_EQ(z.span_ms, 400u) << "333 ms raised to the minimum";
  EXPECT_EQ(z.view_start_ms, 15600u);
  EXPECT_EQ(roll_ms_at_x(z, -100.0f), 15600u);
  // 454 is 400 px into the 800 px of notes, half of the 400 ms view, so 200 ms after its start.
  // Positions outside the pane give the nearest edge instead.
  EXPECT_EQ(roll_ms_at_x(z, 454.0f), 15800u);
  EXPECT_EQ(roll_pitch_at_y(l, -50.0f), l.high_pitch);
  EXPECT_EQ(roll_pitch_at_y(l, 1000.0f), l.low_pitch);
}

// A note of 1 ms would be 0.05 px wide at this scale, so it is widened to 8 px to stay visible and
// clickable. The hit test then adds 3 px on either side, with the limit itself still counting as a
// hit.
TEST(PianoRollLayout, ShortNotesAreEightPixelsWideAndHitWithSlack) {
  auto doc = blank();
  doc.notes = {note("note-1", 4000, 4001, 30), note("note-2", 4000, 6000, 36)};
  const RollLayout l = build_roll_layout(kPane, doc);
  const tessel::Rect r = piano_roll_note_rect(l, doc.notes[0]);
  EXPECT_FLOAT_EQ(r.width(), 8.0f);
  EXPECT_LE(r.height(), 15.0f);
  const float y = r.center().y;
  EXPECT_EQ(piano_roll_note_at(l, doc.notes, {r.max.x + 3.0f, y}), &doc.notes[0]);
  EXPECT_EQ(piano_roll_note_at(l, doc.notes, {r.min.x - 3.0f, y}), &doc.notes[0]);
  EXPECT_EQ(piano_roll_note_at(l, doc.notes, {r.max.x + 3.5f, y}), nullptr);
  // Vertically the slack is 2 px: 2 above hits, 3 above does not.
  EXPECT_EQ(piano_roll_note_at(l, doc.notes, {r.center().x, r.min.y - 2.0f}), &doc.notes[0]);
  EXPECT_EQ(piano_roll_note_at(l, doc.notes, {r.center().x, r.min.y - 3.0f}), nullptr);
  // A note out of view is never hit.
  doc.zoom = 8.0f;
  // Zoom 8 shows only 0 to 2000 ms, and the note starts at 4000.
  EXPECT_EQ(piano_roll_note_at(build_roll_layout(kPane, doc), doc.notes, {r.center().x, y}), nullptr);
}

TEST(PianoRollLayout, StemSearchTakesTheNearestStartWithin18Px) {
  auto doc = blank();  // 20 ms per px
  // The starts lie at 50 and 65 px, so the second and third stems share one position, 15 px right
  // of x1. At x1 + 12 they are 3 px away and the first stem is 12 px away.
  doc.notes = {note("note-1", 1000, 1500, 40), note("note-2", 1300, 1400, 41), note("note-3", 1300, 1800, 42)};
  const RollLayout l = build_roll_layout(kPane, doc);
  const float x1 = l.x_of(1000);
  EXPECT_EQ(nearest_note_at_x(l, doc.notes, x1 + 6.0f), &doc.notes[0]);
  EXPECT_EQ(nearest_note_at_x(l, doc.notes, x1 + 12.0f), &doc.notes[1]) << "ties go to the first";
  EXPECT_EQ(nearest_note_at_x(l, doc.notes, x1 - 18.0f), &doc.notes[0]);
  EXPECT_EQ(nearest_note_at_x(l, doc.notes, x1 - 19.0f), nullptr);
  EXPECT_EQ(next_note_near_x(l, doc.notes, x1 + 12.0f, 1), std::optional<std::size_t>(1));
  // Beyond the lane the velocity stays at its limits, 16 at the bottom and 127 at the top, so a
  // drag may leave the lane.
  EXPECT_EQ(roll_velocity_at_y(l, l.velocity.max.y + 40.0f), 16);
  EXPECT_EQ(roll_velocity_at_y(l, l.velocity.min.y - 40.0f), 127);
}

TEST(TimeGrid, BarsStartAtTheBarOrigin) {
  // 96 BPM: bars of 2500 ms; bar 1 at 625 ms, 0.1 px a millisecond.
  const TimeAxis axis{0.0f, 1000.0f, 0, 10000, 10000};
  const TimeGrid grid = time_grid_lines(axis, bar_grid::BarGrid::uniform(96.0, 625.0), 0);
  std::vector<std::pair<float, std::int64_t>> bars;
  for (const GridLine& g : grid.lines) {
    EXPECT_GE(g.x, 0.0f);
    if (g.kind == GridLineKind::Bar) bars.emplace_back(g.x, g.bar);
  }
  // The first bar starts at 625 ms, or 62.5 px, and each bar adds 250 px. A fifth line would fall
  // at 1062.5, outside the 1000 px axis. Bars count from 0, so the pickup before the origin
  // belongs to bar -1.
  EXPECT_EQ(bars, (std::vector<std::pair<float, std::int64_t>>{{62.5f, 0}, {312.5f, 1}, {562.5f, 2}, {812.5f, 3}}));
  // The pickup's last beat, at 0 ms, is drawn; nothing before it.
  EXPECT_TRUE(std::any_of(grid.lines.begin(), grid.lines.end(),
                          [](const GridLine& g) { return g.kind == GridLineKind::Beat && g.x == 0.0f && g.bar == -1; }));
}

TEST(PianoRollLayout, GridLinesStayTwoPixelsApart) {
  auto doc = blank();
  const RollLayout l = build_roll_layout(kPane, doc);
  const TimeGrid normal = time_grid_lines(l.time_axis(), domain::document_bar_grid(doc), doc.quantize_grid);
  // A bar lasts 2000 ms, so 16 000 ms hold eight bars, and the line closing the last one makes
  // nine.
  EXPECT_EQ(std::count_if(normal.lines.begin(), normal.lines.end(), [](const GridLine& g) { return g.kind == GridLineKind::Bar; }), 9);
  // At such tempos a bar is far narrower than a pixel, so no spacing keeps the lines apart and
  // none are made. This also keeps the line count from growing with the tempo.
  for (const float tempo : {1e30f, 1e6f}) {
    doc.tempo_bpm = tempo;
    EXPECT_TRUE(time_grid_lines(l.time_axis(), domain::document_bar_grid(doc), doc.quantize_grid).lines.empty())
        << tempo;
  }
  // The loop ended on the lower tempo, so the extreme one is set again before a whole frame is
  // drawn. No bar label may be painted either.
  doc.tempo_bpm = 1e30f;
  Roll roll;
  roll.doc = doc;
  const auto out = roll.frame();
  for (const std::string& text : mln::test::painted_texts(out)) EXPECT_THAT(text, testing::Not(testing::StartsWith("Bar")));
}

// --- pointer -------------------------------------------------------------------------

TEST(PianoRollPointer, ClicksSelectAuditionAndSeek) {
  Roll r;
  // Same pitch, and the bars overlap from 3000 to 4000 ms, so a click at 3500 meets both. The
  // different velocities show which note was auditioned.
  r.doc.notes = {note("note-1", 2000, 4000, 40, 70), note("note-2", 3000, 5000, 40, 100)};
  r.frame();
  // Overlapping bars: the later note wins.
  const Vec2 both{r.layout().x_of(3500), r.rect_of(0).center().y};
  r.h.click(both);
  r.frame();
  ASSERT_EQ(r.actions.size(), 2u);
  EXPECT_EQ(r.actions[0], AppAction(actions::SetSelection{{"note-2"}}));
  EXPECT_EQ(r.actions[1], AppAction(actions::AuditionNote{40, 100, 0}));

  // Shift toggles a selected note off and still auditions it.
  r.selection = {"note-1", "note-2"};
  r.h.set_modifiers({.shift = true});
  r.h.click(both);
  r.frame();
  r.h.set_modifiers({});
  ASSERT_EQ(r.actions.size(), 2u);
  EXPECT_EQ(r.actions[0], AppAction(actions::SetSelection{{"note-1"}}));
  EXPECT_EQ(r.actions[1], AppAction(actions::AuditionNote{40, 100, 0}));

  // Empty grid: clear, then seek.
  const RollLayout l = r.layout();
  // Nothing lies on row 43, so this counts as empty grid. 8000 ms falls exactly on 454 px, so the
  // seek time comes back without rounding.
  r.h.click({l.x_of(8000), l.row_rect(43).center().y});
  r.frame();
  ASSERT_EQ(r.actions.size(), 2u);
  EXPECT_EQ(r.actions[0], AppAction(actions::ClearSelection{}));
  EXPECT_EQ(r.actions[1], AppAction(actions::Seek{8000}));

  // The header seeks; a key label auditions its pitch even with no such note.
  r.h.click({l.x_of(12000), l.header.center().y});
  r.frame();
  EXPECT_EQ(r.actions, (std::vector<AppAction>{actions::Seek{12000}}));
  r.h.click({l.gutter.center().x, l.row_rect(45).center().y});
  r.frame();
  // No note supplies a velocity here, so the key label plays with a fixed 108.
  EXPECT_EQ(r.actions, (std::vector<AppAction>{actions::AuditionNote{45, 108, 0}}));
}

// The click lands at 3070 ms, which is 24.56 steps of 125 ms, so the start is rounded to step 25,
// or 3125 ms. The first click does its usual clear and seek in its own frame, and those actions
// are gone by the time the second is checked.
TEST(PianoRollPointer, DoubleClickAddsASnappedNote) {
  Roll r;  // 120 BPM, 1/16, snap on: 125 ms steps
  r.frame();
  const RollLayout l = r.layout();
  const Vec2 at{l.x_of(3070), l.row_rect(33).center().y};
  r.h.click(at);
  r.frame();
  // The last argument is the click count. Pressing with 2 makes this the second half of a double
  // click without relying on timing.
  r.h.press_pointer(at, tessel::PointerButton::Primary, 2);
  r.h.release_pointer(at, tessel::PointerButton::Primary, 2);
  r.frame();
  ASSERT_EQ(r.pushed<actions::AddNoteAt>().size(), 1u);
  EXPECT_EQ(r.pushed<actions::AddNoteAt>()[0], (actions::AddNoteAt{33, 3125, 160}));
  EXPECT_TRUE(r.pushed<actions::Seek>().empty()) << "the second click adds only";
}

// One offset applies to the whole selection and is limited by whichever note reaches an edge
// first. note-1 can go back only 1000 ms and note-2 can rise only from 62 to 67, giving 5
// semitones and -1000 ms. note-3 already sits on the top row but is not selected, so it sets no
// limit.
TEST(PianoRollPointer, MoveDragIsClampedForEveryDraggedNote) {
  Roll r;
  r.doc.notes = {note("note-1", 1000, 2000, 60), note("note-2", 3000, 4000, 62), note("note-3", 6000, 7000, 67)};
  r.selection = {"note-1", "note-2"};
  r.frame();
  const Vec2 from = r.rect_of(0).center();
  // Far left of the song's start and up to the top row (67): note-2 can
  // rise 5 semitones only, and note-1 keeps the same offsets.
  r.drag(from, {{from.x - 30.0f, from.y}, {r.pane.min.x - 200.0f, r.pane.min.y - 200.0f}});
  EXPECT_EQ(r.pushed<actions::MoveNotes>(), (std::vector<actions::MoveNotes>{{5, -1000}}));
  EXPECT_TRUE(std::holds_alternative<roll_drag::Idle>(r.state.roll_gesture));
}

// Steps through the drag by hand instead of using drag(), because the preview and the gesture
// state exist only while the button is held.
TEST(PianoRollPointer, MoveDragShowsItsPreviewAndReleasedWhereItBeganPushesNothing) {
  Roll r;
  r.doc.notes = {note("note-1", 4000, 6000, 40)};
  r.selection = {"note-1"};
  r.frame();
  const Vec2 from = r.rect_of(0).center();
  const float two_seconds = r.layout().x_of(6000) - r.layout().x_of(4000);
  r.h.move_pointer(from);
  r.frame();
  r.h.press_pointer(from);
  r.frame();
  r.h.move_pointer({from.x + two_seconds, from.y});
  r.frame();
  const auto* move = std::get_if<roll_drag::Move>(&r.state.roll_gesture);
  ASSERT_NE(move, nullptr);
  EXPECT_EQ(move->time_offset_ms, 2000);
  EXPECT_EQ(r.h.last().cursor, tessel::CursorIcon::Grabbing);
  // The preview: the note's bar shifted by the offset, in the accent.
  const tessel::Rect moved = r.rect_of(0).translate({two_seconds, 0.0f});
  const auto rects = mln::test::shapes_of<tessel::RectShape>(r.h.last());
  EXPECT_TRUE(std::any_of(rects.begin(), rects.end(), [&](const auto& c) {
    // Left edge, bottom edge and the 1.5 px outline together single out the preview from the other
    // rectangles in the frame.
    return std::abs(c.shape.rect.min.x - moved.min.x) < 0.01f && std::abs(c.shape.rect.max.y - moved.max.y) < 0.01f &&
           c.shape.stroke.width == 1.5f;
  }));
  r.h.move_pointer(from);
  r.frame();
  r.h.release_pointer(from);
  r.frame();
  // Back at the start the offset is zero, so no move is pushed. The release does not count as a
  // click either, so there is no selection, audition or seek.
  EXPECT_TRUE(r.actions.empty());
  EXPECT_TRUE(std::holds_alternative<roll_drag::Idle>(r.state.roll_gesture));
}

// The band runs from 1000 to 6500 ms over rows 43 to 39. It covers note-1 and only part of note-2,
// and touching is enough. Without shift the result replaces the selected note-3.
TEST(PianoRollPointer, BandSelectsWhatItMeetsIncludingAQuickDrag) {
  Roll r;
  r.doc.notes = {note("note-1", 2000, 3000, 40), note("note-2", 6000, 7000, 41), note("note-3", 12000, 13000, 40)};
  r.selection = {"note-3"};
  r.frame();
  const RollLayout l = r.layout();
  const Vec2 a{l.x_of(1000), l.row_rect(43).center().y};
  const Vec2 b{l.x_of(6500), l.row_rect(39).center().y};
  r.drag(a, {b});
  EXPECT_EQ(r.pushed<actions::SetSelection>(), (std::vector<actions::SetSelection>{{{"note-1", "note-2"}}}));

  // Pressed, dragged and released within one frame, with shift: additive.
  r.h.set_modifiers({.shift = true});
  // All four events reach the roll in a single frame, when the pointer already sits at b. The band
  // must start from the press position, not from where the pointer is now. note-3 is still
  // selected, since the earlier action was not applied, and shift adds to it.
  r.h.move_pointer(a);
  r.h.press_pointer(a);
  r.h.move_pointer(b);
  r.h.release_pointer(b);
  r.frame();
  r.h.set_modifiers({});
  EXPECT_EQ(r.pushed<actions::SetSelection>(),
            (std::vector<actions::SetSelection>{{{"note-1", "note-2", "note-3"}}}));
}

// The press is 4 px from the stem, inside the 18 px reach. The first step of the drag selects the
// note and has begin set to 1, and later steps carry 0, so the start of a drag can be told from
// its continuation.
TEST(PianoRollPointer, VelocityDragSaturatesAndNeedsAStemNearby) {
  Roll r;
  r.doc.notes = {note("note-1", 4000, 6000, 40, 60)};
  r.frame();
  const RollLayout l = r.layout();
  const float x = l.x_of(4000);
  const Vec2 start{x + 4.0f, l.velocity.center().y};
  r.h.move_pointer(start);
  r.frame();
  r.h.press_pointer(start);
  r.frame();
  r.h.move_pointer({x, l.velocity.max.y - 3.0f});
  r.frame();
  ASSERT_EQ(r.pushed<actions::DragVelocity>().size(), 1u);
  EXPECT_EQ(r.pushed<actions::DragVelocity>()[0].begin, 1);
  EXPECT_EQ(r.pushed<actions::SetSelection>(), (std::vector<actions::SetSelection>{{{"note-1"}}}));
  // Below the lane.
  r.h.move_pointer({x, l.velocity.max.y + 30.0f});
  r.frame();
  EXPECT_EQ(r.pushed<actions::DragVelocity>(), (std::vector<actions::DragVelocity>{{16, 0, "note-1"}}));
  // Far above the lane, across the header: still the velocity, now 127.
  r.h.move_pointer({x + 40.0f, l.header.center().y});
  r.frame();
  EXPECT_EQ(r.pushed<actions::DragVelocity>(), (std::vector<actions::DragVelocity>{{127, 0, "note-1"}}));
  // Once started, the gesture keeps the pointer, so crossing the header must not seek.
  EXPECT_TRUE(r.pushed<actions::Seek>().empty());
  r.h.release_pointer({x + 40.0f, l.header.center().y});
  r.frame();
  // The hover is cleared on release, as the pointer is then over the header and no longer on the
  // note.
  EXPECT_FALSE(r.state.roll_hover_note.has_value());

  // 19 px from every stem: no drag.
  r.drag({x + 19.0f, l.velocity.center().y}, {{x + 19.0f, l.velocity.min.y + 2.0f}});
  EXPECT_TRUE(r.pushed<actions::DragVelocity>().empty());
}

TEST(PianoRollPointer, WheelZoomsAndScrollsInTheFirstPassOnly) {
  Roll r;  // 16 s song
  r.frame();
  const Vec2 inside = r.layout().notes.center();
  // The wheel acts on what is under the pointer, so it is placed over the notes before any wheel
  // event is sent.
  r.h.move_pointer(inside);
  r.frame();
  // At zoom 1 the whole song shows: a scroll stays at 0.
  r.h.push_event(tessel::WheelEvent{{0.0f, -3.0f}, tessel::WheelUnit::Line, {.shift = true}});
  r.frame();
  EXPECT_EQ(r.actions, (std::vector<AppAction>{actions::ScrollTo{0}}));
  // With ctrl the wheel zooms, and one line multiplies the zoom by 1.18. At the limit of 48 an
  // action is still pushed, but the value does not rise.
  r.h.push_event(tessel::WheelEvent{{0.0f, 1.0f}, tessel::WheelUnit::Line, {.ctrl = true}});
  r.frame();
  ASSERT_EQ(r.pushed<actions::SetZoom>().size(), 1u);
  EXPECT_FLOAT_EQ(r.pushed<actions::SetZoom>()[0].zoom, 1.18f);
  r.doc.zoom = 48.0f;
  r.h.push_event(tessel::WheelEvent{{0.0f, 1.0f}, tessel::WheelUnit::Line, {.ctrl = true}});
  r.frame();
  EXPECT_FLOAT_EQ(r.pushed<actions::SetZoom>()[0].zoom, 48.0f);
}

TEST(PianoRollPointer, SecondaryOrMiddleDragPans) {
  for (const auto button : {tessel::PointerButton::Secondary, tessel::PointerButton::Middle}) {
    Roll r;
    r.doc.zoom = 4.0f;  // 4 s of 16 in view
    r.doc.scroll_ms = 2000;
    r.frame();
    const RollLayout l = r.layout();
    const Vec2 at = l.notes.center();
    r.h.move_pointer(at);
    r.h.press_pointer(at, button);
    r.frame();
    r.h.move_pointer({at.x - 100.0f, at.y});
    r.frame();
    // Dragging left moves to a later time, by the pixels travelled times milliseconds per pixel.
    // With 800 px of notes, 100 px would be 500 ms and the target 2500. The width is read from the
    // layout because this window is wider than kPane.
    const auto expected = static_cast<std::uint64_t>(std::llround(2000.0 + 100.0 * 4000.0 / l.notes.width()));
    EXPECT_EQ(r.actions, (std::vector<AppAction>{actions::ScrollTo{expected}}));
    EXPECT_EQ(r.h.last().cursor, tessel::CursorIcon::Grabbing);
    r.h.release_pointer({at.x - 100.0f, at.y}, button);
    r.frame();
    EXPECT_TRUE(std::holds_alternative<roll_drag::Idle>(r.state.roll_gesture));
  }
}

TEST(PianoRollPaint, CornerLabelsFollowTheLanguage) {
  Roll r;
  // The empty song shows rows 28 to 43, so E1 is the lowest row, the open bottom string, and C2 is
  // pitch 36.
  EXPECT_THAT(mln::test::painted_texts(r.frame()), testing::IsSupersetOf({"PITCH", "VELOCITY", "E1", "C2", "Bar 1"}));
  // The view receives the locale anew on each frame, so the same roll must switch its labels
  // without being rebuilt, and the English ones must be gone.
  r.locale = Language::ZhHant;
  const auto texts = mln::test::painted_texts(r.frame());
  EXPECT_THAT(texts, testing::IsSupersetOf({"\u97F3\u9AD8", "\u529B\u5EA6"}));
  EXPECT_THAT(texts, testing::Not(testing::Contains("PITCH")));
}

}  // namespace
}  // namespace mln::app
