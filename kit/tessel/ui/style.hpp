/*
 * Plain value structs nest into one Style: visuals, spacing, interaction and scroll animation each
 * hold their own defaults, and Style gathers them with a font table. The nested structs compare
 * member by member, while Style declares no equality, so whole styles are told apart by their
 * StyleHandle. Colour lookups in Visuals go through fallbacks, which lets one override recolour
 * text without touching the widget colours. Because a handle points to a const Style, changing a
 * value means copying the Style, editing the copy and wrapping it in a new handle.
 */
#pragma once
// The UI layer's style: visuals (colours, strokes, radii, shadows), spacing,
// interaction timing, animation time and the text-style table. Styles are
// shared, immutable handles: a change builds a new style, so "the style in
// force changed" is an identity test.

#include <map>
#include <memory>
#include <optional>

#include "kit/tessel/ui/geometry.hpp"
#include "kit/tessel/ui/shapes.hpp"
#include "kit/tessel/ui/text.hpp"

namespace tessel {

struct WidgetVisuals {
  Color32 bg_fill;
  Color32 weak_bg_fill;
  Stroke bg_stroke;
  Stroke fg_stroke;
  CornerRadius corner_radius;
  float expansion = 0.0f;
  friend bool operator==(const WidgetVisuals&, const WidgetVisuals&) = default;
};

struct WidgetsVisuals {
  WidgetVisuals noninteractive;
  WidgetVisuals inactive;
  WidgetVisuals hovered;
  WidgetVisuals active;
  WidgetVisuals open;
  friend bool operator==(const WidgetsVisuals&, const WidgetsVisuals&) = default;
};

struct Selection {
  Color32 bg_fill;
  Stroke stroke;
  friend bool operator==(const Selection&, const Selection&) = default;
};

struct TextCursorStyle {
  Stroke stroke;
  bool blink = true;
  float on_duration = 0.5f;
  float off_duration = 0.5f;
  friend bool operator==(const TextCursorStyle&, const TextCursorStyle&) = default;
};

enum class HandleShape : std::uint8_t { Circle, Rect };

struct Visuals {
  bool dark_mode = true;
  // Empty means no override, which a colour value could not express: a fully transparent colour is
  // still a colour and would be used as the text colour.
  std::optional<Color32> override_text_color;
  std::optional<Color32> weak_text_color;
  float weak_text_alpha = 0.6f;
  WidgetsVisuals widgets;
  Selection selection;
  Color32 hyperlink_color;
  Color32 faint_bg_color;
  Color32 extreme_bg_color;
  Color32 code_bg_color;
  Color32 warn_fg_color;
  Color32 error_fg_color;
  CornerRadius window_corner_radius;
  CornerRadius menu_corner_radius;
  Shadow window_shadow;
  Shadow popup_shadow;
  Color32 window_fill;
  Color32 panel_fill;
  Stroke window_stroke;
  TextCursorStyle text_cursor;
  float resize_corner_size = 12.0f;
  HandleShape handle_shape = HandleShape::Circle;
  bool slider_trailing_fill = false;
  float slider_rail_height = 8.0f;
  float disabled_alpha = 0.5f;

  static Visuals dark();
  static Visuals light();

  // The text colour: the override, else the non-interactive foreground.
  Color32 text_color() const noexcept {
    return override_text_color ? *override_text_color : widgets.noninteractive.fg_stroke.color;
  }
  // An explicit weak colour is returned as it is and ignores weak_text_alpha. Otherwise the result
  // derives from text_color(), so override_text_color also changes weak text, scaled by 0.6 by
  // default.
  Color32 weak_text() const noexcept {
    return weak_text_color ? *weak_text_color : text_color().gamma_multiply(weak_text_alpha);
  }
  friend bool operator==(const Visuals&, const Visuals&) = default;
};

struct ScrollStyle {
  bool floating = true;
  float bar_width = 10.0f;
  float floating_width = 2.0f;
  float floating_allocated_width = 6.0f;
  float handle_min_length = 12.0f;
  float bar_inner_margin = 4.0f;
  float bar_outer_margin = 0.0f;
  float dormant_background_opacity = 0.0f;
  float active_background_opacity = 0.4f;
  float interact_background_opacity = 0.7f;
  // With both dormant opacities at zero, a dormant bar has neither background nor handle to see;
  // the active and interact values then rise step by step.
  float dormant_handle_opacity = 0.0f;
  float active_handle_opacity = 0.6f;
  float interact_handle_opacity = 1.0f;
  bool foreground_color = true;
  friend bool operator==(const ScrollStyle&, const ScrollStyle&) = default;
};

struct Spacing {
  Vec2 item_spacing{8.0f, 3.0f};
  Vec2 button_padding{4.0f, 1.0f};
  float interact_size_y = 18.0f;  // minimum control height
  float icon_width = 14.0f;
  float icon_width_inner = 8.0f;
  float icon_spacing = 4.0f;
  Margin menu_margin = Margin::same(6);
  ScrollStyle scroll;
  friend bool operator==(const Spacing&, const Spacing&) = default;
};

struct Interaction {
  float tooltip_delay = 0.5f;  // seconds of rest before a hover tooltip shows
  float click_distance = 6.0f;  // points a press may travel and stay a click
  friend bool operator==(const Interaction&, const Interaction&) = default;
};

// At the default speed the two duration limits correspond to 100 and 300 points of travel.
struct ScrollAnimation {
  float points_per_second = 1000.0f;
  float min_duration = 0.1f;
  float max_duration = 0.3f;
  friend bool operator==(const ScrollAnimation&, const ScrollAnimation&) = default;
};

// A default-constructed Style is already usable: its initialisers fill the font table and take the
// dark palette. A bare Visuals sets numbers and flags, but leaves its colours to Color32's own
// default.
struct Style {
  std::map<TextStyle, FontId> text_styles = default_text_styles();
  std::optional<FontId> override_font_id;
  Spacing spacing;
  Interaction interaction;
  Visuals visuals = Visuals::dark();
  float animation_time = 1.0f / 12.0f;
  ScrollAnimation scroll_animation;

  static std::map<TextStyle, FontId> default_text_styles();
  FontId text_style_font(TextStyle s) const;
};

using StyleHandle = std::shared_ptr<const Style>;

// System exists only as a preference and must be resolved to Dark or Light before a ThemeMode can
// hold it. The numeric values differ as well, Dark being 0 here and 1 in ThemePreference, so a
// cast between the two picks the wrong theme.
enum class ThemeMode : std::uint8_t { Dark, Light };
enum class ThemePreference : std::uint8_t { System, Dark, Light };

}  // namespace tessel
