// Theme building, installation into the UI style, and lookup.
//
// Sections: palettes · setting to theme · theme to style · style to theme ·
// installation and lookup.

#include "kit/tessel/theme/theme.hpp"

#include <cmath>
#include <limits>

#include "kit/tessel/theme/colors.hpp"

namespace tessel {
namespace {

// --- palettes -------------------------------------------------------------------

struct AccentRow {
  // The suffix names the theme mode a colour is used in, not its shade: text_dark is a light tint
  // meant for dark surfaces.
  Color32 accent_dark, accent_light, text_dark, text_light;
};

// Indexed by the numeric value of Accent, so the rows must keep the enum's order. Row 0 doubles as
// the fallback for unknown values.
constexpr AccentRow accent_rows[] = {
    {Color32::hex(0x4F5DF0), Color32::hex(0x4353FF), Color32::hex(0x94A3FF), Color32::hex(0x3442D4)},
    {Color32::hex(0x0F847C), Color32::hex(0x0B7872), Color32::hex(0x5EEAD4), Color32::hex(0x085C58)},
    {Color32::hex(0xCC4E12), Color32::hex(0xC6480E), Color32::hex(0xFDBA74), Color32::hex(0x9C3608)},
    {Color32::hex(0x4C505E), Color32::hex(0x2C2F38), Color32::hex(0xD6DAE4), Color32::hex(0x282B34)},
};

// Leaves accent, accent_text and accent_wash unset; callers must pass the result through
// apply_accent, which reads dark and surface to fill them in.
Theme dark_palette() {
  Theme t;
  t.background = Color32::hex(0x0E0F14);
  t.surface = Color32::hex(0x15171E);
  t.raised = Color32::hex(0x1D202A);
  t.text = Color32::hex(0xF4F5FA);
  t.text_muted = Color32::hex(0x9CA2B2);
  t.border = Color32::hex(0x2D313F);
  t.on_accent = Color32::white();
  t.hover = Color32::hex(0x262A36);
  t.danger = Color32::hex(0xFA786C);
  t.success = Color32::hex(0x34D399);
  t.warning = Color32::hex(0xFBBF24);
  t.dark = true;
  return t;
}

Theme light_palette() {
  Theme t;
  t.background = Color32::hex(0xF8F9FC);
  t.surface = Color32::hex(0xF0F2F7);
  t.raised = Color32::white();
  t.text = Color32::hex(0x17191F);
  t.text_muted = Color32::hex(0x5C616E);
  t.border = Color32::hex(0xDFE3EC);
  t.on_accent = Color32::white();
  t.hover = Color32::hex(0xE8EBF3);
  t.danger = Color32::hex(0xB91C1C);
  t.success = Color32::hex(0x0A7248);
  t.warning = Color32::hex(0xA44800);
  t.dark = false;
  return t;
}

// Shared by apply_accent, theme_from_visuals and reconcile_theme, so that a wash rebuilt from a
// style comes out close to the original.
float wash_share(bool dark) { return dark ? 0.14f : 0.08f; }

}  // namespace

// Also the starting point of theme_from_visuals, where its success colour survives because no
// style field carries one.
Theme dark_theme() {
  Theme t = apply_accent(dark_palette(), Accent::Blue);
  t.reduced_motion = false;
  t.comfortable_density = true;
  return t;
}

Theme light_theme() {
  Theme t = apply_accent(light_palette(), Accent::Blue);
  t.reduced_motion = false;
  t.comfortable_density = true;
  return t;
}

Color32 tone_colour(const Theme& theme, NoticeTone tone) noexcept {
  switch (tone) {
    case NoticeTone::Info: return theme.accent_text;
    case NoticeTone::Success: return theme.success;
    case NoticeTone::Warning: return theme.warning;
    case NoticeTone::Error: return theme.danger;
    default: return theme.text_muted;  // neutral, and anything out of range
  }
}

// --- setting to theme -------------------------------------------------------------

Theme apply_accent(Theme theme, Accent accent) {
  // theme_from_setting casts a raw byte to Accent, so any value up to 255 can arrive here and must
  // be checked before indexing.
  auto index = static_cast<std::size_t>(accent);
  if (index >= std::size(accent_rows)) index = 0;  // out of range: Blue
  const AccentRow& row = accent_rows[index];
  theme.accent = theme.dark ? row.accent_dark : row.accent_light;
  theme.accent_text = theme.dark ? row.text_dark : row.text_light;
  theme.on_accent = Color32::white();
  // Needs the surface and the accent chosen above; a later change to either leaves the wash stale.
  // Light blue red channel: 240 × 0.92 + 67 × 0.08 = 226.16, stored as 0xE2.
  theme.accent_wash = mix_opaque_colors(theme.surface, theme.accent, wash_share(theme.dark));
  return theme;
}

// The palette must be picked before the accent is applied, since apply_accent selects its column
// by the dark flag.
Theme theme_from_setting(ThemeSetting setting, const Context& ctx) {
  bool dark = true;
  switch (setting.appearance_byte()) {
    case 0: dark = ctx.system_theme() == ThemeMode::Dark; break;  // no report: light
    case 1: dark = false; break;
    default: dark = true; break;  // 2 and anything above
  }
  Theme t = dark ? dark_palette() : light_palette();
  t.comfortable_density = setting.comfortable_density();
  t.reduced_motion = setting.reduced_motion();
  return apply_accent(t, static_cast<Accent>(setting.accent_byte()));
}

// --- theme to style -----------------------------------------------------------------

void theme_visuals(const Theme& t, Style& style) {
  // Starts from the library's visuals for the mode, so fields not set below keep library defaults
  // and earlier visuals are discarded. Spacing, interaction and animation are edited in place
  // instead, which keeps their other fields. theme_from_visuals reads many of these fields back,
  // so the two functions must change together.
  Visuals v = t.dark ? Visuals::dark() : Visuals::light();
  v.panel_fill = t.background;
  v.window_fill = t.raised;
  v.extreme_bg_color = t.raised;
  v.faint_bg_color = t.surface;
  v.override_text_color = t.text;
  v.weak_text_color = t.text_muted;
  v.hyperlink_color = t.accent_text;
  v.warn_fg_color = t.warning;
  v.error_fg_color = t.danger;
  v.selection = {t.accent, {1.0f, t.on_accent}};
  v.window_stroke = {1.0f, t.border};
  v.window_corner_radius = CornerRadius::same(10);
  v.menu_corner_radius = CornerRadius::same(10);
  const Color32 shadow = Color32::premultiplied(0, 0, 0, t.dark ? 150 : 38);
  v.window_shadow = {{0.0f, 10.0f}, t.dark ? 36.0f : 30.0f, 0.0f, shadow};
  v.popup_shadow = {{0.0f, t.dark ? 14.0f : 10.0f}, t.dark ? 36.0f : 30.0f, 0.0f, shadow};
  v.text_cursor.stroke = {1.5f, t.accent_text};
  v.handle_shape = HandleShape::Circle;
  v.slider_trailing_fill = true;
  v.slider_rail_height = 3.0f;
  // The second accent stroke pair and the glyph-rendering options have no
  // role in this UI layer; they are left out.

  auto& w = v.widgets;
  w.noninteractive.bg_stroke = {1.0f, t.border};
  w.noninteractive.fg_stroke = {1.0f, t.text};
  w.noninteractive.expansion = 0.0f;
  const float hover_fill = t.dark ? 0.14f : 0.06f;
  const float hover_weak = t.dark ? 0.14f : 0.07f;
  // t.hover enters only as a 35% share in this mix. No hovered fill stores it, so
  // theme_from_visuals returns an accent-tinted colour for hover instead.
  w.inactive = {t.surface, mix_opaque_colors(t.surface, t.hover, 0.35f),
                {1.0f, mix_opaque_colors(t.surface, t.border, 0.55f)}, {1.25f, t.text}, CornerRadius::same(6), 0.0f};
  w.hovered = {mix_opaque_colors(t.surface, t.accent, hover_fill), mix_opaque_colors(t.raised, t.accent, hover_weak),
               {1.0f, mix_opaque_colors(t.border, t.accent, 0.55f)}, {1.5f, t.accent_text}, CornerRadius::same(6), 0.0f};
  w.active = {t.accent_wash, t.accent_wash, {1.0f, t.accent}, {1.5f, t.accent_text}, CornerRadius::same(6), 0.0f};
  w.open = w.active;
  style.visuals = v;

  Spacing& sp = style.spacing;
  const bool c = t.comfortable_density;
  sp.item_spacing = c ? Vec2{8.0f, 8.0f} : Vec2{6.0f, 4.0f};
  sp.button_padding = c ? Vec2{10.0f, 5.0f} : Vec2{8.0f, 3.0f};
  // Also carries the density flag: theme_from_visuals treats a height below 28 as compact, so the
  // comfortable value must not drop under that.
  sp.interact_size_y = c ? 28.0f : 24.0f;
  sp.icon_width = c ? 16.0f : 14.0f;
  sp.icon_width_inner = c ? 10.0f : 8.0f;
  sp.icon_spacing = c ? 8.0f : 6.0f;
  sp.menu_margin = Margin::same(5);
  ScrollStyle& s = sp.scroll;
  s.floating = true;
  s.bar_width = 10.0f;
  s.floating_width = 2.0f;
  s.floating_allocated_width = 6.0f;
  s.handle_min_length = 12.0f;
  s.bar_inner_margin = 4.0f;
  s.bar_outer_margin = 0.0f;
  s.dormant_background_opacity = 1.0f;
  s.active_background_opacity = 1.0f;
  s.interact_background_opacity = 0.6f;
  s.dormant_handle_opacity = 1.0f;
  s.active_handle_opacity = 1.0f;
  s.interact_handle_opacity = 0.6f;
  s.foreground_color = false;
  style.interaction.tooltip_delay = 0.45f;
  // A zero animation_time is also how theme_from_visuals and reconcile_theme recognise reduced
  // motion, so the normal time must stay above zero.
  if (t.reduced_motion) {
    style.animation_time = 0.0f;
    style.scroll_animation = {std::numeric_limits<float>::infinity(), 0.0f, 0.0f};
  } else {
    style.animation_time = 0.14f;
    style.scroll_animation = {1000.0f, 0.1f, 0.3f};
  }
}

// --- style to theme -------------------------------------------------------------------

namespace {

Color32 visuals_text(const Visuals& v) { return v.text_color(); }
Color32 visuals_weak_text(const Visuals& v) {
  // Without an explicit weak colour the muted text derives from the main text, so a change of text
  // colour then moves both.
  return v.weak_text_color ? *v.weak_text_color : scale_color(v.text_color(), v.weak_text_alpha);
}

}  // namespace

// Rebuilds a theme from a style alone, for when no stored theme is available or the mode has
// changed. The result is approximate: success comes from the default palette, and wash and hover
// are derived.
Theme theme_from_visuals(const Style& style) {
  const Visuals& v = style.visuals;
  Theme t = v.dark_mode ? dark_theme() : light_theme();
  t.background = v.panel_fill;
  // Flattens a translucent faint background onto the panel. An opaque one comes through unchanged,
  // because nothing of the panel remains under it.
  t.surface = composite_over(v.faint_bg_color, v.panel_fill);
  t.raised = v.window_fill;
  t.text = visuals_text(v);
  t.text_muted = visuals_weak_text(v);
  t.border = v.widgets.noninteractive.bg_stroke.color;
  t.accent = v.selection.bg_fill;
  t.accent_text = v.hyperlink_color;
  t.on_accent = v.selection.stroke.color;
  // Scaling every byte makes the accent a translucent premultiplied layer. For dark blue at 0.14,
  // red 79 becomes 11 and alpha 36; over a surface red of 21 that gives 18 + 11 = 29, equal to the
  // directly mixed wash.
  t.accent_wash = composite_over(scale_color(t.accent, wash_share(v.dark_mode)), t.surface);
  t.hover = v.widgets.hovered.weak_bg_fill;
  t.danger = v.error_fg_color;
  t.warning = v.warn_fg_color;
  t.reduced_motion = style.animation_time <= 0.0f;
  // Written as a negated comparison so that a NaN height counts as comfortable.
  t.comfortable_density = !(style.spacing.interact_size_y < 28.0f);
  return t;
}

// Takes over only what differs between s0, the style recorded with the stored theme, and s, the
// style in force. Colours a style cannot reproduce exactly, such as success, hover and the wash,
// thereby survive while nothing related changes. With a baseline that does not belong to the
// stored theme, unrelated differences would overwrite its colours.
Theme reconcile_theme(const Theme& stored, const Style& s0, const Style& s) {
  const Visuals& a = s0.visuals;
  const Visuals& b = s.visuals;
  // A mode switch makes the stored palette meaningless as a base, so the whole theme is rebuilt
  // from the new style.
  if (a.dark_mode != b.dark_mode) return theme_from_visuals(s);
  Theme t = stored;
  const bool panel_changed = a.panel_fill != b.panel_fill;
  bool surface_changed = false;
  if (panel_changed) t.background = b.panel_fill;
  if (a.faint_bg_color != b.faint_bg_color) {
    t.surface = composite_over(b.faint_bg_color, b.panel_fill);
    surface_changed = true;
  } else if (panel_changed && !b.faint_bg_color.is_opaque()) {
    t.surface = composite_over(b.faint_bg_color, b.panel_fill);
  }
  if (a.window_fill != b.window_fill) t.raised = b.window_fill;
  if (visuals_text(a) != visuals_text(b)) t.text = visuals_text(b);
  if (visuals_weak_text(a) != visuals_weak_text(b)) t.text_muted = visuals_weak_text(b);
  if (a.widgets.noninteractive.bg_stroke.color != b.widgets.noninteractive.bg_stroke.color)
    t.border = b.widgets.noninteractive.bg_stroke.color;
  if (a.hyperlink_color != b.hyperlink_color) t.accent_text = b.hyperlink_color;
  if (a.selection.stroke.color != b.selection.stroke.color) t.on_accent = b.selection.stroke.color;
  if (a.widgets.hovered.weak_bg_fill != b.widgets.hovered.weak_bg_fill) t.hover = b.widgets.hovered.weak_bg_fill;
  if (a.error_fg_color != b.error_fg_color) t.danger = b.error_fg_color;
  if (a.warn_fg_color != b.warn_fg_color) t.warning = b.warn_fg_color;
  // The wash mixes surface and accent, so it is redone when either may have moved, and only after
  // t.surface has its final value.
  if (surface_changed || a.selection.bg_fill != b.selection.bg_fill || (panel_changed && !b.faint_bg_color.is_opaque())) {
    t.accent = b.selection.bg_fill;
    t.accent_wash = mix_opaque_colors(t.surface, t.accent, wash_share(t.dark));
  }
  const bool nan = std::isnan(s0.animation_time) || std::isnan(s.animation_time);
  // NaN is not <= 0, so a style with a NaN animation time reads as motion enabled.
  if (nan || s0.animation_time != s.animation_time) t.reduced_motion = s.animation_time <= 0.0f;
  return t;
}

// --- installation and lookup ------------------------------------------------------------

Id installed_theme_id() {
  // Built on the first call and reused, so lookups in each pass do not hash the text again.
  static const Id id = Id::from_text("tessel-theme");
  return id;
}

void install_theme(const Theme& theme, Context& ctx) {
  const Id id = installed_theme_id();
  const StyleHandle current = ctx.style();
  const InstalledTheme* stored = ctx.memory().get_temp_mut<InstalledTheme>(id);
  const bool mode_dark = ctx.theme() == ThemeMode::Dark;
  // Nothing is done only if mode, theme and style handle all match the last install. Comparing
  // handles catches a style replaced from outside even when the theme is equal, and returning here
  // keeps a repeated call free of allocations.
  if (mode_dark == theme.dark && stored && stored->theme == theme && stored->style.get() == current.get()) return;
  // Works on a copy, because the current style is shared through handles. Settings that
  // theme_visuals does not touch, such as the fonts of the text styles, carry over.
  auto style = std::make_shared<Style>(*current);
  theme_visuals(theme, *style);
  // The preference must be set first: ctx.theme() on the next lines then names the new mode, and
  // the style goes into that mode's slot.
  ctx.set_theme_preference(theme.dark ? ThemePreference::Dark : ThemePreference::Light);
  StyleHandle handle = style;
  ctx.set_style_of(ctx.theme(), handle);
  // Keeps the very handle just installed, which is what the identity check above and
  // reconcile_theme compare against later.
  ctx.memory().insert_temp(id, InstalledTheme{theme, std::move(handle)});
}

Theme apply_appearance(ThemeSetting setting, Region& region) {
  Context& ctx = region.ctx();
  const Theme theme = theme_from_setting(setting, ctx);
  install_theme(theme, ctx);
  // Installing updates the context; the region needs the new style handed to it so that widgets in
  // this pass draw with it.
  region.set_style(ctx.style());
  return theme;
}

Theme current_theme(const Region& region) {
  // A scoped theme takes precedence over the installed one. The pointer form of any_cast yields
  // null for a payload of another type, so such a tag falls through to the installed theme.
  if (const RegionTag* tag = region.find_tag(scoped_theme_tag)) {
    if (const auto* scoped = std::any_cast<ScopedTheme>(&tag->payload); scoped && scoped->style) {
      return reconcile_theme(scoped->theme, *scoped->style, region.style());
    }
  }
  Context& ctx = region.ctx();
  if (const InstalledTheme* t = ctx.memory().get_temp_mut<InstalledTheme>(installed_theme_id()); t && t->style) {
    // Compares against the region's own style rather than the context's, so local style changes
    // show up in the returned theme.
    return reconcile_theme(t->theme, *t->style, region.style());
  }
  return theme_from_visuals(region.style());
}

Theme context_theme(const Context& ctx) {
  // get_temp_mut needs a mutable context; the entry is only read here. With no region to search,
  // scoped themes play no part in this lookup.
  auto& mutable_ctx = const_cast<Context&>(ctx);
  const StyleHandle style = ctx.style();
  if (const InstalledTheme* t = mutable_ctx.memory().get_temp_mut<InstalledTheme>(installed_theme_id()); t && t->style) {
    return reconcile_theme(t->theme, *t->style, *style);
  }
  return theme_from_visuals(*style);
}

ChildSpec tag_scoped_theme(ChildSpec spec, ScopedTheme scoped) {
  // The payload must be exactly a ScopedTheme for current_theme's any_cast to find it. Tags
  // already in the spec are kept.
  spec.tags.push_back(RegionTag{std::string(scoped_theme_tag), std::any(std::move(scoped))});
  return spec;
}

}  // namespace tessel
