/*
 * Runs the text helpers inside headless panels and checks what they record: shapes, accessibility
 * nodes and returned sizes. Expected sizes are mostly built from the measured galley or text_width
 * rather than fixed numbers, so they hold whatever the font's metrics are. Tests that compare
 * theme colours apply the appearance first, inside the panel, because the helpers read the theme
 * from the region.
 */
#include <gtest/gtest.h>

#include "core/base/utf8_text.hpp"
#include "kit/tessel/primitives/text.hpp"
#include "kit/tessel/theme/colors.hpp"
#include "kit/tessel/ui/harness.hpp"
#include "tests/support/kit_shapes.hpp"

namespace tessel {
namespace {

using mln::test::shapes_of;

// Must select the same theme as dark_theme(), which the expected colours are taken from.
constexpr ThemeSetting dark_setting = ThemeSetting::make(true, false, 2, 0);

TEST(StyledText, AnErrorTagIsDangerTextOnAFaintDangerPill) {
  Harness h;
  Response resp;
  const auto out = h.run_panel([&](Region& r) {
    apply_appearance(dark_setting, r);
    resp = styled_text(r, {"Failed", NoticeTone::Error});
  });
  const Theme t = dark_theme();
  const auto rects = shapes_of<RectShape>(out);
  const auto texts = shapes_of<TextShape>(out);
  ASSERT_EQ(rects.size(), 1u);
  ASSERT_EQ(texts.size(), 1u);
  const auto& g = *texts[0].shape.galley;
  EXPECT_EQ(g.font.size, 11.0f);
  EXPECT_EQ(texts[0].shape.color, t.danger);
  EXPECT_EQ(rects[0].shape.fill, Color32::unmultiplied(t.danger.r, t.danger.g, t.danger.b, 20));
  EXPECT_EQ(rects[0].shape.radius, CornerRadius::same(6));
  const Rect tag = rects[0].shape.rect;
  // The padding of 14 by 6 is split evenly, which is why the text starts 7 in and 3 down.
  EXPECT_FLOAT_EQ(tag.width(), g.size.x + 14.0f);
  EXPECT_FLOAT_EQ(tag.height(), g.size.y + 6.0f);
  EXPECT_FLOAT_EQ(texts[0].shape.pos.x - tag.left(), 7.0f);
  EXPECT_FLOAT_EQ(texts[0].shape.pos.y - tag.top(), 3.0f);
  EXPECT_EQ(resp.rect, tag);
  ASSERT_FALSE(out.access_nodes.empty());
  EXPECT_EQ(out.access_nodes.back().label, "Failed");
}

TEST(StyledText, AnEmptyTagIsFourteenWideWithNoText) {
  Harness h;
  const auto out = h.run_panel([&](Region& r) { styled_text(r, {"", NoticeTone::Neutral}); });
  ASSERT_EQ(shapes_of<RectShape>(out).size(), 1u);
  // No text width, so only the padding of 7 on each side is left; the pill itself is still drawn.
  EXPECT_FLOAT_EQ(shapes_of<RectShape>(out)[0].shape.rect.width(), 14.0f);
  EXPECT_TRUE(shapes_of<TextShape>(out).empty());
}

TEST(Ellipsis, HalfAPointOfSlackThenCutAtCharacters) {
  Harness h;
  h.run_panel([&](Region& r) {
    Context& ctx = r.ctx();
    const FontId font = FontId::proportional(13);
    const std::string text = "Separating bass stems";
    const float w = text_width(ctx, text, font);
    // Exactly on the limit: the width may exceed the maximum by half a point, and w - 0.5 + 0.5 is
    // w. At w - 0.6 the limit falls 0.1 short and the text is cut.
    auto kept = layout_text_ellipsized(ctx, text, font, w - 0.5f);
    EXPECT_FALSE(kept.shortened);
    EXPECT_EQ(kept.galley->text, text);
    auto cut = layout_text_ellipsized(ctx, text, font, w - 0.6f);
    EXPECT_TRUE(cut.shortened);
    EXPECT_TRUE(cut.galley->text.ends_with("\u2026"));
    EXPECT_LE(cut.galley->size.x, w - 0.6f + 0.5f);
    // Not even the ellipsis fits here, yet it is returned rather than an empty galley.
    auto alone = layout_text_ellipsized(ctx, text, font, text_width(ctx, "\u2026", font) - 1.0f);
    EXPECT_TRUE(alone.shortened);
    EXPECT_EQ(alone.galley->text, "\u2026");
    auto empty = layout_text_ellipsized(ctx, "", font, 10.0f);
    EXPECT_FALSE(empty.shortened);
    EXPECT_EQ(empty.galley->text, "");
  });
}

TEST(Ellipsis, NeverCutsInsideAMultiByteCharacter) {
  Harness h;
  h.run_panel([&](Region& r) {
    Context& ctx = r.ctx();
    const FontId font = FontId::proportional(13);
    // Cyrillic letters take two bytes in UTF-8 and the Chinese characters three, so a cut at an
    // arbitrary byte would often split one.
    for (std::string text : {"Разделение басовой партии", "低音分离正在进行中请稍候"}) {
      const float w = text_width(ctx, text, font);
      for (float frac : {0.2f, 0.5f, 0.8f}) {
        auto cut = layout_text_ellipsized(ctx, text, font, w * frac);
        ASSERT_TRUE(cut.shortened) << text;
        const std::string& s = cut.galley->text;
        EXPECT_TRUE(mln::is_valid_utf8(s)) << s;
        // Drops the ellipsis by its byte length; what is left must be an unchanged start of the
        // original.
        const std::string head = s.substr(0, s.size() - std::string("\u2026").size());
        EXPECT_TRUE(text.starts_with(head)) << s;
      }
    }
  });
}

TEST(ShortcutLabel, ArrowsAndPunctuationShowTheirSymbol) {
  Harness h;
  const Modifiers ctrl{.ctrl = true};
  const Modifiers ctrl_shift{.ctrl = true, .shift = true};
  const std::pair<KeyboardShortcut, std::string_view> cases[] = {
      {{ctrl, Key::ArrowDown}, "Ctrl+↓"},
      {{ctrl, Key::O}, "Ctrl+O"},
      {{ctrl_shift, Key::Comma}, "Ctrl+Shift+,"},
      {{Modifiers{.alt = true}, Key::F5}, "Alt+F5"},
      {{{}, Key::OpenBracket}, "["},
  };
  for (const auto& [shortcut, text] : cases) EXPECT_EQ(format_shortcut_label(h.ctx(), shortcut), text);
}

TEST(IconLabel, ANarrowRowKeepsAFortyPointColumnAndTwentyFourHeight) {
  Harness h;
  h.run_panel([&](Region& r) {
    apply_appearance(dark_setting, r);
    const Theme t = current_theme(r);
    // One line of 13-point text is lower than the icon row's minimum, so the height is exactly 24.
    EXPECT_FLOAT_EQ(layout_icon_text(r, t, icon::Info, "Tip", "", 200), 24.0f);
    // A title wider than 24 but narrower than 40 stays on one line at width 50.
    const std::string title = "Hi yo";
    const float w = text_width(r.ctx(), title, FontId::proportional(13));
    ASSERT_GT(w, 24.0f);
    ASSERT_LT(w, 40.0f);
    // 50 - 26 leaves 24 for the text, which the title exceeds, but the column is held at 40. If
    // the title wrapped, its second line would push the height past 24.
    EXPECT_FLOAT_EQ(layout_icon_text(r, t, icon::Info, title, "", 50), 24.0f);
    // Without an icon there is no 24-point floor to hide the difference, so the second line and
    // its 2-point gap show up in full.
    const float two = layout_icon_text(r, t, ICON_NONE, title, "second", 200);
    EXPECT_GT(two, layout_icon_text(r, t, ICON_NONE, title, "", 200) + 2.0f);
  });
  const auto out = h.run_panel([&](Region& r) {
    apply_appearance(dark_setting, r);
    icon_label(r, current_theme(r), icon::Info, "Tip", "", 50);
  });
  const auto texts = shapes_of<TextShape>(out);
  ASSERT_EQ(texts.size(), 1u);
  // The 16-point icon cell plus the 10-point gap.
  EXPECT_FLOAT_EQ(texts[0].shape.pos.x - out.shapes.front().clip.left(), 26.0f);
}

TEST(Rules, TheFaintRuleIsTheBorderFadedInLinearLight) {
  Harness h;
  const auto out = h.run_panel([&](Region& r) {
    apply_appearance(dark_setting, r);
    faint_rule(r);
    solid_rule(r, current_theme(r));
    vertical_separator(r);
  });
  const auto lines = shapes_of<LineSegmentShape>(out);
  // The faint rule and the vertical separator are lines, in the order drawn; the solid rule is a
  // filled rectangle, counted at the end.
  ASSERT_EQ(lines.size(), 2u);
  const Color32 c = lines[0].shape.stroke.color;
  EXPECT_NEAR(c.r, 32, 1);
  EXPECT_NEAR(c.g, 35, 1);
  EXPECT_NEAR(c.b, 46, 1);
  // 255 * 0.55 = 140.25.
  EXPECT_NEAR(c.a, 140, 1);
  EXPECT_EQ(c, fade_color(dark_theme().border, 0.55f));
  const auto& sep = lines[1].shape;
  // The separator takes 18 points of height and leaves 1 free at each end.
  EXPECT_FLOAT_EQ(sep.b.y - sep.a.y, 16.0f);
  ASSERT_EQ(shapes_of<RectShape>(out).size(), 1u);
  EXPECT_FLOAT_EQ(shapes_of<RectShape>(out)[0].shape.rect.height(), 1.0f);
}

}  // namespace
}  // namespace tessel
