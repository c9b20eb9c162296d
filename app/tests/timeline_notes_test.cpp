// The note lanes driven through the kit's harness: scripted pointer input
// on a canvas, the actions it pushes, and the shapes it records.

#include <gtest/gtest.h>

#include <algorithm>

#include "app/views/timeline/note_context_menu.hpp"
#include "core/harmony/chord.hpp"
#include "app/views/timeline/note_lanes.hpp"
#include "app/views/timeline/timeline_canvas.hpp"
#include "app/views/timeline/timeline_interaction.hpp"
#include "engine/domain/note_ops.hpp"
#include "kit/tessel/ui/harness.hpp"
#include "tests/support/kit_access.hpp"
#include "tests/support/kit_shapes.hpp"

namespace mln::app {
namespace {

using tessel::PointerButton;
using tessel::Rect;
using tessel::Vec2;

// Builds a lane note from the few values the tests vary. The string counts from 0 at the top row.
// The pitch follows the fret alone, so notes with equal frets share a pitch on different strings:
// fret 3 gives 43.
domain::Note note(std::string id, std::uint64_t start, std::uint64_t end, std::uint64_t string,
                  std::uint8_t fret = 3) {
  domain::Note n;
  n.id = std::move(id);
  n.start_ms = start;
  n.end_ms = end;
  n.string = string;
  n.fret = fret;
  n.pitch = 40 + fret;
  n.velocity = 90;
  return n;
}

// A ten-second song on a canvas 300 px high; the test's own dispatcher
// applies the selection and scroll actions between frames.
struct Canvas {
  tessel::Harness h{tessel::HarnessSpec{.screen_size = {1200.0f, 700.0f}}};
  domain::SessionDocument doc = domain::new_session_document(false, true);
  domain::NoteSelection selection;
  ShellUiState ui;
  // Holds the last frame's actions, since frame() empties it first. It does not get in the way of
  // actions::SetSelection: a name before :: is looked up among namespaces and types, so this
  // member is passed over.
  std::vector<AppAction> actions;
  // Where the last frame placed the canvas. layout() and at() are built from it, so they mean
  // something only after a frame has run.
  Rect rect;
  tessel::FrameOutput out;

  // The length of the song has to be set before the frame, and the frame has to run here so that
  // rect is filled when a test first asks for layout().
  Canvas() {
    doc.audio_metadata.emplace();
    doc.audio_metadata->duration_ms = 10000;
    frame();
  }
  // Runs the canvas over the current document and selection, then applies what it pushed. That
  // happens after drawing, so out still shows the earlier state and another frame() is needed to
  // see the change painted. Actions such as ResizeNote or SetLoop are recorded but leave doc as it
  // was.
  tessel::FrameOutput& frame() {
    actions.clear();
    out = h.run_panel([&](tessel::Region& r) {
      rect = Rect::from_min_size(r.next_widget_rect({0.0f, 0.0f}).min, {std::max(r.available_width(), 320.0f), 300.0f});
      FrameView view;
      view.document = &doc;
      view.selection = &selection;
      view.first_pass = true;
      show_timeline_canvas(r, view, ui, actions, 300.0f);
    });
    for (const AppAction& a : actions) {
      if (const auto* s = std::get_if<actions::SetSelection>(&a)) selection = s->ids;
      if (std::holds_alternative<actions::ClearSelection>(a)) selection.clear();
      if (const auto* s = std::get_if<actions::ScrollTo>(&a)) doc.scroll_ms = s->position_ms;
    }
    return out;
  }
  // Built afresh from the document as it stands, so a new zoom or scroll counts at once. A layout
  // kept in a variable goes stale when scroll_ms changes.
  TimelineLayout layout() const { return build_timeline_layout(rect, doc); }
  Vec2 at(std::uint64_t ms, std::uint64_t row) const { return {layout().x_of(ms), layout().row_center(row)}; }

