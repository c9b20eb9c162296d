/*
 * Draws the inspector strip in a test harness, feeds it clicks and typing, and checks the actions
 * it pushes and the text it paints. The fixture holds the document, the selection and the action
 * list, and hands the strip fresh pointers to the first two in each frame, so a test changes them
 * directly and sees the effect in the next frame. Pushed actions are collected and not applied, so
 * a note keeps its old values after an edit. Controls are found in the accessibility records of a
 * drawn frame, so a frame has to run before a click can be aimed.
 */
#include "app/views/dock/inspector.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "app/tests/scripted_app.hpp"
#include "kit/tessel/i18n/window_language.hpp"
#include "kit/tessel/theme/theme.hpp"
#include "kit/tessel/ui/harness.hpp"
#include "tests/support/kit_access.hpp"
#include "tests/support/kit_shapes.hpp"

namespace mln::app {
namespace {

using mln::test::find_access_node;
using mln::test::find_button;
using mln::test::painted_texts;

// The velocity is fixed at 90; the Escape test looks for that number on screen and the Pluck case
// expects it in its action.
domain::Note make_note(std::string id, std::int32_t pitch, std::uint64_t string, std::uint8_t fret) {
  domain::Note n = test::plain_note(std::move(id), 1000, 1500);
  n.pitch = pitch;
  n.velocity = 90;
  n.string = string;
  n.fret = fret;
  return n;
}

// The inspector strip `width` wide, driven frame by frame.
struct InspectorFixture {
  // The strip covers y from 20 to 60, so the 200 high screen leaves room below it for clicks that
  // must miss the inspector.
  tessel::Harness h{tessel::HarnessSpec{.screen_size = {1600.0f, 200.0f}}};
  domain::SessionDocument doc;
  domain::NoteSelection selection;
  std::vector<AppAction> actions;
  // While this is unset, frame() leaves the harness's language as it is.
  std::optional<tessel::Language> language;
  // 1300 lies above the 1140 at which the row changes to its long labels, so tests that set no
  // width see the wide form.
  float width = 1300.0f;

  // The selection starts with one note, so frame() draws the selection row; a test has to clear it
  // to get the overview.
  InspectorFixture() {
    doc.notes.push_back(make_note("note-1", 33, 3, 5));  // A1: E string fret 5, or open A
    doc.notes.push_back(make_note("note-2", 40, 1, 5));
    selection.insert("note-1");
  }
  // This is note-1, the one selected at the start, so changes made through it show in the next
  // frame.
  domain::Note& note() { return doc.notes.front(); }

  tessel::FrameOutput frame() {
    FrameView view;
    view.document = &doc;
    view.selection = &selection;
    return h.run_panel([&](tessel::Region& panel) {
      // The language is set before the strip is drawn, so labels and number reading in this same
      // frame already follow it.
      if (language) tessel::set_ui_language(panel.ctx(), *language);
      tessel::ChildSpec spec;
      spec.max_rect = tessel::Rect::from_min_size({10.0f, 20.0f}, {width, 40.0f});
      spec.layout = tessel::Layout::top_down();
      panel.child(spec, [&](tessel::Region& ui) {
        const tessel::Theme theme = tessel::current_theme(ui);
        if (selection.empty()) {
          show_overview_inspector(ui, view, theme);
        } else {
          // The list is never emptied between frames: a size check in a test counts the pushes of
          // all frames so far.
          show_selection_inspector(ui, view, actions, theme);
        }
      });
    });
  }
  void settle(int n = 3) {
    for (int i = 0; i < n; ++i) frame();
  }

  // The number fields in row order (fret, duration, velocity): the rectangle
  // from the decrease button's left to the increase button's right.
  std::vector<tessel::Rect> fields() {
    std::vector<tessel::Rect> dec, inc, out;
    for (const tessel::AccessNode& n : h.last().access_nodes) {
      if (n.role != tessel::AccessRole::Button) continue;
      // Both languages are matched because type_into also runs with the German interface, where
      // the English labels are absent.
      if (n.label == "Decrease value" || n.label == "Wert verringern") dec.push_back(n.rect);
      if (n.label == "Increase value" || n.label == "Wert erhöhen") inc.push_back(n.rect);
    }
    // The i-th decrease button is paired with the i-th increase button, which relies on the
    // records coming in row order. A row without such buttons gives an empty list, as the
    // several-notes row does.
    for (std::size_t i = 0; i < std::min(dec.size(), inc.size()); ++i) out.push_back({dec[i].min, inc[i].max});
    return out;
  }
  // The pointers lead into the harness's last frame, so use them before running another. Only the
  // English label is matched.
  std::vector<const tessel::AccessNode*> increase_buttons() {
    std::vector<const tessel::AccessNode*> found;
    for (const tessel::AccessNode& n : h.last().access_nodes) {
      if (n.role == tessel::AccessRole::Button && n.label == "Increase value") found.push_back(&n);
    }
    return found;
  }

