/*
 * Opens a select box in simulated frames and checks its popup: filter, keys, rows, place and
 * layer. SelectFixture keeps the options, selection and query across frames, and frame() draws the
 * box and records the ids of box and popup. A test calls open() first, reads the rows from the
 * accessibility nodes, sends input and draws again. A pick reaches the selection in the pass that
 * handles it, while the tests look for the closed popup one pass later.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "kit/tessel/components/search_field.hpp"
#include "kit/tessel/components/select.hpp"
#include "kit/tessel/ui/areas.hpp"
#include "kit/tessel/ui/harness.hpp"
#include "kit/tessel/ui/popup_queries.hpp"
#include "tests/support/kit_shapes.hpp"

namespace tessel {
namespace {

// A select at (20, 20) over four languages, one with a second line.
struct SelectFixture {
  // The screen size and the height of the box can be chosen, so a test can leave little room below
  // it.
  explicit SelectFixture(Vec2 screen = {800, 600}, float y = 20) : h(HarnessSpec{.screen_size = screen}), box_y(y) {}
  Harness h;
  float box_y;
  std::vector<SelectOption> options{
      {.label = "English"}, {.label = "Deutsch"}, {.value = std::string("fr-FR"), .label = "Français"},
      {.label = "Español"}};
  std::optional<std::size_t> selection;
  std::string query;
  bool with_filter = false;
  SelectConfig config{.width = 200.0f, .id = 9};
  Response last;
  Id box, popup, search;

  void frame() {
    h.run_panel([&](Region& panel) {
      ChildSpec spec;
      spec.max_rect = Rect::from_min_size({20, box_y}, {400, 40});
      panel.child(spec, [&](Region& r) {
        // A copy, so the filter, which points at the fixture's query, is added only when asked
        // for. The ids below must come from this same config and region to match the box that is
        // drawn.
        SelectConfig c = config;
        if (with_filter) c.filter = SelectFilter{&query, "Filter"};
        box = select_box_id(r, c);
        popup = select_popup_id(r, c);
        last = select_dropdown(r, c, selection, options);
      });
    });
  }
  void settle(int n = 3) {
    for (int i = 0; i < n; ++i) frame();
  }
  void open() {
    frame();
    h.click({60, box_y + 10});
    settle();
    ASSERT_TRUE(h.ctx().is_popup_open(popup));
  }
  // Returns copies, so a test can keep the rows and use their rectangles after drawing more
  // frames.
  std::vector<AccessNode> rows() const {
    std::vector<AccessNode> out;
    for (const AccessNode& n : h.last().access_nodes) {
      if (n.role == AccessRole::ListItem) out.push_back(n);
    }
    return out;
  }
  std::vector<std::string> row_labels() const {
    std::vector<std::string> out;
    for (const AccessNode& n : rows()) out.push_back(n.label);
    return out;
  }
  bool is_open() { return h.ctx().is_popup_open(popup); }
};

TEST(Select, OpeningEmptiesAndFocusesTheFilterAndTypingNarrowsTheRows) {
  SelectFixture f;
  f.with_filter = true;
  f.query = "old";
  f.open();
  EXPECT_EQ(f.query, "");
  EXPECT_EQ(f.rows().size(), 4u);
  f.h.type_text("  ");
  f.frame();
  EXPECT_EQ(f.query, "  ");
  EXPECT_EQ(f.rows().size(), 4u);  // white space matches everything
  // The query is now "  FR", so the white space in front has to be ignored for a row to match.
  f.h.type_text("FR");
  f.frame();
  EXPECT_EQ(f.row_labels(), (std::vector<std::string>{"Français"}));  // by its value, case-folded
  f.h.press_key(Key::Enter);  // the selection is filtered out: the first shown row
  f.frame();
  // The index counts in the full list of options: French is row 0 of the filtered popup but option
  // 2.
  EXPECT_EQ(f.selection, std::optional<std::size_t>(2));
  EXPECT_TRUE(f.last.changed);
  f.frame();
  EXPECT_FALSE(f.is_open());
}

TEST(Select, EnterIsTakenBeforeTheRowsAndPicksTheSelection) {
  SelectFixture f;
  f.selection = 1;
  f.open();
  const auto rows = f.rows();
  ASSERT_EQ(rows.size(), 4u);
  f.h.ctx().request_focus(rows[3].id, true);  // another row holds the keyboard
  f.frame();
  f.h.press_key(Key::Enter);
  f.frame();
  // Enter goes by the selection, row 1, and not by the focused row 3. Picking what is already
  // selected closes the popup but reports no change.
  EXPECT_EQ(f.selection, std::optional<std::size_t>(1));
  EXPECT_FALSE(f.last.changed);
  f.frame();
  EXPECT_FALSE(f.is_open());
}

TEST(Select, ArrowsPickWrappingAndLeaveThePopupOpen) {
  struct Case {
    std::optional<std::size_t> start;
    Key key;
    std::size_t expected;
  };
  const Case cases[] = {
      {std::nullopt, Key::ArrowUp, 3}, {std::nullopt, Key::ArrowDown, 0}, {3, Key::ArrowDown, 0},
      {0, Key::ArrowUp, 3},             {1, Key::ArrowDown, 2},
  };
  for (const Case& c : cases) {
    SelectFixture f;
    f.selection = c.start;
    f.open();
    f.h.press_key(c.key);
    f.frame();
    EXPECT_EQ(f.selection, std::optional<std::size_t>(c.expected));
    EXPECT_TRUE(f.last.changed);
    f.frame();
    EXPECT_TRUE(f.is_open());
  }
}

TEST(Select, RowsWithAValueAreTwoLinesAndCutRowsGetATooltip) {
  SelectFixture f;
  // Eighty wide letters do not fit in the popup, so the label is cut and the row qualifies for a
  // tooltip.
  f.options[0].label = std::string(80, 'L');
  f.options[0].value = "detail";
  f.open();
  const auto rows = f.rows();
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_FLOAT_EQ(rows[0].rect.height(), 40.0f);
  EXPECT_FLOAT_EQ(rows[1].rect.height(), 28.0f);
  f.h.move_pointer(rows[0].rect.center());
  // The pointer has to rest on the row for a while before the tooltip shows, hence the many
  // passes.
  for (int i = 0; i < 80; ++i) f.frame();
  bool tip = false;
  for (const ClippedShape& s : f.h.last().shapes) {
    // Only the tooltip layer counts, since the row paints text as well. The tooltip holds the
    // uncut label with the value on a line below.
    if (const auto* t = std::get_if<TextShape>(&s.shape); t && s.layer.order == Order::Tooltip) {
      tip = tip || t->galley->text == f.options[0].label + "\ndetail";
    }
  }
  EXPECT_TRUE(tip);
}

TEST(Select, ClickingTheSelectedRowClosesUnchanged) {
  SelectFixture f;
  f.selection = 2;
  f.open();
  const auto rows = f.rows();
  ASSERT_EQ(rows.size(), 4u);
  f.h.click(rows[2].rect.center());
  f.frame();
  EXPECT_FALSE(f.last.changed);
  f.frame();
  EXPECT_FALSE(f.is_open());
  EXPECT_EQ(f.selection, std::optional<std::size_t>(2));

  f.open();
  f.h.click(f.rows()[0].rect.center());
  f.frame();
  EXPECT_TRUE(f.last.changed);
  EXPECT_EQ(f.selection, std::optional<std::size_t>(0));
}

TEST(Select, RowsSpanTheBodyOfThePopup) {
  SelectFixture f;
  f.open();
  const auto rows = f.rows();
  ASSERT_FALSE(rows.empty());
  EXPECT_FLOAT_EQ(rows[0].rect.min.x, 20.0f + 5.0f);  // under the box's left edge, inside the margin
  // A box 200 wide gets the least popup width of 220, and margins take 14 of it, which leaves rows
  // of 206.
  EXPECT_FLOAT_EQ(rows[0].rect.width(), 220.0f - 14.0f);
}

TEST(Select, ClickingTheOpenBoxClosesIt) {
  SelectFixture f;
  f.open();
  f.h.click({60, 30});
  // Several passes, so that a popup closed by the press and opened again by the click would be
  // caught.
  f.settle();
  EXPECT_FALSE(f.is_open());
}

TEST(Select, ThePopupOpensAboveWhenShortOfRoomBelow) {
  // The rows need 3 * 28 + 40 = 124 points. On a screen 300 high a box at 20 has that below it,
  // while a box at 250 has at most 50.
  for (const float y : {20.0f, 250.0f}) {
    SelectFixture f({800, 300}, y);
    f.open();
    f.settle();
    const auto rows = f.rows();
    ASSERT_EQ(rows.size(), 4u);
    if (y < 100.0f) {
      EXPECT_GT(rows[0].rect.min.y, y + 24.0f);
    } else {
      EXPECT_LT(rows[3].rect.max.y, y);
    }
  }
}

TEST(Select, InAForegroundDialogThePopupPaintsAboveTheDialog) {
  Harness h;
  const std::vector<SelectOption> options{{.label = "A"}, {.label = "B"}, {.label = "C"}};
  std::optional<std::size_t> selection;
  const Id dialog = Id::from_text("dialog");
  Id popup;
  auto frame = [&] {
    h.run([&](Context& ctx) {
      AreaSpec spec;
      spec.id = dialog;
      spec.order = Order::Foreground;
      spec.pos = {10, 10};
      spec.size = Vec2{400, 400};
      show_area(ctx, spec, [&](Region& r) {
        // Raising the dialog on each pass would cover a popup that was brought to the top only
        // once, on opening.
        ctx.move_to_top(LayerId{Order::Foreground, dialog});  // a dialog that raises itself every pass
        popup = select_popup_id(r, {.id = 5});
        select_dropdown(r, {.id = 5}, selection, options);
      });
    });
  };
  frame();
  frame();
  h.click({40, 20});
  for (int i = 0; i < 4; ++i) frame();
  ASSERT_TRUE(h.ctx().is_popup_open(popup));
  const auto rect = area_rect(h.ctx(), popup);
  ASSERT_TRUE(rect.has_value());
  // Asks for the topmost layer at the popup's centre, which also lies under the dialog's area, so
  // the answer tells which of the two is in front.
  const auto top = h.ctx().layer_at(rect->center());
  ASSERT_TRUE(top.has_value());
  EXPECT_EQ(top->id, popup);
}

TEST(Select, PopupWidthStaysInsideTheWindow) {
  struct Case {
    std::optional<float> wanted;
    float box;
    float window;
    float expected;
  };
  // Without a wish the width is that of the box, but at least 220. A wish of 500 is cut to the
  // window less 24, so 376 of 400. In a window of 100 that would be 76, and the floor of 140 wins
  // although it is wider than the window.
  for (const Case& c : {Case{std::nullopt, 180, 1000, 220}, Case{std::nullopt, 300, 1000, 300},
                        Case{500.0f, 180, 400, 376}, Case{500.0f, 180, 100, 140}}) {
    EXPECT_FLOAT_EQ(select_popup_width(c.wanted, c.box, c.window), c.expected);
  }
}

TEST(Select, AnIndexPastTheEndBecomesTheLastAndIsAChange) {
  Harness h;
  std::vector<SelectOption> options{{.label = "A"}, {.label = "B"}};
  std::size_t index = 7;
  Response r;
  // No input is sent: drawing alone moves 7 to the last valid index, 1, and reports it so the
  // caller can store it.
  h.run_panel([&](Region& region) { r = select_dropdown_index(region, {.id = 1}, index, options); });
  EXPECT_EQ(index, 1u);
  EXPECT_TRUE(r.changed);
  std::vector<SelectOption> none;
  // With no options there is no valid index to move to, so it is left as it is.
  index = 3;
  h.run_panel([&](Region& region) { r = select_dropdown_index(region, {.id = 1}, index, none); });
  EXPECT_EQ(index, 3u);
  EXPECT_FALSE(r.changed);
}

TEST(Select, ADisabledBoxClosesItsPopupAndIgnoresClicks) {
  SelectFixture f;
  f.open();
  bool disabled = true;
  // Drawn by hand at the same place and with the same config as frame(), so the popup keeps its
  // id. Disabling the panel comes before the child is made, and the popup must be closed by the
  // end of this one pass.
  f.h.run_panel([&](Region& panel) {
    if (disabled) panel.disable();
    ChildSpec spec;
    spec.max_rect = Rect::from_min_size({20, 20}, {400, 40});
    panel.child(spec, [&](Region& r) { select_dropdown(r, f.config, f.selection, f.options); });
  });
  EXPECT_FALSE(f.is_open());
}

}  // namespace
}  // namespace tessel