  void click(Vec2 p, PointerButton b = PointerButton::Primary) {
    h.click(p, b);
    frame();
  }
  // Press, then one move per point, then release at the last point; the
  // actions of every frame are kept.
  std::vector<AppAction> drag(Vec2 from, std::vector<Vec2> path, PointerButton b = PointerButton::Primary) {
    // The path needs at least one point, as the release uses path.back(). Callers put a step of a
    // few pixels before the real target, so the gesture is under way before the pointer gets
    // there.
    std::vector<AppAction> all;
    // Has to follow each frame(), because the next one empties the list.
    const auto keep = [&] { all.insert(all.end(), actions.begin(), actions.end()); };
    h.move_pointer(from);
    h.press_pointer(from, b);
    frame();
    keep();
    for (Vec2 p : path) {
      h.move_pointer(p);
      frame();
      keep();
    }
    h.release_pointer(path.back(), b);
    frame();
    keep();
    return all;
  }
};

// Copies out the actions of one type in the order they were pushed, so a test can count them or
// take the last and ignore the rest.
template <class A>
std::vector<A> all_of(const std::vector<AppAction>& list) {
  std::vector<A> found;
  for (const AppAction& a : list) {
    if (const auto* x = std::get_if<A>(&a)) found.push_back(*x);
  }
  return found;
}

TEST(TimelineNotes, ClickPicksTheLaterNoteThenTheNearestWithinTwoPixels) {
  Canvas c;
  // They overlap from 2000 to 3000. A click at 1500 can concern just note-1 and one at 3500 just
  // note-2, so the later clicks pick their candidate by time.
  c.doc.notes = {note("note-1", 1000, 3000, 1), note("note-2", 2000, 4000, 1)};
  c.frame();
  // Its top edge is all that is used, and note-1 on the same string shares it.
  const Rect later = note_rect(c.layout(), c.doc.notes[1]);
  c.click(c.at(2500, 1));
  EXPECT_EQ(c.selection, (domain::NoteSelection{"note-2"})) << "overlap: the one drawn on top";
  ASSERT_EQ(all_of<actions::AuditionNote>(c.actions).size(), 1u);

  c.click({c.layout().x_of(1500), later.min.y - 2.0f});
  EXPECT_EQ(c.selection, (domain::NoteSelection{"note-1"})) << "2 px above: the nearest, the only candidate";
  c.click({c.layout().x_of(3500), later.min.y - 3.0f});
  EXPECT_TRUE(c.selection.empty()) << "3 px away: none, and the selection is cleared";
  EXPECT_EQ(all_of<actions::ClearSelection>(c.actions).size(), 1u);
}

TEST(TimelineNotes, ShiftClickTogglesAndTheGutterAuditionsTheOpenString) {
  Canvas c;
  c.doc.notes = {note("note-1", 1000, 2000, 0), note("note-2", 3000, 4000, 2)};
  c.frame();
  c.click(c.at(1500, 0));
  // Modifiers hold until they are set again, so both following clicks are shift clicks: the first
  // adds note-2, the second takes note-1 out.
  c.h.set_modifiers({.shift = true});
  c.click(c.at(3500, 2));
  EXPECT_EQ(c.selection, (domain::NoteSelection{"note-1", "note-2"}));
  c.click(c.at(1500, 0));
  EXPECT_EQ(c.selection, (domain::NoteSelection{"note-2"}));
  c.h.set_modifiers({});
  // Row 3 is the lowest of the four strings; 28 is the MIDI number of its open pitch.
  c.click({c.layout().gutter.center().x, c.layout().row_center(3)});
  EXPECT_EQ(all_of<actions::AuditionNote>(c.actions), (std::vector<actions::AuditionNote>{{28, 108, 0}})) << "open E";
}

TEST(TimelineNotes, ResizeEdgeOnlyOnNotesAtLeast26PixelsWide) {
  const auto doc = [] {
    auto d = domain::new_session_document(false, true);
    d.audio_metadata.emplace();
    d.audio_metadata->duration_ms = 10000;
    return d;
  }();
  const TimelineLayout l = build_timeline_layout({{0.0f, 0.0f}, {1054.0f, 300.0f}}, doc);  // 10 ms per px
  // At 10 ms per pixel, 240 ms make 24 px and 260 ms make 26 px: one width below the limit and one
  // exactly on it.
  const std::vector<domain::Note> narrow{note("a", 1000, 1240, 0)};
  const std::vector<domain::Note> wide{note("b", 1000, 1260, 0)};
  const float y = l.row_center(0);
  EXPECT_FLOAT_EQ(note_rect(l, narrow[0]).width(), 24.0f);
  EXPECT_EQ(hit_test_note(l, narrow, {l.x_of(1240) - 1.0f, y})->zone, NoteZone::Body);
  // The zone is the last 8 px with its limit included, so 8.0 px from the end resizes and 8.5 px
  // is already the body.
  EXPECT_EQ(hit_test_note(l, wide, {l.x_of(1260) - 8.0f, y})->zone, NoteZone::ResizeEdge);
  EXPECT_EQ(hit_test_note(l, wide, {l.x_of(1260) - 8.5f, y})->zone, NoteZone::Body);
  // A short note is still 22 px wide on screen; outside the strings nothing is hit.
  const std::vector<domain::Note> tiny{note("c", 1000, 1001, 0)};
  // One millisecond would be 0.1 px, so the minimum width takes over.
  EXPECT_FLOAT_EQ(note_rect(l, tiny[0]).width(), 22.0f);
  EXPECT_FALSE(hit_test_note(l, tiny, {l.x_of(1000) + 1.0f, l.strings_area.min.y - 1.0f}));
  // A note on string 4 of a four-string tuning sits in the last row.
  EXPECT_FLOAT_EQ(note_rect(l, note("d", 0, 100, 4)).center().y, l.row_center(3));
}

TEST(TimelineNotes, MovingStopsAtTheSongStartAndTheLowestString) {
  Canvas c;
  c.doc.notes = {note("note-1", 0, 500, 3), note("note-2", 2000, 2500, 1)};
  c.frame();
  const Vec2 on = c.at(0, 3) + Vec2{12.0f, 0.0f};
  // The path pulls left, then left and 30 px down. Both deltas are held at 0, and a move that
  // comes to nothing pushes no action on release.
  auto pushed = c.drag(on, {on + Vec2{-8.0f, 0.0f}, on + Vec2{-200.0f, 30.0f}});
  EXPECT_TRUE(all_of<actions::NudgeSelection>(pushed).empty()) << "already at 0 and on the lowest string";
  EXPECT_TRUE(std::holds_alternative<timeline_drag::DragNone>(c.ui.timeline_drag));

  // Right and up one string: the snapped delta arrives on release, and the
  // preview shows on the way.
  const Vec2 second = c.at(2000, 1) + Vec2{10.0f, 0.0f};
  // Driven by hand instead of through drag(), because the checks need the drag state and the
  // painted preview while the button is still down.
  c.h.move_pointer(second);
  c.h.press_pointer(second);
  c.frame();
  c.h.move_pointer(second + Vec2{8.0f, 0.0f});
  c.frame();
  // The pointer gripped the note 10 px from its start, so this asks for a start at 3010, a raw
  // delta of 1010 ms. That is no multiple of 125, so the check on the grid cannot pass without the
  // snap.
  const Vec2 to{c.layout().x_of(3010) + 10.0f, c.layout().row_center(0)};
  c.h.move_pointer(to);
  c.frame();
  // Points into the drag state, so it is read before the release ends the drag.
  const auto* move = std::get_if<timeline_drag::DragMove>(&c.ui.timeline_drag);
  ASSERT_NE(move, nullptr);
  EXPECT_EQ(move->string_delta, -1);
  EXPECT_EQ(move->time_delta_ms % 125, 0) << "snapped to the 1/16 grid";
  const auto previews = test::shapes_of<tessel::RectShape>(c.out);
  EXPECT_TRUE(std::any_of(previews.begin(), previews.end(), [](const auto& s) {
    return s.shape.stroke.width == 1.5f && s.shape.stroke.color == tessel::Color32::white() && s.shape.rect.height() == 22.0f;
  }));
  c.h.release_pointer(to);
  c.frame();
  const auto nudges = all_of<actions::NudgeSelection>(c.actions);
  ASSERT_EQ(nudges.size(), 1u);
  EXPECT_EQ(nudges[0].string_delta, -1);
  EXPECT_GT(nudges[0].delta_ms, 0);
}

TEST(TimelineNotes, ResizeKeeps25MsAndTheSongEndAndReleasingAtTheEndPushesNothing) {
  Canvas c;
  c.doc.notes = {note("note-1", 1000, 2000, 2)};
  c.frame();
  // This is 3 px inside the right end, within the resize zone. The first step of the drags goes
  // straight down and leaves the time under the pointer unchanged.
  const Vec2 edge{c.layout().x_of(2000) - 3.0f, c.layout().row_center(2) - 4.0f};
  // Released left of the content, the end would pass the start at 1000, so it is held 25 ms after
  // it. 1025 is off the 125 ms grid: the minimum length wins over the snap.
  auto pushed = c.drag(edge, {edge + Vec2{0.0f, 8.0f}, {c.layout().content.min.x - 40.0f, edge.y}});
  EXPECT_EQ(all_of<actions::ResizeNote>(pushed), (std::vector<actions::ResizeNote>{{1025, "note-1"}}));

  // The first resize was recorded but not applied to doc, so the note still ends at 2000 and the
  // same edge can be gripped again.
  pushed = c.drag(edge, {edge + Vec2{0.0f, 8.0f}, {c.layout().content.max.x + 40.0f, edge.y}});
  EXPECT_EQ(all_of<actions::ResizeNote>(pushed), (std::vector<actions::ResizeNote>{{10000, "note-1"}}));

  // The end comes out at 2000, where it already was, and an unchanged end is not worth an action.
  pushed = c.drag(edge, {edge + Vec2{0.0f, 8.0f}, {c.layout().x_of(2000), edge.y}});
  EXPECT_TRUE(all_of<actions::ResizeNote>(pushed).empty());
}

TEST(TimelineNotes, RubberBandAddsWithShiftTouchesEdgesAndReachesOffScreenNotes) {
  Canvas c;
  c.doc.zoom = 2.0f;
  c.doc.scroll_ms = 5000;  // 5000..10000 in view
  c.doc.notes = {note("note-1", 4000, 4500, 1), note("note-2", 6000, 6500, 1), note("note-3", 8000, 8500, 2)};
  // This note lies on string 2, outside the band, so it stays selected only because shift keeps
  // the earlier selection.
  c.selection = {"note-3"};
  c.frame();
  const TimelineLayout l = c.layout();
  const Rect second = note_rect(l, c.doc.notes[1]);
  ASSERT_LT(note_rect(l, c.doc.notes[0]).max.x, l.content.min.x) << "the first note is off screen";
  // From right of the second note leftwards, out of the canvas while the drag lasts.
  const Vec2 from{second.max.x + 20.0f, l.row_center(1)};
  c.h.set_modifiers({.shift = true});
  // The view starts at 5000, yet the band is not cut off there: a pointer at x = -400 carries it
  // far enough left to reach note-1, which ends at 4500.
  auto pushed = c.drag(from, {from + Vec2{0.0f, 8.0f}, {-400.0f, l.row_center(1) + 2.0f}});
  c.h.set_modifiers({});
  // The drag lasts four frames but may push a single SetSelection.
  ASSERT_EQ(all_of<actions::SetSelection>(pushed).size(), 1u);
  EXPECT_EQ(c.selection, (domain::NoteSelection{"note-1", "note-2", "note-3"}));

  // Without shift the band replaces the selection; a band ending on an edge selects.
  c.drag(from, {{second.max.x + 12.0f, l.row_center(1)}, {second.max.x, l.row_center(1) + 1.0f}});
  EXPECT_EQ(c.selection, (domain::NoteSelection{"note-2"}));
}

TEST(TimelineNotes, LoopStartStops150MsBeforeTheEnd) {
  Canvas c;
  c.doc.loop_region = domain::LoopRegion{2000, 6000, true};
  c.frame();
  const Vec2 handle{c.layout().x_of(2000), c.layout().bar_lane.min.y + 6.0f};
  // Pulled to 7000, past the loop's end, the start is held at 6000 - 150 = 5850 while the end
  // stays put.
  const auto pushed = c.drag(handle, {handle + Vec2{0.0f, 8.0f}, {c.layout().x_of(7000), handle.y}});
  const auto loops = all_of<actions::SetLoop>(pushed);
  ASSERT_FALSE(loops.empty());
  EXPECT_EQ(loops.back(), (actions::SetLoop{5850, 6000}));
  EXPECT_TRUE(all_of<actions::Seek>(pushed).empty()) << "the handle, not a scrub";
}

TEST(TimelineNotes, AltDragAndRightDragPanInsteadOfMoving) {
  Canvas c;
  c.doc.zoom = 4.0f;  // 2500 ms in view
  c.doc.scroll_ms = 2000;
  c.doc.notes = {note("note-1", 2500, 3500, 1)};
  c.frame();
  const float per_px = 2500.0f / c.layout().content.width();
  const Vec2 on = c.at(3000, 1);
  c.h.set_modifiers({.alt = true});
  // The pointer travels 108 px but the view moves by 100: the first 8 px start the pan and the
  // distance counts from there. Moving left brings later times into view, so scroll_ms grows.
  auto pushed = c.drag(on, {on + Vec2{-8.0f, 0.0f}, on + Vec2{-108.0f, 0.0f}});
  c.h.set_modifiers({});
  EXPECT_TRUE(all_of<actions::NudgeSelection>(pushed).empty());
  EXPECT_TRUE(c.selection.empty()) << "a pan selects nothing";
  EXPECT_NEAR(static_cast<double>(c.doc.scroll_ms), 2000.0 + 100.0 * per_px, 1.0);

  const std::uint64_t before = c.doc.scroll_ms;
  // The same rule the other way: 58 - 8 = 50 px to the right, so scroll_ms falls.
  pushed = c.drag(on, {on + Vec2{8.0f, 0.0f}, on + Vec2{58.0f, 0.0f}}, PointerButton::Secondary);
  EXPECT_NEAR(static_cast<double>(c.doc.scroll_ms), static_cast<double>(before) - 50.0 * per_px, 1.0);
  EXPECT_FALSE(c.ui.context_note) << "the release of a right-drag opens no menu";
  EXPECT_TRUE(std::holds_alternative<timeline_drag::DragNone>(c.ui.timeline_drag));
}

TEST(TimelineNotes, DoubleClickAddsASnappedNoteOfAtLeast180Ms) {
  Canvas c;
  const Vec2 p{c.layout().x_of(3333), c.layout().row_center(2)};
  c.h.move_pointer(p);
  // The last argument is the click count; the press with 2 is what makes the double click.
  c.h.press_pointer(p, PointerButton::Primary, 1);
  c.h.release_pointer(p, PointerButton::Primary, 1);
  c.frame();
  c.h.press_pointer(p, PointerButton::Primary, 2);
  c.h.release_pointer(p, PointerButton::Primary, 2);
  c.frame();
  const auto added = all_of<actions::AddNote>(c.actions);
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0].string, 2u);
  EXPECT_EQ(added[0].fret, 0u);
  EXPECT_EQ(added[0].duration_ms, 180u) << "the 125 ms step is below the floor";
  EXPECT_EQ(added[0].start_ms % 125, 0u);
  // Rounding to the nearest step moves a time by at most half a step, 62.5 ms. 3333 lies between
  // 3250 and 3375 and is nearer to 3375.
  EXPECT_NEAR(static_cast<double>(added[0].start_ms), 3333.0, 62.5);
}

