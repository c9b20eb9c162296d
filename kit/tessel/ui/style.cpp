/*
 * Builds the default look as plain values: dark and light palettes, and the font for each text
 * style. Nothing is shared between calls, so a caller may change what it gets. Fields that neither
 * palette sets, such as disabled_alpha, keep the default from their declaration.
 */
#include "kit/tessel/ui/style.hpp"

namespace tessel {
namespace {

constexpr Color32 gray(std::uint8_t l) { return Color32::rgb(l, l, l); }

}  // namespace

// The widget states are filled by position, so two values of one type, such as the leading greys
// or the two strokes, can be swapped without a compile error.
Visuals Visuals::dark() {
  Visuals v;
  v.dark_mode = true;
  v.widgets.noninteractive = {gray(27), gray(27), {1.0f, gray(60)}, {1.0f, gray(140)}, CornerRadius::same(2), 0.0f};
  v.widgets.inactive = {gray(60), gray(70), {}, {1.0f, gray(180)}, CornerRadius::same(2), 0.0f};
  v.widgets.hovered = {gray(70), gray(70), {1.0f, gray(150)}, {1.5f, gray(240)}, CornerRadius::same(3), 1.0f};
  v.widgets.active = {gray(55), gray(55), {1.0f, gray(255)}, {2.0f, gray(255)}, CornerRadius::same(2), 1.0f};
  v.widgets.open = {gray(45), gray(27), {1.0f, gray(60)}, {1.0f, gray(210)}, CornerRadius::same(2), 0.0f};
  v.selection = {Color32::rgb(0, 92, 128), {1.0f, Color32::rgb(192, 222, 255)}};
  v.hyperlink_color = Color32::rgb(90, 170, 255);
  // Premultiplied with zero alpha, this adds light and covers nothing: over the panel's gray(27)
  // it gives about 32.
  v.faint_bg_color = Color32::premultiplied(5, 5, 5, 0);
  v.extreme_bg_color = gray(10);
  v.code_bg_color = gray(64);
  v.warn_fg_color = Color32::rgb(255, 143, 0);
  v.error_fg_color = Color32::rgb(255, 0, 0);
  v.window_corner_radius = CornerRadius::same(6);
  v.menu_corner_radius = CornerRadius::same(6);
  v.window_shadow = {{10.0f, 20.0f}, 15.0f, 0.0f, Color32::premultiplied(0, 0, 0, 96)};
  v.popup_shadow = {{6.0f, 10.0f}, 8.0f, 0.0f, Color32::premultiplied(0, 0, 0, 96)};
  v.window_fill = gray(27);
  v.panel_fill = gray(27);
  v.window_stroke = {1.0f, gray(60)};
  v.text_cursor = {{2.0f, Color32::rgb(192, 222, 255)}, true, 0.5f, 0.5f};
  return v;
}

// Sets the same fields as dark(). A field added to only one of them would show its declared
// default in the other mode.
Visuals Visuals::light() {
  Visuals v;
  v.dark_mode = false;
  v.widgets.noninteractive = {gray(248), gray(248), {1.0f, gray(190)}, {1.0f, gray(80)}, CornerRadius::same(2), 0.0f};
  v.widgets.inactive = {gray(230), gray(230), {}, {1.0f, gray(60)}, CornerRadius::same(2), 0.0f};
  v.widgets.hovered = {gray(220), gray(220), {1.0f, gray(105)}, {1.5f, gray(0)}, CornerRadius::same(3), 1.0f};
  v.widgets.active = {gray(165), gray(165), {1.0f, gray(0)}, {2.0f, gray(0)}, CornerRadius::same(2), 1.0f};
  v.widgets.open = {gray(220), gray(220), {1.0f, gray(160)}, {1.0f, gray(0)}, CornerRadius::same(2), 0.0f};
  v.selection = {Color32::rgb(144, 209, 255), {1.0f, Color32::rgb(0, 83, 125)}};
  v.hyperlink_color = Color32::rgb(0, 155, 255);
  // The reverse of dark mode: no light and an alpha of 5 darken the background by about 2 percent,
  // taking gray(248) to about 243.
  v.faint_bg_color = Color32::premultiplied(0, 0, 0, 5);
  v.extreme_bg_color = gray(255);
  v.code_bg_color = gray(230);
  v.warn_fg_color = Color32::rgb(255, 100, 0);
  v.error_fg_color = Color32::rgb(255, 0, 0);
  v.window_corner_radius = CornerRadius::same(6);
  v.menu_corner_radius = CornerRadius::same(6);
  v.window_shadow = {{10.0f, 20.0f}, 15.0f, 0.0f, Color32::premultiplied(0, 0, 0, 25)};
  v.popup_shadow = {{6.0f, 10.0f}, 8.0f, 0.0f, Color32::premultiplied(0, 0, 0, 25)};
  v.window_fill = gray(248);
  v.panel_fill = gray(248);
  v.window_stroke = {1.0f, gray(190)};
  v.text_cursor = {{2.0f, Color32::rgb(0, 83, 125)}, true, 0.5f, 0.5f};
  return v;
}

std::map<TextStyle, FontId> Style::default_text_styles() {
  return {
      {TextStyle::Small, FontId::proportional(10.0f)},
      {TextStyle::Body, FontId::proportional(14.0f)},
      {TextStyle::Monospace, FontId::monospace(12.0f)},
      {TextStyle::Button, FontId::proportional(14.0f)},
      {TextStyle::Heading, FontId::proportional(18.0f)},
  };
}

FontId Style::text_style_font(TextStyle s) const {
  // Uses find because operator[] may insert and cannot be called on a const map. A style missing
  // from the map gets the same font as the default Body.
  if (auto it = text_styles.find(s); it != text_styles.end()) return it->second;
  return FontId::proportional(14.0f);
}

}  // namespace tessel
