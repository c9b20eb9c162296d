/*
 * Exercises theme building, colour mixing, installation, lookup and font setup against the Context
 * that a Harness provides. The setting tests pin exact palette and wash colours, so a changed
 * palette entry or mixing share shows up here. The installation and lookup tests follow a theme
 * into the UI style and back, including styles changed from outside and themes scoped to one
 * region. Handle identity is compared with get(), because install_theme relies on it to skip
 * repeated work.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "kit/tessel/fonts/cjk_font.hpp"
#include "kit/tessel/theme/colors.hpp"
#include "kit/tessel/theme/theme.hpp"
#include "kit/tessel/theme/ui_fonts.hpp"
#include "kit/tessel/ui/harness.hpp"
#include "tests/support/counting_allocator.hpp"

namespace tessel {
namespace {

constexpr Color32 hex(std::uint32_t v) { return Color32::hex(v); }

TEST(ThemeSetting, ZeroIsTheLightBlueThemeWhenTheDesktopSaysNothing) {
  Harness h;
  const Theme t = theme_from_setting(ThemeSetting{0}, h.ctx());
  // Appearance byte 0 follows the system theme; the fresh harness has reported none, which counts
  // as light. The same setting turns dark once the context is told so below.
  EXPECT_FALSE(t.dark);
  EXPECT_EQ(t.accent, hex(0x4353FF));
  EXPECT_EQ(t.accent_wash, hex(0xE2E5F8));
  EXPECT_FALSE(t.comfortable_density);
  EXPECT_FALSE(t.reduced_motion);
  h.ctx().set_system_theme(ThemeMode::Dark);
  EXPECT_TRUE(theme_from_setting(ThemeSetting{0}, h.ctx()).dark);
}

TEST(ThemeSetting, AnUnknownAppearanceIsDarkAndAnUnknownAccentIsBlue) {
  Harness h;
  // Appearance 7 lands in the default case of the switch, and accent 9 lies past the four-row
  // table, so it falls back to row 0.
  EXPECT_TRUE(theme_from_setting(ThemeSetting::make(true, false, 7, 0), h.ctx()).dark);
  EXPECT_EQ(theme_from_setting(ThemeSetting::make(true, false, 1, 9), h.ctx()).accent, hex(0x4353FF));
  const Theme t = theme_from_setting(ThemeSetting::make(true, true, 2, 1), h.ctx());
  EXPECT_TRUE(t.comfortable_density);
  EXPECT_TRUE(t.reduced_motion);
  EXPECT_EQ(t.accent_text, hex(0x5EEAD4));
}

TEST(ThemeSetting, TheEightWashes) {
  Harness h;
  const std::uint32_t dark[] = {0x1D213B, 0x14262B, 0x2F1F1C, 0x1D1F27};
  const std::uint32_t light[] = {0xE2E5F8, 0xDEE8EC, 0xEDE4E4, 0xE0E2E8};
  for (std::uint8_t a = 0; a < 4; ++a) {
    // Each wash is surface mixed with accent, 14% in dark and 8% in light. Dark blue red channel:
    // 21 × 0.86 + 79 × 0.14 = 29.12, stored as 0x1D.
    EXPECT_EQ(theme_from_setting(ThemeSetting::make(true, false, 2, a), h.ctx()).accent_wash, hex(dark[a])) << int(a);
    EXPECT_EQ(theme_from_setting(ThemeSetting::make(true, false, 1, a), h.ctx()).accent_wash, hex(light[a])) << int(a);
  }
}

TEST(Colors, MixingAndShading) {
  // 128 × 0.9 = 115.2 gives 0x73; toward white, 115.2 + 25.5 = 140.7 rounds to 0x8D.
  EXPECT_EQ(shade_color(hex(0x808080), true, 0.1f), hex(0x737373));
  EXPECT_EQ(shade_color(hex(0x808080), false, 0.1f), hex(0x8D8D8D));
  EXPECT_EQ(mix_colors(Color32{}, Color32{}, 0.5f), Color32{});
  EXPECT_EQ(mix_colors(hex(0x000000), hex(0xFFFFFF), 1.7f), hex(0xFFFFFF));
  // With t unclamped the mix overshoots: 32 × -0.7 + 224 × 1.7 = 358.4 saturates at 255, and the
  // reverse gives -102.4, which becomes 0.
  EXPECT_EQ(mix_opaque_colors(hex(0x202020), hex(0xE0E0E0), 1.7f), hex(0xFFFFFF));
  EXPECT_EQ(mix_opaque_colors(hex(0xE0E0E0), hex(0x202020), 1.7f), hex(0x000000));
  // Half-transparent result: colour premultiplied by the mixed alpha.
  EXPECT_EQ(mix_colors(Color32::premultiplied(200, 0, 0, 255), Color32{}, 0.5f), Color32::premultiplied(50, 0, 0, 128));
  EXPECT_EQ(tone_colour(dark_theme(), NoticeTone::Error), dark_theme().danger);
  EXPECT_EQ(tone_colour(dark_theme(), NoticeTone::None), dark_theme().text_muted);
}

TEST(Colors, FadingWorksInLinearLightOnAllFourChannels) {
  // The dark border at 0.55: darker than a byte-wise scale would give.
  const Color32 f = fade_color(hex(0x2D313F), 0.55f);
  // Red 45 is about 0.0262 in linear light; times 0.55 it encodes back to about 32, where scaling
  // the byte itself would give 25. Alpha is scaled directly: 255 × 0.55 = 140.25.
  EXPECT_NEAR(f.r, 32, 1);
  EXPECT_NEAR(f.g, 35, 1);
  EXPECT_NEAR(f.b, 46, 1);
  EXPECT_NEAR(f.a, 140, 1);
  EXPECT_EQ(fade_color(hex(0x2D313F), 1.0f), hex(0x2D313F));
  EXPECT_EQ(fade_color(hex(0x2D313F), 0.0f), Color32{});
  EXPECT_EQ(fade_color(hex(0x2D313F), std::nanf("")), Color32{});
  EXPECT_EQ(fade_color(Color32::white(), 0.5f).a, 128);
}

TEST(InstallTheme, ARepeatedInstallKeepsTheStyleAndAllocatesNothing) {
  Harness h;
  Context& ctx = h.ctx();
  const Theme t = theme_from_setting(ThemeSetting::make(true, false, 2, 0), ctx);
  install_theme(t, ctx);
  const StyleHandle first = ctx.style();
  {
    // The counter spans only the second install, which has to return before it copies the style.
    mln::test::AllocationCounter counter;
    install_theme(t, ctx);
    EXPECT_EQ(counter.allocations(), 0u);
  }
  EXPECT_EQ(ctx.style().get(), first.get());
  EXPECT_EQ(first->visuals.panel_fill, t.background);
  EXPECT_EQ(first->spacing.interact_size_y, 28.0f);
  // The library's own dark/light switch replaces the style in force.
  ctx.set_theme_preference(ThemePreference::Light);
  // The theme itself is unchanged here; the mode mismatch alone must defeat the early return and
  // bring dark back.
  install_theme(t, ctx);
  EXPECT_NE(ctx.style().get(), first.get());
  EXPECT_EQ(ctx.theme(), ThemeMode::Dark);
}

TEST(CurrentTheme, AnOutsideChangeOfTheSelectionFillIsReconciled) {
  Harness h;
  Context& ctx = h.ctx();
  const Theme installed = theme_from_setting(ThemeSetting::make(true, false, 2, 0), ctx);
  install_theme(installed, ctx);
  // The change goes into a copy under a new handle, so the style remembered by install_theme stays
  // intact as the baseline for comparison.
  auto changed = std::make_shared<Style>(*ctx.style());
  changed->visuals.selection.bg_fill = hex(0xFF0000);
  ctx.set_style(changed);
  const Theme seen = context_theme(ctx);
  EXPECT_EQ(seen.accent, hex(0xFF0000));
  // A changed selection fill also recomputes the wash from the stored surface. Success has no
  // field in the style, so it can only come from the stored theme.
  EXPECT_EQ(seen.accent_wash, mix_opaque_colors(installed.surface, hex(0xFF0000), 0.14f));
  EXPECT_EQ(seen.success, installed.success);
  EXPECT_EQ(seen.text, installed.text);
}

TEST(CurrentTheme, AThemeWrittenIntoAStyleReadsBackFromIt) {
  Harness h;
  for (std::uint8_t appearance : {1, 2}) {
    for (std::uint8_t accent = 0; accent < 4; ++accent) {
      // Appearance 1 and 2 fix the mode regardless of the system theme. Comfortable density must
      // survive as well, through the 28-point interact height.
      const Theme t = theme_from_setting(ThemeSetting::make(true, false, appearance, accent), h.ctx());
      Style s;
      theme_visuals(t, s);
      // Wash and hover are derived differently from a style (scaled and
      // composited, the hovered weak fill); the rest must come back.
      Theme back = theme_from_visuals(s);
      EXPECT_LE(std::abs(back.accent_wash.g - t.accent_wash.g), 2);
      back.accent_wash = t.accent_wash;
      back.hover = t.hover;
      EXPECT_EQ(back, t) << int(appearance) << " " << int(accent);
    }
  }
}

TEST(CurrentTheme, AScopedThemeHoldsInsideItsScopeOnly) {
  Harness h;
  Theme inside, sibling;
  const Theme scoped = theme_from_setting(ThemeSetting::make(true, false, 1, 2), h.ctx());
  h.run_panel([&](Region& r) {
    const Theme installed = apply_appearance(ThemeSetting::make(true, false, 2, 0), r);
    EXPECT_EQ(current_theme(r), installed);
    // The scope records the region's current style next to the light amber theme. Inside, the
    // style has not moved from that record, so current_theme returns the scoped theme unaltered,
    // although the style still holds dark blue colours.
    scoped_theme_scope(r, scoped, [&](Region& c) {
      c.vertical([&](Region& nested) { inside = current_theme(nested); });
    });
    // A sibling opened after the scope carries no tag and gets the installed dark blue theme.
    r.vertical([&](Region& other) { sibling = current_theme(other); });
  });
  EXPECT_EQ(inside, scoped);
  EXPECT_EQ(sibling.accent, hex(0x4F5DF0));
}

TEST(UiFonts, KitFamiliesTextStylesAndTheCjkFallback) {
  Harness h;
  Context& ctx = h.ctx();
  EXPECT_FALSE(ctx.has_glyph(FontFamily::proportional(), U'選'));
  install_ui_fonts(ctx);
  const FontDefinitions& defs = ctx.font_definitions();
  EXPECT_EQ(defs.families.at(FontFamily{"tessel-button"}).front(), "tessel-inter-button");
  EXPECT_EQ(defs.families.at(FontFamily{"tessel-emphasis"}).front(), "tessel-inter-emphasis");
  EXPECT_EQ(defs.families.at(FontFamily::proportional()).front(), "tessel-inter-regular");
  EXPECT_TRUE(defs.font_data.contains("tessel-ui-fallback-DejaVuSans"));
  EXPECT_EQ(ctx.style_of(ThemeMode::Dark)->text_style_font(TextStyle::Button).family.name, "tessel-button");
  EXPECT_EQ(ctx.style_of(ThemeMode::Light)->text_style_font(TextStyle::Heading).family.name, "tessel-emphasis");
  // Installing again changes nothing.
  const StyleHandle before = ctx.style();
  install_ui_fonts(ctx);
  EXPECT_EQ(ctx.style().get(), before.get());
  ctx.rebuild_fonts_if_needed();
  // The CJK checks come last because GTEST_SKIP returns from the test body; everything above has
  // already run on machines without such a font.
  if (cjk_font_bytes().empty()) GTEST_SKIP() << "no CJK font on this machine";
  EXPECT_EQ(defs.families.at(FontFamily::proportional()).back(), "tessel-cjk");
  EXPECT_TRUE(ctx.has_glyph(FontFamily::proportional(), U'選'));
  EXPECT_TRUE(ctx.has_glyph(FontFamily{"tessel-button"}, U'閉'));
}

TEST(UiFonts, NamedTextStyleFontPrefersTheOverrideFont) {
  Harness h;
  h.run_panel([&](Region& r) {
    EXPECT_EQ(named_text_style_font(r, 12.0f), FontId::proportional(12.0f));
    auto s = std::make_shared<Style>(r.style());
    s->override_font_id = FontId::monospace(20.0f);
    r.set_style(s);
    // The override supplies the family, while the requested 12 points win over its own 20.
    EXPECT_EQ(named_text_style_font(r, 12.0f), FontId::monospace(12.0f));
  });
}

}  // namespace
}  // namespace tessel