TEST(TimelineNotes, WithBarOneLateNewResizedAndQuantisedNotesLandOnDrawnLines) {
  // 120 BPM, bar 1 at 1.30 s, 1/16: the lines are 1300 + k * 125 ms.
  Canvas c;
  c.doc.bar_origin_ms = 1300;
  c.doc.notes = {note("note-1", 1000, 2000, 2)};
  c.frame();
  std::vector<float> drawn;
  // Takes the lines the canvas grid is made of, so the edits are compared with what is shown and
  // not just with a formula.
  for (const GridLine& g : timeline_grid_lines(c.layout(), c.doc)) drawn.push_back(g.x);
  const auto on_a_line = [&](std::uint64_t ms) {
    const float x = c.layout().x_of(ms);
    return std::any_of(drawn.begin(), drawn.end(), [&](float d) { return std::abs(d - x) < 0.01f; });
  };

  const Vec2 p{c.layout().x_of(3333), c.layout().row_center(1)};
  for (const int clicks : {1, 2}) {
    c.h.move_pointer(p);
    c.h.press_pointer(p, PointerButton::Primary, clicks);
    c.h.release_pointer(p, PointerButton::Primary, clicks);
    c.frame();
  }
  const auto added = all_of<actions::AddNote>(c.actions);
  ASSERT_EQ(added.size(), 1u);
  // 1300 + 16 * 125 = 3300. A grid counted from 0 would give 3375, so this proves that the bar
  // origin is used.
  EXPECT_EQ(added[0].start_ms, 3300u);
  EXPECT_TRUE(on_a_line(added[0].start_ms));

  const Vec2 edge{c.layout().x_of(2000) - 3.0f, c.layout().row_center(2) - 4.0f};
  const auto pushed = c.drag(edge, {edge + Vec2{0.0f, 8.0f}, {c.layout().x_of(2460), edge.y}});
  const auto resized = all_of<actions::ResizeNote>(pushed);
  ASSERT_EQ(resized.size(), 1u);
  // 2460 lies 35 ms after the line at 1300 + 9 * 125 = 2425 and 90 ms before the next one at 2550.
  EXPECT_EQ(resized[0].end_ms, 2425u);
  EXPECT_TRUE(on_a_line(resized[0].end_ms));

  // The note starts before bar 1, so the grid has to run backwards from 1300 as well. The lines
  // around 1000 are 925 and 1050, and 1050 is the nearer.
  const auto quantised = domain::quantize_note_timings(c.doc.notes, {}, c.doc.quantize_grid,
                                                       domain::document_bar_grid(c.doc), 10000);
  EXPECT_EQ(quantised[0].start_ms, 1050u);
  EXPECT_TRUE(on_a_line(quantised[0].start_ms));
}

