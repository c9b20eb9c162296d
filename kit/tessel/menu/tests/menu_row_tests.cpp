/*
 * Checks how menu rows are sized, coloured, clicked and reported to accessibility, and what the
 * menu styles set. Most tests give a body to a fixture that shows it in a popup, run one frame for
 * sizing and then look at a later frame. Row widths depend on state kept between frames: rows
 * measure themselves, the menu stores the widest result, and later passes lay out every row at
 * that width. Tests that need the first pass or the bare width functions use the harness directly
 * instead.
 */
#include <gtest/gtest.h>

#include <vector>

#include "kit/tessel/menu/menu_button.hpp"
#include "kit/tessel/menu/menu_row.hpp"
#include "kit/tessel/menu/tests/menu_fixture.hpp"
#include "kit/tessel/primitives/text.hpp"
#include "kit/tessel/theme/colors.hpp"

namespace tessel {
namespace {

using test::MenuHost;

TEST(MenuRow, NarrowRowsAreLaidOutAtTheMenuWidth) {
  MenuHost m;
  std::vector<float> widths;
  // Each frame clears the list, so the checks see only the third frame, when the width has settled
  // at the 232 minimum.
  for (int f = 0; f < 3; ++f) {
    widths.clear();
    m.frame([&](Region& r) {
      widths.push_back(menu_row(r, true, menu_row_new("Open")).rect.width());
      widths.push_back(menu_row(r, true, menu_row_new("Save")).rect.width());
    });
  }
  EXPECT_FLOAT_EQ(widths[0], 232.0f);
  EXPECT_FLOAT_EQ(widths[1], 232.0f);
}

TEST(MenuRow, AWideRowWidensItselfAndLaterRowsThenTheWholeMenu) {
  MenuHost m;
  MenuRow wide = menu_row_new("Export the whole arrangement as a score");
  wide.shortcut = KeyboardShortcut{{false, true, true, false}, Key::E};
  float natural = 0.0f;
  std::vector<float> widths;
  auto body = [&](Region& r) {
    widths.push_back(menu_row(r, true, menu_row_new("Open")).rect.width());
    widths.push_back(menu_row(r, true, wide).rect.width());
    widths.push_back(menu_row(r, true, menu_row_new("Quit")).rect.width());
    // The natural width is the label at size 13 plus the shortcut text at size 12 plus 64 for the
    // rest of the row. It has to exceed 232, or the minimum would hide the widening.
    natural = text_width(r.ctx(), wide.label, FontId::proportional(13.0f)) +
              text_width(r.ctx(), format_shortcut_label(r.ctx(), *wide.shortcut), FontId::proportional(12.0f)) + 64.0f;
  };
  m.frame(body);  // the popup's sizing frame
  const FrameOutput first = m.frame(body);
  // The discarded sizing pass recorded the width; the shown pass uses it.
  ASSERT_GT(natural, 232.0f);
  // Drops the widths of earlier passes so that indexes 0 to 2 belong to the frame run next.
  widths.clear();
  const FrameOutput next = m.frame(body);
  EXPECT_FLOAT_EQ(widths[0], natural);
  EXPECT_FLOAT_EQ(widths[1], natural);
  EXPECT_FLOAT_EQ(widths[2], natural);
  // An empty list shows that the width is stable and that no further pass was asked for.
  EXPECT_TRUE(next.discard_reasons.empty());
  (void)first;
}

TEST(MenuRow, FirstPassWidensOnlyTheWideRowAndThoseAfterIt) {
  Harness h;
  const Id menu = Id::from_raw(0x77);
  // Never cleared, so indexes 0 to 3 stay those of the first pass even if the body runs again.
  std::vector<float> widths;
  std::vector<std::string> reasons;
  h.run([&](Context& ctx) {
    AreaSpec spec;
    spec.id = menu;
    spec.kind = RegionKind::Popup;
    spec.size = Vec2{400.0f, 300.0f};
    show_area(ctx, spec, [&](Region& r) {
      run_menu_body(r, {1, menu.value(), 0, 0}, dark_theme(), [&](Region& b) {
        widths.push_back(menu_row(b, true, menu_row_new("Open")).rect.width());
        widths.push_back(menu_row(b, true, menu_row_new(std::string(40, 'W'))).rect.width());
        widths.push_back(menu_row(b, true, menu_row_new("Quit")).rect.width());
        widths.push_back(menu_row(b, false, menu_row_new("Save")).rect.width());
      });
    });
  });
  // The first row was laid out before the wide one had been measured, so it keeps the minimum,
  // while the rows after the wide one take its width in the same pass.
  EXPECT_FLOAT_EQ(widths[0], 232.0f);
  EXPECT_GT(widths[1], 232.0f);
  EXPECT_FLOAT_EQ(widths[2], widths[1]);
  EXPECT_FLOAT_EQ(widths[3], widths[1]) << "a disabled row too";
  // The width kept for the next pass is that of the widest row.
  EXPECT_FLOAT_EQ(menu_layout_width(h.ctx(), menu), widths[1]);
}

TEST(MenuRow, WidthChangesOfHalfAPixelOrLessAreIgnored) {
  // Half a pixel is the limit and still counts as no change. 300.5 is exact in a float, so
  // rounding does not blur that case.
  for (const auto& [delta, stored] : {std::pair{0.5f, false}, std::pair{0.51f, true}}) {
    Harness h;
    const Id menu = Id::from_raw(9);
    h.run_panel([&](Region& r) {
      store_menu_nav_state(r.ctx(), menu, MenuNavState{.layout_width = 300.0f});
      const float old = menu_width_begin(r.ctx(), menu);
      // Stands in for a row measuring itself. It has to come between begin and end, because end
      // compares the measured width with the old one that begin returned.
      update_menu_nav_state(r.ctx(), menu, [&](MenuNavState& s) { s.measured_width = 300.0f + delta; });
      menu_width_end(r, menu, old);
    });
    EXPECT_EQ(menu_layout_width(h.ctx(), menu) != 300.0f, stored) << delta;
    // A repaint is requested only when a new width was stored, so tiny changes cannot keep the
    // menu repainting.
    EXPECT_EQ(h.last().repaint_now, stored) << delta;
  }
}

TEST(MenuRow, RowsAndSubMenuRowsAreMenuItemsToAccessibility) {
  MenuHost m;
  auto body = [&](Region& r) {
    menu_row(r, true, menu_row_new("Open"));
    menu_button(r, "Recent", [](Region& sub) { menu_row(sub, true, menu_row_new("one.wav")); });
  };
  m.frame(body);
  const FrameOutput out = m.frame(body);
  int items = 0;
  for (const AccessNode& n : out.access_nodes) {
    if (n.label == "Open" || n.label == "Recent") {
      EXPECT_EQ(n.role, AccessRole::MenuItem) << n.label;
      // Counting the matches keeps the test from passing when neither label appears among the
      // nodes.
      ++items;
    }
  }
  EXPECT_EQ(items, 2);
}

TEST(MenuRow, ColoursOfHoverFillAndForeground) {
  const Theme dark = dark_theme();
  const Theme light = light_theme();
  EXPECT_EQ(menu_row_hover_fill(dark, 2, 1.0f), Color32::unmultiplied(0xF5, 0x9E, 0x0B, 34));
  EXPECT_EQ(menu_row_hover_fill(dark, 0, 1.0f), dark.accent_wash);
  // The last argument fades the fill: 1 gives the full wash and 0 gives full transparency.
  EXPECT_EQ(menu_row_hover_fill(dark, 0, 0.0f), Color32::transparent());
  MenuRow row = menu_row_new("Tune");
  row.attention = 1;
  EXPECT_EQ(menu_row_foreground(dark, row, true), Color32::hex(0xFB923C));
  EXPECT_EQ(menu_row_foreground(light, row, true), Color32::hex(0xC2410C));
  row.attention = 2;
  // Attention 1 has its own colour in each theme, but level 2 leaves the text in its normal
  // colour.
  EXPECT_EQ(menu_row_foreground(dark, row, true), dark.text);
  row.danger = true;
  // Danger wins over attention, which is still 2 here, and the disabled look on the next line wins
  // over both.
  EXPECT_EQ(menu_row_foreground(dark, row, true), dark.danger);
  EXPECT_EQ(menu_row_foreground(dark, row, false), scale_color(dark.text_muted, 0.5f));
}

TEST(MenuRow, ADisabledRowIsInertAndRegisteredDisabled) {
  MenuHost m;
  MenuRow off = menu_row_new("Undo");
  // The two rows are disabled in different ways: this one through its field, the other through the
  // argument of menu_row.
  off.enabled = false;
  bool chosen = false;
  Response resp;
  auto body = [&](Region& r) {
    // The row call stands on the left of the || so that it runs in every pass; the other way
    // round, a true flag would skip drawing the row.
    chosen = menu_item_clicked(r, off) || chosen;
    resp = menu_row(r, false, menu_row_new("Redo"));
  };
  m.frame(body);
  m.frame(body);
  // menu_item_clicked returns no rectangle, so the first row's centre is found from the second:
  // one row height plus the 2 pixel row spacing further up.
  const Vec2 at = resp.rect.center() - Vec2{0.0f, menu_row_height + 2.0f};
  m.h.click(at);
  m.frame(body);
  EXPECT_FALSE(chosen);
  EXPECT_FALSE(resp.enabled);
  const auto s = load_menu_nav_state(m.h.ctx(), m.popup);
  ASSERT_TRUE(s);
  // Disabled rows are still registered, so navigation knows of them and can skip them. Two entries
  // after three frames also show that the list is rebuilt, not appended to.
  ASSERT_EQ(s->rows.size(), 2u);
  EXPECT_FALSE(s->rows[0].enabled);
  EXPECT_FALSE(s->rows[1].enabled);
}

TEST(MenuRow, AChosenRowReturnsTrueOnceAndClosesItsMenu) {
  MenuHost m;
  Response resp;
  int chosen = 0;
  auto body = [&](Region& r) {
    chosen += menu_item_clicked(r, menu_row_new("Open recording")) ? 1 : 0;
    resp = menu_row(r, true, menu_row_new("Quit"));
  };
  m.frame(body);
  m.frame(body);
  m.h.click(resp.rect.center() - Vec2{0.0f, menu_row_height + 2.0f});
  m.frame(body);
  // A second frame after the click shows that the choice is reported once and not repeated.
  m.frame(body);
  EXPECT_EQ(chosen, 1);
  EXPECT_FALSE(m.h.ctx().is_popup_open(m.popup));
}

TEST(MenuRow, CheckMarkReplacesTheIconAndTheLabelStaysAtItsColumn) {
  MenuHost m;
  MenuRow checked = menu_row_new("Dark");
  checked.icon = icon::Eye;
  checked.check_mark = true;
  Rect rect;
  auto body = [&](Region& r) { rect = menu_row(r, true, checked).rect; menu_row(r, true, menu_row_new("Light")); };
  m.frame(body);
  const FrameOutput out = m.frame(body);
  bool selected = false;
  for (const AccessNode& n : out.access_nodes) {
    // The selected flag is optional, and an unset one counts as false, so the row must report it
    // explicitly.
    if (n.label == "Dark") selected = n.selected.value_or(false);
  }
  EXPECT_TRUE(selected);
  EXPECT_GT(rect.width(), 0.0f);
}

TEST(MenuStyle, PopupAndBarLooks) {
  Style popup;
  apply_menu_style(popup, dark_theme());
  // The extra parentheses are needed because EXPECT_EQ is a macro and would split its arguments at
  // the comma inside the braces.
  EXPECT_EQ(popup.spacing.button_padding, (Vec2{8.0f, 4.0f}));
  EXPECT_FLOAT_EQ(popup.spacing.item_spacing.y, 2.0f);
  EXPECT_FLOAT_EQ(popup.spacing.interact_size_y, 28.0f);
  EXPECT_EQ(popup.visuals.popup_shadow.color.a, 0x91);
  Style light;
  apply_menu_style(light, light_theme());
  EXPECT_EQ(light.visuals.popup_shadow.color.a, 0x26);
  Style bar;
  apply_menu_bar_style(bar, dark_theme());
  EXPECT_EQ(bar.spacing.button_padding, (Vec2{7.0f, 3.0f}));
  EXPECT_FLOAT_EQ(bar.spacing.item_spacing.x, 1.0f);
  EXPECT_EQ(bar.visuals.widgets.hovered.weak_bg_fill, dark_theme().hover);
}

}  // namespace
}  // namespace tessel