  // Clicks the field's number, types `text` and presses Enter.
  void type_into(std::size_t field, const std::string& text) {
    // A frame is drawn first so that fields() measures the strip with the test's current note,
    // width and language.
    settle(1);
    const auto rects = fields();
    // A failed ASSERT leaves only this function, not the test that called it; the caller's own
    // check of the action count then fails as well.
    ASSERT_GT(rects.size(), field);
    // The rectangle spans both step buttons, so its centre falls on the number between them.
    h.click(rects[field].center());
    settle();
    h.type_text(text);
    // The text gets a frame of its own before Enter is sent, so typing and committing are separate
    // steps.
    frame();
    h.press_key(tessel::Key::Enter);
    settle();
  }
};

// Unscoped on purpose of use as an index: the values must follow the row order that fields() and
// increase_buttons() return.
enum Field : std::size_t { Fret = 0, Duration = 1, Velocity = 2 };

// The result points into `out`, so the caller must keep that output alive. `selected` may be
// empty, and comparing it with true counts an empty value as not selected.
const tessel::AccessNode* selected_segment(const tessel::FrameOutput& out, std::string_view label) {
  for (const tessel::AccessNode& n : out.access_nodes) {
    if (n.role == tessel::AccessRole::RadioButton && n.label == label && n.selected == true) return &n;
  }
  return nullptr;
}

// Counts over all selectors in the output, so one choice in each of two selectors gives 2.
std::size_t count_selected_segments(const tessel::FrameOutput& out) {
  return static_cast<std::size_t>(std::count_if(out.access_nodes.begin(), out.access_nodes.end(), [](const auto& n) {
    return n.role == tessel::AccessRole::RadioButton && n.selected == true;
  }));
}

// Strings are numbered from the highest. In standard tuning index 1 is D and index 3, the last, is
// E, so a stored 7 shows as E; with five strings the last index is 4, so 9 shows as B.
TEST(Inspector, StringSelectorShowsTheNotesStringCappedAtTheLast) {
  struct Case {
    domain::Tuning tuning;
    std::uint64_t string;
    const char* shown;
  };
  for (const Case c : {Case{domain::Tuning::FiveString, 4, "B"}, Case{domain::Tuning::FiveString, 9, "B"},
                       Case{domain::Tuning::Standard, 7, "E"}, Case{domain::Tuning::DropD, 3, "D"},
                       Case{domain::Tuning::Standard, 1, "D"}}) {
    InspectorFixture f;
    f.doc.tuning = c.tuning;
    f.note().string = c.string;
    const tessel::FrameOutput out = f.frame();
    const tessel::AccessNode* shown = selected_segment(out, c.shown);
    ASSERT_NE(shown, nullptr) << c.string;
    // The string selector comes before the technique selector: it is the leftmost selected segment.
    for (const tessel::AccessNode& n : out.access_nodes) {
      // The shown segment must have the smallest left edge of the selected ones, which tells a
      // string name from a selected technique.
      if (n.role == tessel::AccessRole::RadioButton && n.selected == true) {
        EXPECT_LE(shown->rect.min.x, n.rect.min.x) << c.string;
      }
    }
    EXPECT_EQ(count_selected_segments(out), 2u);  // one string, one technique
    // The cap is for display only: drawing a note whose string is past the tuning must not push an
    // edit that rewrites it.
    EXPECT_TRUE(f.actions.empty());
  }
}

// The expected values give the ranges: fret 0 to 24, duration 25 to 12000 ms, velocity 1 to 127.
// Halves round up, so 740.5 becomes 741. Each result differs from the note's own 5, 500 or 90, so
// a push is due in each case.
TEST(Inspector, TypedValuesAreClampedAndRoundedIntoTheirEdits) {
  struct Case {
    Field field;
    const char* typed;
    AppAction expected;
  };
  const Case cases[] = {
      {Fret, "30", actions::SetFret{24}},
      {Fret, "-3", actions::SetFret{0}},
      {Fret, "7", actions::SetFret{7}},
      {Duration, "10", actions::AdjustDuration{25}},
      {Duration, "20000", actions::AdjustDuration{12000}},
      {Duration, "740.5", actions::AdjustDuration{741}},
      {Velocity, "0", actions::AdjustVelocity{1}},
      {Velocity, "200", actions::AdjustVelocity{127}},
  };
  for (const Case& c : cases) {
    InspectorFixture f;
    f.type_into(c.field, c.typed);
    // Further frames run after Enter while the note still holds its old value, so a count of one
    // also shows that the edit is not pushed again.
    ASSERT_EQ(f.actions.size(), 1u) << c.typed;
    EXPECT_EQ(f.actions[0], c.expected) << c.typed;
  }
}

TEST(Inspector, UnreadableTextAndEscapePushNothing) {
  InspectorFixture f;
  // Text that gives no number is dropped even though Enter commits it; it is not read as 0.
  f.type_into(Fret, "abc");
  EXPECT_TRUE(f.actions.empty());
  // Escape while typing: the value stays as the frame began and the field lets go.
  f.settle(1);
  f.h.click(f.fields()[Velocity].center());
  f.settle();
  f.h.type_text("7");
  f.frame();
  f.h.press_key(tessel::Key::Escape);
  f.settle();
  EXPECT_TRUE(f.actions.empty());
  // Focus must be gone after Escape, or later keys would still go to the field.
  EXPECT_TRUE(f.h.ctx().focused().is_null());
  const auto texts = painted_texts(f.frame());
  // The velocity of the note is painted again in place of the typed 7.
  EXPECT_NE(std::find(texts.begin(), texts.end(), "90"), texts.end());
}

// Text typed for one note never lands on the note selected next.
TEST(Inspector, TextTypedForOneNoteIsDroppedWhenAnotherIsSelected) {
  InspectorFixture f;
  f.settle(1);
  f.h.click(f.fields()[Fret].center());
  f.settle();
  f.h.type_text("7");
  f.frame();
  // The click that selects another note lands outside the inspector.
  f.selection.clear();
  // The selection changes before the click is processed, so the frame in which the field loses its
  // focus already draws note-2. An edit applied at that moment would reach the wrong note.
  f.selection.insert("note-2");
  // This point is below the strip, whose lower edge is at y 60.
  f.h.click({800.0f, 150.0f});
  f.settle();
  EXPECT_TRUE(f.actions.empty());
  const auto texts = painted_texts(f.frame());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "5"), texts.end());
  // Nor is the abandoned text applied when its note is selected again.
  f.selection.clear();
  f.selection.insert("note-1");
  f.h.click({800.0f, 150.0f});
  f.settle();
  EXPECT_TRUE(f.actions.empty());
}