TEST(TimelineNotes, ContextClickSelectsAndOpensTheMenuNearTheCornerInsideTheWindow) {
  const Rect screen{{0.0f, 0.0f}, {1200.0f, 700.0f}};
  // The position is held at least 216 px from the right and 224 px from the bottom: 1200 - 216 =
  // 984 and 700 - 224 = 476.
  EXPECT_EQ(note_context_menu_position(screen, 1190.0f, 690.0f), (Vec2{984.0f, 476.0f}));
  EXPECT_EQ(note_context_menu_position(screen, 0.0f, 0.0f), (Vec2{8.0f, 36.0f}));
  // In a window smaller than the menu, 100 - 216 is negative. The lower limits of 8 and 36 win,
  // which keeps the menu's top left corner in view.
  EXPECT_EQ(note_context_menu_position({{0.0f, 0.0f}, {100.0f, 100.0f}}, 50.0f, 50.0f), (Vec2{8.0f, 36.0f}));

  Canvas c;
  c.doc.notes = {note("note-1", 9000, 9990, 3)};
  c.frame();
  c.click(c.at(9500, 3), PointerButton::Secondary);
  EXPECT_EQ(c.selection, (domain::NoteSelection{"note-1"}));
  ASSERT_TRUE(c.ui.context_note);
  // The open menu is placed from this stored position on later frames, so writing to it moves the
  // menu.
  c.ui.context_note->x = 1199.0f;
  c.ui.context_note->y = 699.0f;
  c.frame();
  c.frame();  // past the menu's sizing pass
  const auto menu = c.h.ctx().area_rect(tessel::Id::from_text("mr-note-context-menu"));
  ASSERT_TRUE(menu);
  EXPECT_EQ(menu->min, (Vec2{1200.0f - 216.0f, 700.0f - 224.0f}));
  EXPECT_LE(menu->max.y, 700.0f) << "the menu fits the room left for it";
  const auto texts = test::painted_texts(c.out);
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Delete"), texts.end());

  // Choosing an item closes it; a press outside closes it too.
  const auto labels = test::shapes_of<tessel::TextShape>(c.out);
  const auto del = std::find_if(labels.begin(), labels.end(), [](const auto& t) { return t.shape.galley->text == "Delete"; });
  c.click(del->shape.pos + Vec2{4.0f, 4.0f});
  EXPECT_EQ(all_of<actions::DeleteNotes>(c.actions).size(), 1u);
  EXPECT_FALSE(c.ui.context_note);
  // DeleteNotes was recorded but not carried out, so the note is still there to open the menu on.
  c.click(c.at(9500, 3), PointerButton::Secondary);
  ASSERT_TRUE(c.ui.context_note);
  c.click({20.0f, 20.0f});
  EXPECT_FALSE(c.ui.context_note);
  // The technique row the menu hosts (away from the corner: the row is wider than the menu).
  c.click(c.at(9500, 3), PointerButton::Secondary);
  c.ui.context_note->x = 100.0f;
  c.ui.context_note->y = 100.0f;
  c.frame();
  const auto slide = test::find_button(c.out, "Slide");
  ASSERT_NE(slide, nullptr);
  c.click(slide->rect.center());
  EXPECT_EQ(all_of<actions::SetTechnique>(c.actions),
            (std::vector<actions::SetTechnique>{{static_cast<std::uint8_t>(domain::Technique::Slide)}}));
  EXPECT_FALSE(c.ui.context_note);
  // The menu goes when its note does.
  c.click(c.at(9500, 3), PointerButton::Secondary);
  ASSERT_TRUE(c.ui.context_note);
  c.doc.notes.clear();
  c.frame();
  EXPECT_FALSE(c.ui.context_note);
}

