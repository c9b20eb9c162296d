/*
 * Checks the search field's text, focus, keys and layout. SearchFixture owns the query and draws
 * the field once per frame(), noting the result and the ids of the editor and the clear button;
 * focus() brings it to the state most key tests start from. Keys and text are queued and handled
 * together in the next frame, which several tests use to put two events into one pass. The last
 * test calls the width helper alone, in regions of different sizes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kit/tessel/components/search_field.hpp"
#include "kit/tessel/ui/harness.hpp"
#include "kit/tessel/ui/memory_values.hpp"
#include "tests/support/kit_shapes.hpp"

namespace tessel {
namespace {

using mln::test::painted_texts;

// One search field in a panel, its editor focused and active.
struct SearchFixture {
  Harness h;
  std::string text;
  SearchFieldResult last;
  Id editor;
  bool disabled = false;
  float width = 280.0f;
  std::optional<std::string> key_hint;
  float room = 400.0f;  // the width the field may take
  float left = 0.0f;    // where the field starts
  Id clear;

  void frame() {
    h.run_panel([&](Region& panel) {
      ChildSpec spec;
      spec.max_rect = Rect::from_min_size(panel.cursor(), {room, 40});
      panel.child(spec, [&](Region& r) {
        if (disabled) r.disable();
        editor = search_field_editor_id(r, 7);
        // Builds the clear button's id by the same path as the field does: region, salt, then
        // "clear". It has to change along with the salt below, or node(clear) finds nothing.
        clear = r.id().with(std::uint64_t{7}).with("clear");
        left = r.cursor().x;
        last = search_field(r, {.width = width, .id_salt = 7, .text = &text, .placeholder = "Filter",
                                .clear_label = "Clear", .key_hint = key_hint});
      });
    });
  }
  // The first frame is needed to learn the editor's id; the request is then given four passes to
  // settle.
  void focus() {
    frame();
    h.ctx().request_focus(editor, true);
    for (int i = 0; i < 4; ++i) frame();
    ASSERT_TRUE(h.ctx().has_focus(editor));
  }
  const AccessNode* node(Id id) const {
    for (const AccessNode& n : h.last().access_nodes) {
      if (n.id == id) return &n;
    }
    return nullptr;
  }
};

TEST(SearchField, EscapeEmptiesKeepingFocusThenASecondEscapeLeaves) {
  SearchFixture f;
  f.focus();
  f.h.type_text("bass");
  f.frame();
  ASSERT_EQ(f.text, "bass");
  f.h.press_key(Key::Escape);
  f.frame();
  EXPECT_EQ(f.text, "");
  EXPECT_TRUE(f.last.cleared);
  // Emptying by Escape also counts as a change, so a caller that watches only the response still
  // refilters.
  EXPECT_TRUE(f.last.response.changed);
  f.frame();
  EXPECT_TRUE(f.h.ctx().has_focus(f.editor));
  f.h.press_key(Key::Escape);
  f.frame();
  f.frame();
  EXPECT_FALSE(f.h.ctx().has_focus(f.editor));
  EXPECT_FALSE(f.last.cleared);
}

TEST(SearchField, CtrlASelectsTheWholeQuery) {
  SearchFixture f;
  f.focus();
  f.h.type_text("bass");
  f.frame();
  // A quick chord: Ctrl is let go within the same frame.
  f.h.press_key(Key::A, {.ctrl = true});
  f.frame();
  f.h.type_text("x");
  f.frame();
  // Without the selection the text would be "bassx".
  EXPECT_EQ(f.text, "x");
}

TEST(SearchField, APreeditKeepsEscapeForTheInputMethodUntilItCommits) {
  SearchFixture f;
  f.focus();
  f.h.type_text("ab");
  f.frame();
  // The composing text and Escape come in the same pass, so the flag must be raised before Escape
  // is looked at. The query stays "ab", without the uncommitted "ka".
  f.h.push_event(ImeEvent{ImeKind::Preedit, "ka"});
  f.h.press_key(Key::Escape);
  f.frame();
  EXPECT_EQ(f.text, "ab");
  EXPECT_FALSE(f.last.cleared);
  EXPECT_EQ(temp_bool(f.h.ctx(), f.editor.with("ime-composition")), true);
  f.h.press_key(Key::Escape);  // still composing: the flag carries over
  f.frame();
  EXPECT_EQ(f.text, "ab");
  EXPECT_TRUE(f.h.ctx().has_focus(f.editor));
  f.h.push_event(ImeEvent{ImeKind::Commit, "か"});
  f.frame();
  // The commit lowers the flag; left up, it would keep Escape from clearing the query from then
  // on.
  EXPECT_EQ(temp_bool(f.h.ctx(), f.editor.with("ime-composition")), false);
}

TEST(SearchField, APressOrTabInTheSamePassBlocksEscape) {
  for (const bool tab : {false, true}) {
    SearchFixture f;
    f.focus();
    f.h.type_text("ab");
    f.frame();
    // Tab or a press outside may take the focus away in this very pass, so the Escape that comes
    // with it must not empty the query.
    if (tab) {
      f.h.key_down(Key::Tab);
    } else {
      f.h.press_pointer({700, 500});
    }
    f.h.press_key(Key::Escape);
    f.frame();
    EXPECT_FALSE(f.last.cleared) << tab;
  }
}

TEST(SearchField, NarrowFieldsDropTheMagnifierAndClearButton) {
  struct Case {
    float room;
    float editor_left;  // from the field's left edge
    bool clear;
  };
  // The pairs sit on either side of each limit: the magnifier needs 64, and without it the editor
  // moves from 28 to 4; the clear button needs 52. In a room of 20 the editor is still at least 24
  // wide and so reaches past the region.
  for (const Case c : {Case{64, 28, true}, Case{63, 4, true}, Case{52, 4, true}, Case{51, 4, false},
                       Case{20, 0, false}}) {
    SearchFixture f;
    f.room = c.room;
    f.text = "x";
    f.frame();
    const AccessNode* ed = f.node(f.editor);
    ASSERT_NE(ed, nullptr);
    EXPECT_GE(ed->rect.width(), 24.0f) << c.room;
    EXPECT_FLOAT_EQ(ed->rect.left() - f.left, c.editor_left) << c.room;
    EXPECT_EQ(f.node(f.clear) != nullptr, c.clear) << c.room;
  }
}

TEST(SearchField, TheKeyHintNeedsRoomAnEmptyQueryAndNoFocus) {
  // 96 is the least width that shows the hint, so 95 must drop it.
  for (const float room : {96.0f, 95.0f}) {
    SearchFixture f;
    f.room = room;
    f.key_hint = "Ctrl+F";
    f.frame();
    const auto texts = painted_texts(f.h.last());
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Ctrl+F"), room >= 96.0f ? 1 : 0) << room;
  }
  SearchFixture f;
  f.key_hint = "Ctrl+F";
  // There is ample room and the query is empty here, so the focus alone hides the hint.
  f.focus();
  const auto texts = painted_texts(f.h.last());
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "Ctrl+F"), 0);
}

TEST(SearchField, TheClearButtonIsIgnoredWhenDisabledAndUndoBringsTheTextBack) {
  SearchFixture f;
  f.text = "walking";
  f.disabled = true;
  f.frame();
  // The point is 14 in from the right end of a field 280 wide, where the clear button sits. The
  // same click is repeated below with the field enabled.
  f.h.click({f.left + 280.0f - 14.0f, f.last.response.rect.center().y});
  f.frame();
  EXPECT_EQ(f.text, "walking");

  f.disabled = false;
  f.frame();
  f.h.click({f.left + 280.0f - 14.0f, f.last.response.rect.center().y});
  f.frame();
  EXPECT_TRUE(f.last.cleared);
  EXPECT_EQ(f.text, "");
  f.frame();
  f.frame();
  // Clearing by mouse leaves the editor focused, which the undo below relies on to receive its
  // keys.
  EXPECT_TRUE(f.h.ctx().has_focus(f.editor));
  f.h.set_modifiers({.ctrl = true});
  f.h.press_key(Key::Z, {.ctrl = true});
  f.frame();
  f.h.set_modifiers({});
  f.frame();
  EXPECT_EQ(f.text, "walking");
}

TEST(SearchField, TextFieldWidthWithinAndWithoutBounds) {
  Harness h;
  h.run_panel([&](Region& panel) {
    ChildSpec spec;
    spec.max_rect = Rect::from_min_size(panel.cursor(), {200, 40});
    panel.child(spec, [&](Region& r) {
      // The arguments are the wanted width and the least width. 280 is cut to the room of 200, 50
      // is raised to 72, and NaN takes the whole room.
      EXPECT_FLOAT_EQ(text_field_width(r, 280, 72), 200);
      EXPECT_FLOAT_EQ(text_field_width(r, 50, 72), 72);
      EXPECT_FLOAT_EQ(text_field_width(r, NAN, 72), 200);
    });
    spec.max_rect = Rect::from_min_size(panel.cursor(), {10, 40});
    // When the room is smaller than the least width, the room wins, but never below 24.
    panel.child(spec, [&](Region& r) { EXPECT_FLOAT_EQ(text_field_width(r, 280, 72), 24); });
    spec.max_rect = Rect::from_min_size(panel.cursor(), {INFINITY, 40});
    panel.child(spec, [&](Region& r) {
      // An endless room cannot be filled, so NaN falls back to 240, or to the least width where
      // that is larger.
      EXPECT_FLOAT_EQ(text_field_width(r, NAN, 72), 240);
      EXPECT_FLOAT_EQ(text_field_width(r, NAN, 300), 300);
      EXPECT_FLOAT_EQ(text_field_width(r, 50, 72), 72);
    });
  });
}

}  // namespace
}  // namespace tessel