// A length of 0 is painted as 1, while a typed length has a higher floor: 10 becomes 25. The
// painted 1 must not count as an edit by itself.
TEST(Inspector, ANoteWithoutLengthShowsOneAndPushesNothingUntilEdited) {
  InspectorFixture f;
  f.note().end_ms = f.note().start_ms;
  f.settle();
  const auto texts = painted_texts(f.frame());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "1"), texts.end());
  EXPECT_TRUE(f.actions.empty());
  // The field's floor is not forced onto the note: only a change counts.
  f.type_into(Duration, "10");
  ASSERT_EQ(f.actions.size(), 1u);
  EXPECT_EQ(f.actions[0], AppAction(actions::AdjustDuration{25}));
}

// In German the comma is the decimal mark and a space may stand inside a number, so "1 2" reads as
// 12. The result is then rounded and clamped as in English.
TEST(Inspector, DecimalCommaLanguagesReadTheirOwnNumbers) {
  struct Case {
    const char* typed;
    AppAction expected;
  };
  for (const Case& c : {Case{"1 2", actions::SetFret{12}}, Case{"2,5", actions::SetFret{3}},  // 2.5, halves up
                        Case{"\u22123", actions::SetFret{0}}}) {
    InspectorFixture f;
    // Set before type_into, whose first frame must already carry the German button labels.
    f.language = tessel::Language::De;
    f.type_into(Fret, c.typed);
    ASSERT_EQ(f.actions.size(), 1u) << c.typed;
    EXPECT_EQ(f.actions[0], c.expected) << c.typed;
  }
  InspectorFixture f;
  f.language = tessel::Language::De;
  // 2.5 rounds up to 3, well above the velocity floor of 1, so rounding and not clamping decides
  // the result.
  f.type_into(Velocity, "2,5");
  ASSERT_EQ(f.actions.size(), 1u);
  EXPECT_EQ(f.actions[0], AppAction(actions::AdjustVelocity{3}));
}