TEST(TimelineNotes, ClicksOnTheLanes) {
  Canvas c;
  c.doc.zoom = 2.0f;  // 5000 ms in view, navigator box half the width
  c.doc.loop_region = domain::LoopRegion{1000, 4000, true};
  c.doc.chord_regions = {{*harmony::parse_chord_symbol("Am7"), std::nullopt, 2000, 3000, 1.0f}};
  c.frame();
  const TimelineLayout l = c.layout();
  const auto close = loop_close_box(l, *c.doc.loop_region);
  ASSERT_TRUE(close);
  const float bar_y = l.bar_lane.center().y;
  struct Case {
    const char* what;
    Vec2 at;
    AppAction expected;
  };
  // The seek targets go through time_at_x, so both sides share the same rounding from pixels to
  // milliseconds. The navigator click near the right end would centre the box past the song's end,
  // so the scroll is held at 10000 - 5000 = 5000.
  const Case cases[] = {
      {"bar lane seeks", {l.x_of(4500), bar_y}, actions::Seek{time_at_x(l, l.x_of(4500))}},
      {"wave lane seeks", {l.x_of(250), l.wave_lane.center().y}, actions::Seek{time_at_x(l, l.x_of(250))}},
      {"chord lane seeks to the chord", {l.x_of(2600), l.chord_lane.center().y}, actions::Seek{2000}},
      {"close box clears the loop", close->center() + Vec2{7.0f, 7.0f}, actions::ClearLoop{}},
      {"navigator centres the box", {l.nav_inner().max.x - 2.0f, l.nav_lane.center().y}, actions::ScrollTo{5000}},
  };
  for (const Case& k : cases) {
    // The navigator case scrolls the document through frame(), while the points in the table
    // belong to the layout at scroll 0. The reset keeps the order of the cases from mattering.
    c.doc.scroll_ms = 0;
    c.frame();
    c.click(k.at);
    ASSERT_EQ(c.actions.size(), 1u) << k.what;
    EXPECT_EQ(c.actions[0], k.expected) << k.what;
  }
  c.doc.scroll_ms = 0;
  c.frame();
  // The chord ends at 3000, and a click beside it does not fall back to a plain seek.
  c.click({l.x_of(3500), l.chord_lane.center().y});
  EXPECT_TRUE(c.actions.empty()) << "no chord there";
  // A double click on the loop in the bar lane clears it.
  const Vec2 p{l.x_of(1500), bar_y};
  c.h.click(p);
  c.frame();
  c.h.press_pointer(p, PointerButton::Primary, 2);
  c.h.release_pointer(p, PointerButton::Primary, 2);
  c.frame();
  EXPECT_EQ(all_of<actions::ClearLoop>(c.actions).size(), 1u);
}

