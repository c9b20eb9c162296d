/*
 * Drives a number field through simulated frames and checks its value, focus, painted text and
 * accessibility nodes. NumberFixture holds the value, the config and the harness; a test changes
 * them, queues input, then calls frame(), which draws the field once and records its response, its
 * editor id and where it lies. Queued input has no effect until the next frame(), and the click
 * points are worked out from the last drawn rectangle, so a test draws once before it points at
 * anything. The tests go from stepping and typing through Escape and dragging to bad bounds and
 * the parse and format helpers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kit/tessel/components/number_field.hpp"
#include "kit/tessel/i18n/window_language.hpp"
#include "kit/tessel/theme/colors.hpp"
#include "kit/tessel/ui/harness.hpp"
#include "kit/tessel/ui/input_queries.hpp"
#include "tests/support/kit_shapes.hpp"

namespace tessel {
namespace {

using mln::test::painted_texts;

// One number field at (20, 20) in a region `room` wide.
struct NumberFixture {
  Harness h;
  double value = 5.0;
  NumberFieldConfig config{.decimals = 0u, .min = 0, .max = 24, .id_salt = 3, .step = 1, .width = 88,
                           .size = ControlSize::Small};
  // While this is unset, frame() leaves the context's language alone; the tests treat that case as
  // English.
  std::optional<Language> language;
  float room = 300.0f;
  // When false, the region is still made but the field is not drawn, so editor, last and field
  // keep what the last drawn pass left in them.
  bool shown = true;
  Response last;
  Rect field;
  Id editor;
  bool escape_seen_after = false;

  FrameOutput frame() {
    return h.run_panel([&](Region& panel) {
      if (language) set_ui_language(panel.ctx(), *language);
      ChildSpec spec;
      spec.max_rect = Rect::from_min_size({20, 20}, {room, 40});
      panel.child(spec, [&](Region& r) {
        if (!shown) return;
        // The id is derived from the region, so it has to be asked for inside the same region and
        // with the same salt, 3, as config.id_salt. Otherwise the focus and memory checks would
        // look at another id.
        editor = number_field_editor_id(r, 3);
        const float x = r.cursor().x;
        // The config is copied on each pass, so a test may change it between frames, while the
        // value pointer is set here to the fixture's own value.
        NumberFieldConfig c = config;
        c.value = &value;
        last = number_field(r, c);
        field = Rect{{x, 20}, {r.min_rect().max.x, 44}};
      });
      // Read after the child has run, so it tells whether the field took the key before later code
      // could see it.
      escape_seen_after = escape_pressed(panel.ctx());  // what a dialog would see afterwards
    });
  }
  // The click points lie 12 points in from either end and halfway down the 20 to 44 row. For a
  // field 88 wide from x = 20 they are x = 32 for minus, 64 for the number and 96 for plus.
  Vec2 dec() const { return {field.min.x + 12, 32}; }
  Vec2 inc() const { return {field.max.x - 12, 32}; }
  Vec2 number() const { return {field.center().x, 32}; }
  void settle(int n = 3) {
    for (int i = 0; i < n; ++i) frame();
  }
  // Needs a frame before the click, since field is an empty rectangle until the first draw. The
  // frames after the click give the editor time to appear and take the focus.
  void start_typing() {
    frame();
    h.click(number());
    settle();
    ASSERT_TRUE(h.ctx().has_focus(editor));
  }
  void type_and_enter(const std::string& text) {
    start_typing();
    h.type_text(text);
    frame();
    h.press_key(Key::Enter);
    settle();
  }
  // The pointer reaches into the output of the last frame, so use it before drawing another one.
  // It is null when no button has that label.
  const AccessNode* button(std::string_view label) const {
    for (const AccessNode& n : h.last().access_nodes) {
      if (n.role == AccessRole::Button && n.label == label) return &n;
    }
    return nullptr;
  }
};

TEST(NumberField, StepsStopAtTheBoundsAndButtonsDisableThere) {
  struct Case {
    double value;
    bool dec_enabled, inc_enabled;
  };
  for (const Case c : {Case{0, false, true}, Case{24, true, false}, Case{12, true, true}}) {
    NumberFixture f;
    f.value = c.value;
    f.frame();
    ASSERT_NE(f.button("Decrease value"), nullptr);
    EXPECT_EQ(f.button("Decrease value")->enabled, c.dec_enabled) << c.value;
    EXPECT_EQ(f.button("Increase value")->enabled, c.inc_enabled) << c.value;
  }
  NumberFixture f;
  f.value = 24;  // a fret at the top: plus is inert
  f.frame();
  f.h.click(f.inc());
  f.frame();
  EXPECT_EQ(f.value, 24);
  EXPECT_FALSE(f.last.changed);

  // A full step would give 24.5, which is cut to 24 and still counts as a change. The step down
  // then starts from the bound: 24 - 1 = 23, not back to 23.5.
  f.value = 23.5;
  f.config.decimals = 1u;
  f.frame();
  f.h.click(f.inc());
  f.frame();
  EXPECT_EQ(f.value, 24);  // lands on the bound
  EXPECT_TRUE(f.last.changed);
  f.h.click(f.dec());
  f.frame();
  EXPECT_EQ(f.value, 23);
}

// The icon's strokes use the colour; one of them is enough to find it.
bool paints_colour(const FrameOutput& out, Color32 colour) {
  for (const ClippedShape& s : out.shapes) {
    if (const auto* p = std::get_if<PathShape>(&s.shape); p && (p->fill == colour || p->stroke.color == colour)) {
      return true;
    }
    if (const auto* l = std::get_if<LineSegmentShape>(&s.shape); l && l->stroke.color == colour) return true;
  }
  return false;
}

TEST(NumberField, ADisabledStepIconIsMutedToAThird) {
  // At 0 the value sits on the minimum, so minus is disabled and its faded icon must be found. At
  // 12 both buttons work and the faded colour must not be painted at all.
  for (const double value : {0.0, 12.0}) {
    NumberFixture f;
    f.value = value;
    f.frame();
    const FrameOutput out = f.frame();
    const Color32 faded = scale_color(context_theme(f.h.ctx()).text_muted, 0.35f);
    EXPECT_EQ(paints_colour(out, faded), value == 0.0) << value;
  }
}

// With the minimum equal to the maximum both buttons would be disabled at rest. They are enabled
// here because an edit is open, whose text may differ from the stored value.
TEST(NumberField, TypingEnablesBothStepsAndShowsFullPrecision) {
  NumberFixture f;
  f.value = 0.125;
  f.config.min = 0.125;
  f.config.max = 0.125;  // at both bounds
  f.start_typing();
  f.frame();
  EXPECT_TRUE(f.button("Decrease value")->enabled);
  EXPECT_TRUE(f.button("Increase value")->enabled);
  EXPECT_EQ(f.h.memory().get_temp<std::string>(f.editor), "0.125");  // decimals 0, but every digit while typing
}

TEST(NumberField, TypedTextIsReadClampedAndTaken) {
  struct Case {
    std::optional<Language> language;
    const char* typed;
    double expected;
    double min;
  };
  // A typed value keeps its fraction although decimals is 0, so 2.5 stays 2.5. Spaces within the
  // digits are dropped, so "1 2" reads as 12, and U+2212 counts as a minus sign: -3 is read, then
  // raised to the minimum -1. Text that is no number leaves the starting 5.
  const Case cases[] = {
      {Language::De, "2,5", 2.5, 0},   {Language::De, "2.5", 2.5, 0},       {Language::Fr, "1 000", 1000, 0},
      {Language::Es, "1 2", 12, 0},    {Language::Ru, "\u22123", -1, -1},   {Language::Pt, "abc", 5, 0},
      {std::nullopt, "7", 7, 0},        {std::nullopt, "30", 24, 0},          {std::nullopt, "x1", 5, 0},
      {std::nullopt, "2,5", 5, 0},     // a comma is no decimal mark in English
  };
  for (const Case& c : cases) {
    NumberFixture f;
    f.language = c.language;
    f.config.min = c.min;
    // The wide limit lets 1000 through unclamped; only the "30" case gets the limit of 24 that it
    // is meant to hit.
    f.config.max = 2000;
    if (std::string_view(c.typed) == "30") f.config.max = 24;
    f.type_and_enter(c.typed);
    EXPECT_EQ(f.value, c.expected) << c.typed << " " << (c.language ? static_cast<int>(*c.language) : -1);
    // Enter ends typing even when the text could not be read.
    EXPECT_FALSE(f.h.ctx().has_focus(f.editor)) << c.typed;
  }
}

// A press elsewhere ends typing and keeps the text; text left by a field
// that was not drawn meanwhile is dropped when the field comes back.
TEST(NumberField, TypedTextIsTakenWhenFocusMovesButNotAfterTheFieldWasGone) {
  for (const bool hidden_meanwhile : {false, true}) {
    NumberFixture f;
    f.start_typing();
    f.h.type_text("7");
    f.frame();
    // The field goes undrawn for three frames, the press elsewhere lands while it is away, and
    // only then does it return. The typed 7 must not turn up late, so the value is still 5.
    if (hidden_meanwhile) {
      f.shown = false;
      f.settle();
      f.h.click({250, 150});
      f.settle();
      f.shown = true;
    } else {
      f.h.click({250, 150});
    }
    f.settle();
    EXPECT_EQ(f.value, hidden_meanwhile ? 5.0 : 7.0) << hidden_meanwhile;
    EXPECT_FALSE(f.h.ctx().has_focus(f.editor)) << hidden_meanwhile;
  }
}

TEST(NumberField, DecimalCommaLanguagesShowAComma) {
  for (const Language l : {Language::De, Language::Fr, Language::Es, Language::Pt, Language::Ru}) {
    NumberFixture f;
    f.language = l;
    f.value = 2.5;
    f.config.decimals = 1u;
    f.frame();
    const auto texts = painted_texts(f.frame());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "2,5"), texts.end()) << static_cast<int>(l);
  }
  NumberFixture en;
  en.value = 2.5;
  en.config.decimals = 1u;
  en.frame();
  const auto texts = painted_texts(en.frame());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "2.5"), texts.end());
}

TEST(NumberField, EscapeRestoresReleasesAndIsHiddenFromWhatFollows) {
  NumberFixture f;
  f.config.apply_while_typing = true;
  f.start_typing();
  f.h.type_text("9");
  f.frame();
  ASSERT_EQ(f.value, 9);  // applied while typing
  // Escape goes back to the value the pass began with, so setting 5 here replaces the 9 already
  // applied. The "1" typed in the same pass as Escape must not reach the value either.
  f.value = 5;            // the caller's value at the start of the next pass
  f.h.type_text("1");
  f.h.press_key(Key::Escape);
  f.frame();
  EXPECT_EQ(f.value, 5);
  // The field uses up the key, so a dialog around it would not close on the same press.
  EXPECT_FALSE(f.escape_seen_after);
  f.settle();
  EXPECT_FALSE(f.h.ctx().has_focus(f.editor));
  // The text being edited is kept in temporary memory under the editor's id and has to be gone, or
  // the next edit could start from it.
  EXPECT_FALSE(f.h.memory().get_temp<std::string>(f.editor).has_value());
}

TEST(NumberField, DraggingMovesAFifthOfAStepPerPointAndShiftIsFiner) {
  for (const bool shift : {false, true}) {
    NumberFixture f;
    f.config.decimals = std::nullopt;
    f.config.max = 100;
    f.value = 10;
    f.frame();
    const Vec2 p = f.number();
    f.h.move_pointer(p);
    f.frame();
    f.h.press_pointer(p);
    f.frame();
    // Shift is set after the press and before the first move, so the whole 30 points count as
    // fine: 30 * 0.02 = 0.6, against 30 * 0.2 = 6 without it.
    if (shift) f.h.set_modifiers({.shift = true});
    f.h.move_pointer(p + Vec2{20, 0});
    f.frame();
    f.h.move_pointer(p + Vec2{30, 0});
    f.frame();
    // The release is 30 points right of the centre, only 2 short of where inc() clicks. An exact
    // 16 also shows that ending a drag there does not add a step.
    f.h.release_pointer(p + Vec2{30, 0});
    f.frame();
    EXPECT_NEAR(f.value, shift ? 10.6 : 16.0, 1e-9) << shift;
    EXPECT_FALSE(f.h.ctx().has_focus(f.editor));  // a drag does not start typing
  }
}

TEST(NumberField, ANonPrimaryDragChangesNothing) {
  NumberFixture f;
  f.frame();
  const Vec2 p = f.number();
  f.h.move_pointer(p);
  f.frame();
  f.h.press_pointer(p, PointerButton::Secondary);
  f.frame();
  // With the primary button these 40 points would add 8 and give 13.
  f.h.move_pointer(p + Vec2{40, 0});
  f.frame();
  f.h.release_pointer(p + Vec2{40, 0}, PointerButton::Secondary);
  f.frame();
  EXPECT_EQ(f.value, 5);
}

TEST(NumberField, WidthIsAtLeast84) {
  // 20 is raised to 84, 88 is kept, and NaN means no wish of its own, so the field fills the 200
  // of its region.
  for (const float width : {20.0f, 88.0f, std::numeric_limits<float>::quiet_NaN()}) {
    NumberFixture f;
    f.config.width = width;
    f.room = 200;
    f.frame();
    EXPECT_FLOAT_EQ(f.field.width(), std::isnan(width) ? 200.0f : std::max(width, 84.0f)) << width;
  }
}

TEST(NumberField, InvalidBoundsDisableEverythingAndKeepTheValue) {
  // No value can satisfy a minimum of 10 with a maximum of 1, so 5 must be neither clamped nor
  // moved by a click or a drag.
  NumberFixture f;
  f.config.min = 10;
  f.config.max = 1;
  f.frame();
  EXPECT_FALSE(f.button("Decrease value")->enabled);
  EXPECT_FALSE(f.button("Increase value")->enabled);
  f.h.click(f.inc());
  f.frame();
  const Vec2 p = f.number();
  f.h.press_pointer(p);
  f.frame();
  f.h.move_pointer(p + Vec2{40, 0});
  f.frame();
  f.h.release_pointer(p + Vec2{40, 0});
  f.frame();
  EXPECT_EQ(f.value, 5);
  EXPECT_FALSE(f.h.ctx().has_focus(f.editor));
}

// The inspector's duration field: the stored value is never clamped, only
// what the user types.
TEST(NumberField, AValueBelowTheMinimumIsShownAsItIs) {
  NumberFixture f;
  f.config.min = 25;
  f.config.max = 12000;
  f.config.step = 20;
  f.config.width = 112;
  f.value = 1;
  f.frame();
  const auto texts = painted_texts(f.frame());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "1"), texts.end());
  EXPECT_EQ(f.value, 1);
  EXPECT_FALSE(f.last.changed);
  // Typing does clamp: 10 is below the minimum, so 25 is stored.
  f.type_and_enter("10");
  EXPECT_EQ(f.value, 25);
}

// Given text alone, the parser takes a comma as the decimal mark, though a field with no language
// set refuses one. A second comma or an empty string gives no value, which is different from zero.
TEST(NumberField, ParsingAndFormattingHelpers) {
  EXPECT_EQ(format_number_value(0.1), "0.1");
  EXPECT_EQ(format_number_value(3), "3");
  EXPECT_EQ(format_number_value(12.5), "12.5");
  EXPECT_EQ(number_field_parse("\u22122,5"), -2.5);
  EXPECT_EQ(number_field_parse(" 1 000 "), 1000);
  EXPECT_EQ(number_field_parse("2,5,1"), std::nullopt);
  EXPECT_EQ(number_field_parse(""), std::nullopt);
}

}  // namespace
}  // namespace tessel