TEST(Inspector, FretAtTheTopDisablesPlus) {
  InspectorFixture f;
  f.note().fret = 24;
  f.settle(1);
  auto inc = f.increase_buttons();
  // Fret, duration and velocity each have one plus button; the checks below index by Field and
  // need all three.
  ASSERT_EQ(inc.size(), 3u);
  EXPECT_FALSE(inc[Fret]->enabled);
  EXPECT_TRUE(inc[Velocity]->enabled);
  // The click on the disabled button shows that it is inert, not just marked as disabled.
  f.h.click(inc[Fret]->rect.center());
  f.settle();
  EXPECT_TRUE(f.actions.empty());
  // One below the top, plus steps to 24.
  f.note().fret = 23;
  // The button must be drawn enabled again before it is clicked.
  f.settle(1);
  f.h.click(f.increase_buttons()[Fret]->rect.center());
  // One frame is enough: the step is pushed in the frame that handles the click.
  f.frame();
  ASSERT_EQ(f.actions.size(), 1u);
  EXPECT_EQ(f.actions[0], AppAction(actions::SetFret{24}));
}

// 28 is the lowest pitch of the four strings, so it can be played in one place only. 33 is fret 5
// on E or the open A, so the button has somewhere to go.
TEST(Inspector, AltStringOnlyForPitchesWithAnotherPlace) {
  for (const auto& [pitch, enabled] : {std::pair{28, false}, std::pair{33, true}}) {  // open E; A1
    InspectorFixture f;
    f.note().pitch = pitch;
    const tessel::FrameOutput out = f.frame();
    const tessel::AccessNode* alt = find_button(out, "Alt String");
    ASSERT_NE(alt, nullptr);
    EXPECT_EQ(alt->enabled, enabled) << pitch;
    // The button is clicked in both cases; when disabled it must push nothing.
    f.h.click(alt->rect.center());
    f.frame();
    EXPECT_EQ(f.actions.size(), enabled ? 1u : 0u) << pitch;
    if (enabled) {
      EXPECT_EQ(f.actions[0], AppAction(actions::SwitchStringSamePitch{0}));
    }
  }
}

// The heading counts selected ids and not notes found: an id missing from the document still gives
// 1. No number fields are drawn then, as there is no note to edit.
TEST(Inspector, AStaleSingleIdShowsTheSeveralNotesRow) {
  InspectorFixture f;
  f.selection = {"note-404"};
  auto texts = painted_texts(f.frame());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "MULTI-SELECTION · 1"), texts.end());
  EXPECT_TRUE(f.fields().empty());
  f.selection = {"note-1", "note-2"};
  texts = painted_texts(f.frame());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "MULTI-SELECTION · 2"), texts.end());
}

// 1140 is the first width with long labels. A1 is pitch 33, 36 semitones or three octaves below
// the 440 Hz of pitch 69, hence 440 / 8 = 55.0 Hz.
TEST(Inspector, NarrowRowsUseShortLabelsAndANarrowerDuration) {
  struct Case {
    float width;
    const char* name;
    const char* velocity;
    float duration_width;
  };
  for (const Case c : {Case{1139.0f, "A1", "Vel", 96.0f}, Case{1140.0f, "A1 · 55.0 Hz", "Velocity", 112.0f}}) {
    InspectorFixture f;
    f.width = c.width;
    const auto texts = painted_texts(f.frame());
    EXPECT_NE(std::find(texts.begin(), texts.end(), c.name), texts.end()) << c.width;
    EXPECT_NE(std::find(texts.begin(), texts.end(), c.velocity), texts.end()) << c.width;
    const auto rects = f.fields();
    ASSERT_EQ(rects.size(), 3u);
    EXPECT_FLOAT_EQ(rects[Duration].width(), c.duration_width) << c.width;
    // The fret field keeps its width on both sides of the limit; only the duration field shrinks.
    EXPECT_FLOAT_EQ(rects[Fret].width(), 88.0f) << c.width;
  }
}