TEST(TimelineNotes, ScrubNavigatorAndAFlickWithinOneFrame) {
  Canvas c;
  c.doc.zoom = 2.0f;
  c.doc.notes = {note("note-1", 1000, 1500, 1)};
  c.frame();
  const TimelineLayout l = c.layout();
  const Vec2 wave{l.x_of(500), l.wave_lane.center().y};
  auto pushed = c.drag(wave, {wave + Vec2{8.0f, 0.0f}, {l.x_of(3000), wave.y}});
  ASSERT_FALSE(all_of<actions::Seek>(pushed).empty());
  EXPECT_EQ(all_of<actions::Seek>(pushed).back(), (actions::Seek{3000}));

  const Rect box = nav_viewport_rect(l);
  const Vec2 grip{box.min.x + 10.0f, l.nav_lane.center().y};
  // The view shows 5000 of 10000 ms, so the box stops when the scroll reaches 5000, however far
  // the pointer goes.
  c.drag(grip, {grip + Vec2{8.0f, 0.0f}, {l.nav_inner().max.x, grip.y}});
  EXPECT_EQ(c.doc.scroll_ms, 5000u) << "dragged to the end";
  // at() depends on the scroll; left at 5000, it would put the note that starts at 1000 off
  // screen.
  c.doc.scroll_ms = 0;
  c.frame();

  // Press, travel and release inside one frame: the gesture is replayed.
  const Vec2 on = c.at(1200, 1);
  // With no frame() in between, the canvas gets the whole gesture at once and has to find the note
  // from the press point, not from where the pointer ends up.
  c.h.move_pointer(on);
  c.h.press_pointer(on);
  c.h.move_pointer(on + Vec2{0.0f, 90.0f});
  c.h.release_pointer(on + Vec2{0.0f, 90.0f});
  c.frame();
  // The travel is straight down: two strings, from 1 to 3, and no change in time.
  EXPECT_EQ(all_of<actions::NudgeSelection>(c.actions), (std::vector<actions::NudgeSelection>{{2, 0}}));
  EXPECT_TRUE(all_of<actions::AuditionNote>(c.actions).empty()) << "not a click";
}

TEST(TimelineNotes, ContextClickOnTheLoopClearsIt) {
  Canvas c;
  c.doc.loop_region = domain::LoopRegion{2000, 6000, true};
  c.frame();
  // The point is 7 px left of the loop's start, so the loop answers a context click slightly
  // outside that edge too.
  c.click({c.layout().x_of(2000) - 7.0f, c.layout().wave_lane.center().y}, PointerButton::Secondary);
  EXPECT_EQ(all_of<actions::ClearLoop>(c.actions).size(), 1u);
}

TEST(TimelineNotes, LongTouchOpensTheMenuLikeAContextClick) {
  // Calls timeline_interact directly instead of using Canvas, because the touch point goes in as
  // an argument and not as pointer input. Nothing applies the actions here, so the checks look at
  // the pushed SetSelection and not at selection.
  tessel::Harness h;
  auto doc = domain::new_session_document(false, true);
  doc.notes = {note("note-1", 1000, 3000, 0)};
  domain::NoteSelection selection;
  ShellUiState ui;
  std::vector<AppAction> actions;
  h.run_panel([&](tessel::Region& r) {
    const auto [rect, response] = r.allocate_exact_size({700.0f, 300.0f}, r.make_id("timeline"), tessel::Sense::click_and_drag());
    const TimelineLayout l = build_timeline_layout(rect, doc);
    FrameView view;
    view.document = &doc;
    view.selection = &selection;
    const Vec2 p = note_rect(l, doc.notes[0]).center();
    timeline_interact(r, response, l, view, ui, actions, TimelineTouch{p});
  });
  ASSERT_TRUE(ui.context_note);
  EXPECT_EQ(ui.context_note->note_id, "note-1");
  EXPECT_EQ(all_of<actions::SetSelection>(actions).size(), 1u);
}