TEST(Inspector, SelectorsPushStringAndTechnique) {
  InspectorFixture f;
  f.note().technique = domain::Technique::Slide;
  tessel::FrameOutput out = f.frame();
  // The Slide technique is labelled with a slash in the selector.
  ASSERT_NE(selected_segment(out, "/"), nullptr);
  f.h.click(find_access_node(out, tessel::AccessRole::RadioButton, "D")->rect.center());
  f.frame();
  // The positions of the first frame still hold here, because the first click's action was not
  // applied to the document.
  f.h.click(find_access_node(out, tessel::AccessRole::RadioButton, "Ghost")->rect.center());
  f.frame();
  ASSERT_EQ(f.actions.size(), 2u);
  EXPECT_EQ(f.actions[0], AppAction(actions::ChangeString{1}));
  EXPECT_EQ(f.actions[1], AppAction(actions::SetTechnique{static_cast<std::uint8_t>(domain::Technique::Ghost)}));
}

// Close and Delete appear in both rows and push the same actions, so they are tried with one note
// and with two.
TEST(Inspector, ButtonsPushTheirActions) {
  struct Case {
    bool one_note;
    const char* label;
    AppAction expected;
  };
  const Case cases[] = {
      {true, "Close", actions::ClearSelection{}},
      {true, "Delete", actions::DeleteNotes{}},
      {true, "Pluck", actions::AuditionNote{33, 90, static_cast<std::uint8_t>(domain::Technique::Slap)}},
      {false, "-12", actions::Transpose{-12}},
      {false, "-1", actions::Transpose{-1}},
      {false, "+1", actions::Transpose{1}},
      {false, "+12", actions::Transpose{12}},
      {false, "Quantize Notes", actions::Quantize{}},
      {false, "Optimize Bass Fingering", actions::OptimizeFingering{}},
      {false, "Duplicate", actions::DuplicateNotes{}},
      {false, "Close", actions::ClearSelection{}},
      {false, "Delete", actions::DeleteNotes{}},
  };
  for (const Case& c : cases) {
    InspectorFixture f;
    // Pluck has to carry the note's own technique, so a specific one is set for the case to look
    // for.
    f.note().technique = domain::Technique::Slap;
    // Two ids make the strip draw the several-notes row with transpose, quantize and the rest.
    if (!c.one_note) f.selection = {"note-1", "note-2"};
    const tessel::FrameOutput out = f.frame();
    const tessel::AccessNode* b = find_button(out, c.label);
    ASSERT_NE(b, nullptr) << c.label;
    f.h.click(b->rect.center());
    f.frame();
    ASSERT_EQ(f.actions.size(), 1u) << c.label;
    EXPECT_EQ(f.actions[0], c.expected) << c.label;
  }
}

// Both limits are exclusive: the legend needs more than 420 and the hint more than 660. The note
// count is shown at all four widths.
TEST(Inspector, OverviewShowsLegendAndHintOnlyWhenWideEnough) {
  struct Case {
    float width;
    bool legend, hint;
  };
  for (const Case c : {Case{420.0f, false, false}, Case{421.0f, true, false}, Case{660.0f, true, false},
                       Case{661.0f, true, true}}) {
    InspectorFixture f;
    // An empty selection makes frame() draw the overview instead of the selection row.
    f.selection.clear();
    f.width = c.width;
    const auto texts = painted_texts(f.frame());
    const auto has = [&](std::string_view t) { return std::find(texts.begin(), texts.end(), t) != texts.end(); };
    EXPECT_TRUE(has("2 notes")) << c.width;
    EXPECT_EQ(has("pp"), c.legend) << c.width;
    EXPECT_EQ(has("ff"), c.legend) << c.width;
    EXPECT_EQ(has("Double-click to add · Bottom bar / Right-drag to pan · Scroll to zoom"), c.hint) << c.width;
  }
}

}  // namespace
}  // namespace mln::app