TEST(TimelineNotes, PaintsNotesSelectionAndPlayhead) {
  Canvas c;
  c.doc.notes = {note("note-1", 1000, 2000, 0, 5), note("note-2", 3000, 4000, 1, 12)};
  c.doc.notes[1].technique = domain::Technique::HammerOn;
  c.selection = {"note-2"};
  // At 1500 the playhead is inside note-1, so that note is the playing one while note-2 is the
  // selected one.
  c.doc.transport_status.position_ms = 1500;
  c.frame();
  const TimelineLayout l = c.layout();
  const auto rects = test::shapes_of<tessel::RectShape>(c.out);
  // Counts the filled rectangles lying exactly on the note. A clip equals its intersection with
  // the strings area only when it lies inside that area, so a body that could spill into other
  // lanes is not counted.
  const auto body = [&](const domain::Note& n) {
    return std::count_if(rects.begin(), rects.end(), [&](const auto& s) {
      return s.shape.rect == note_rect(l, n) && s.shape.fill.a > 0 && s.clip == l.strings_area.intersect(s.clip);
    });
  };
  EXPECT_EQ(body(c.doc.notes[0]), 1);
  EXPECT_EQ(body(c.doc.notes[1]), 1);
  // Playing and selected notes carry a halo 2 px larger.
  for (const auto& n : c.doc.notes) {
    EXPECT_TRUE(std::any_of(rects.begin(), rects.end(), [&](const auto& s) { return s.shape.rect == note_rect(l, n).expand(2.0f); }));
  }
  const auto texts = test::painted_texts(c.out);
  // The pitches come from note(): 40 + 5 = 45 is A2 and 40 + 12 = 52 is E3, the latter with H in
  // front for the hammer-on.
  for (const char* t : {"5", "12", "A2", "H E3"}) EXPECT_NE(std::find(texts.begin(), texts.end(), t), texts.end()) << t;
  const auto lines = test::shapes_of<tessel::LineSegmentShape>(c.out);
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const auto& s) {
    return s.shape.stroke.width == 1.6f && s.shape.a.x == l.x_of(1500);
  })) << "the playhead";
}

}  // namespace
}  // namespace mln::app
