/*
 * Lays out and paints menu rows and keeps the rows of one menu equally wide. A body's call to
 * menu_item_clicked goes through menu_row to paint_menu_row, which reports the row's natural width
 * and its id to the MenuNavState of the nearest enclosing menu. Those reports count only while
 * that state carries the current pass number. menu_width_begin must run before the rows and
 * menu_width_end after them, since the widest row of one pass sets the layout width the next one
 * starts from. The style functions at the end set the look of popups and of the bar.
 */
#include "kit/tessel/menu/menu_row.hpp"

#include <algorithm>
#include <cmath>

#include "kit/tessel/animation/transition.hpp"
#include "kit/tessel/menu/menu_keyboard.hpp"
#include "kit/tessel/primitives/text.hpp"
#include "kit/tessel/theme/colors.hpp"

namespace tessel {
namespace {

constexpr Color32 amber = Color32::hex(0xF59E0B);

Color32 half(Color32 c) { return scale_color(c, 0.5f); }

// A focused row in a window without focus shows neither ring nor focus fill.
bool shows_focus(const Region& region, const Response& response) {
  return region.ctx().input().window_focused() && response.has_focus;
}

// `shared_width`: the menu's width so far, read from the region the row is
// placed in (a disabled row paints in a child that has used nothing yet).
Response paint_menu_row(Region& region, const MenuRow& row, float shared_width) {
  Context& ctx = region.ctx();
  const Theme theme = current_theme(region);
  const FontId label_font = FontId::proportional(13.0f);
  const auto label = layout_text_no_wrap(ctx, row.label, label_font);
  const std::string shortcut_text = row.shortcut ? format_shortcut_label(ctx, *row.shortcut) : std::string();
  const auto shortcut = layout_text_no_wrap(ctx, shortcut_text, FontId::proportional(12.0f));
  const float shortcut_width = shortcut_text.empty() ? 0.0f : shortcut->size.x;

  // The 64 points hold the 30 left of the label, the 9 right of the shortcut and a gap of 25
  // between the two. A label of 90 with a shortcut of 40 gives 194, which is raised to 200.
  const float natural = std::max(label->size.x + shortcut_width + 64.0f, 200.0f);
  // Records the natural width, not the widened one. Recording the shared width would feed it back
  // into the measurement, and a menu could never get narrower again.
  record_menu_row_width(region, natural);
  const float width = std::isnan(shared_width) ? natural : std::max(natural, shared_width);
  auto [rect, response] = region.allocate_exact_size({width, menu_row_height}, region.make_id(row.label), Sense::clicks());
  // Registration and the accessibility record come before the visibility check, so rows scrolled
  // out of the clip rect still count for keyboard navigation.
  register_menu_row(region, response);

  AccessNode node;
  node.id = response.id;
  node.role = AccessRole::MenuItem;
  node.rect = rect;
  node.enabled = region.is_enabled();
  node.selected = row.check_mark;
  node.label = row.label;
  ctx.record_access_node(std::move(node));

  if (!region.is_visible() || !rect.intersects(region.clip_rect())) return response;

  const bool focused = shows_focus(region, response);
  // Rows with a null id share one fixed animation key.
  const Id hover_id = response.id.is_null() ? Id::from_raw(1) : response.id;
  const float t = animate_transition(ease_out_cubic, ctx, hover_id.with("hover"), theme.reduced_motion, true, 0.1f,
                                     response.hovered || focused ? 1.0f : 0.0f)
                      .value;
  const Painter& p = region.painter();
  if (t > 0.0f) {
    const Rect fill{{rect.min.x + 4.0f, rect.min.y + 1.0f}, {rect.max.x - 4.0f, rect.max.y - 1.0f}};
    p.rect_filled(fill, CornerRadius::same(6), menu_row_hover_fill(theme, row.attention, t));
  }
  if (focused) p.rect_stroke(rect.shrink(0.5f), CornerRadius::same(4), {1.0f, theme.accent}, StrokeKind::Inside);

  const bool enabled = region.is_enabled();
  const Color32 fg = menu_row_foreground(theme, row, enabled);
  const float cy = rect.center().y;
  // The check mark takes the icon's place, so a checked row does not show its own icon.
  const IconId icon = row.check_mark ? icon::Check : row.icon;
  if (icon != ICON_NONE) paint_icon(icon, p, Rect::from_center_size({rect.min.x + 15.0f, cy}, {16.0f, 16.0f}), fg);
  paint_formatted_text_at(p, Align2::left_center(), {rect.min.x + 30.0f, cy}, row.label, label_font, fg);
  if (!shortcut_text.empty()) {
    paint_galley_at(p, shortcut, {rect.max.x - shortcut_width - 9.0f, cy - shortcut->size.y / 2.0f},
                    enabled ? theme.text_muted : half(theme.text_muted));
  }
  return response;
}

// Null when the menu has no state or its state was last stamped in another pass. Callers then skip
// the write, which keeps rows of this pass from mixing with an older list.
MenuNavState* current_state(Region& region, const Region* menu) {
  MenuNavState* s = region.ctx().memory().get_temp_mut<MenuNavState>(menu_nav_key(menu->id()));
  if (!s || s->pass_number != menu_pass_number(region.ctx())) return nullptr;
  return s;
}

}  // namespace

MenuRow menu_row_new(std::string label) {
  MenuRow row;
  row.label = std::move(label);
  return row;
}

// With attention the fade is in the alpha: t = 0.5 gives 17 and t = 1 gives 34. Otherwise the
// accent wash itself is scaled by t.
Color32 menu_row_hover_fill(const Theme& theme, std::uint8_t attention, float t) {
  if (attention != 0) {
    const float a = std::clamp(std::round(t * 34.0f), 0.0f, 255.0f);
    return Color32::unmultiplied(amber.r, amber.g, amber.b, static_cast<std::uint8_t>(a));
  }
  return scale_color(theme.accent_wash, std::clamp(t, 0.0f, 1.0f));
}

// The order decides: disabled beats danger, and danger beats attention. An attention value other
// than 1 keeps the normal text colour.
Color32 menu_row_foreground(const Theme& theme, const MenuRow& row, bool region_enabled) {
  if (!region_enabled) return half(theme.text_muted);
  if (row.danger) return theme.danger;
  if (row.attention == 1) return theme.dark ? Color32::hex(0xFB923C) : Color32::hex(0xC2410C);
  return theme.text;
}

Response menu_row(Region& region, bool enabled, const MenuRow& row) {
  // Measured here because a disabled row is painted in a fresh child region, whose own width would
  // not yet include the menu's.
  const float shared_width = region.min_rect().width();
  // A region that is already disabled needs no child, as the row comes out disabled anyway.
  if (enabled || !region.is_enabled()) return paint_menu_row(region, row, shared_width);
  // Disabling a child keeps the painter state of the outer region untouched.
  ChildSpec spec;
  spec.disabled = true;
  Response inner;
  region.child(spec, [&](Region& r) { inner = paint_menu_row(r, row, shared_width); });
  return inner;
}

bool menu_item_clicked(Region& region, const MenuRow& row) {
  Response r;
  if (row.enabled) {
    r = menu_row(region, true, row);
  } else {
    MenuRow shown = row;
    shown.enabled = true;
    r = menu_row(region, false, shown);
  }
  if (!r.enabled || !(r.fake_primary_click || r.clicked_by_pointer)) return false;
  // Outside a menu, a chosen row leaves open popups alone.
  if (const Region* menu = enclosing_menu(region); menu && region.ctx().any_popup_open()) region.ctx().close_popup();
  return true;
}

float menu_layout_width(Context& ctx, Id menu) {
  const auto s = load_menu_nav_state(ctx, menu);
  return s ? std::max(s->layout_width, menu_min_width) : menu_min_width;
}

// The search starts at the region itself and stops at the first match, so rows of a sub-menu
// report to the sub-menu and not to its parent.
const Region* enclosing_menu(const Region& region) {
  for (const Region* r = &region; r; r = r->parent()) {
    if (r->kind() == RegionKind::Menu || r->kind() == RegionKind::Popup) return r;
  }
  return nullptr;
}

// Frame 5, pass 2 gives 5 * 256 + 2 = 1282. The pass number keeps only its low 8 bits so that it
// cannot spill into the frame part.
std::uint64_t menu_pass_number(const Context& ctx) {
  return (ctx.frame_nr() << 8) | static_cast<std::uint64_t>(ctx.pass_nr() & 0xFF);
}

void record_menu_row_width(Region& region, float width) {
  const Region* menu = enclosing_menu(region);
  // An infinite width would win the maximum and stay there for the rest of the pass.
  if (!menu || !std::isfinite(width)) return;
  if (MenuNavState* s = current_state(region, menu)) s->measured_width = std::max(s->measured_width, width);
}

void register_menu_row(Region& region, const Response& response) {
  const Region* menu = enclosing_menu(region);
  if (!menu) return;
  MenuNavState* s = current_state(region, menu);
  if (!s) return;
  const std::uint64_t id = response.id.value();
  if (response.hovered) note_hovered_menu_row(region.ctx(), menu->id(), id);
  auto it = std::find_if(s->rows.begin(), s->rows.end(), [&](const MenuNavRow& row) { return row.id == id; });
  // A row registered twice in a pass keeps its first position and takes the latest enabled flag.
  // Disabled rows are listed too, with their flag off.
  if (it != s->rows.end()) {
    it->enabled = response.enabled;
  } else {
    s->rows.push_back({id, response.enabled});
  }
}

// Clears only the measurement. The layout width stays, so this pass is still laid out with the old
// value while the rows are measured afresh.
float menu_width_begin(Context& ctx, Id menu) {
  const float old = menu_layout_width(ctx, menu);
  update_menu_nav_state(ctx, menu, [](MenuNavState& s) { s.measured_width = 0.0f; });
  return old;
}

void menu_width_end(Region& region, Id menu, float old_width) {
  Context& ctx = region.ctx();
  const auto s = load_menu_nav_state(ctx, menu);
  const float now = s ? std::max(s->measured_width, menu_min_width) : menu_min_width;
  // Differences up to half a point are ignored, so rounding does not cause endless new passes. In
  // the negated form a NaN difference returns here as well.
  if (!(std::abs(now - old_width) > 0.5f)) return;
  update_menu_nav_state(ctx, menu, [&](MenuNavState& st) { st.layout_width = now; });
  // With an old width of 232 and a widest row of 260, 260 is stored. A sizing pass asks to be
  // discarded and run again with it; a normal pass keeps its output and asks for another repaint.
  if (region.is_sizing_pass()) {
    ctx.request_discard("align menu row widths");
  } else {
    ctx.request_repaint();
  }
}

void apply_menu_style(Style& style, const Theme& theme) {
  style.spacing.button_padding = {8.0f, 4.0f};
  style.spacing.item_spacing.y = 2.0f;
  style.spacing.interact_size_y = 28.0f;
  style.spacing.menu_margin = Margin::same(6);
  Visuals& v = style.visuals;
  v.menu_corner_radius = CornerRadius::same(10);
  v.window_fill = theme.raised;
  v.window_stroke = {1.0f, theme.border};
  v.popup_shadow = theme.dark ? Shadow{{0, 14}, 34, 0, Color32::premultiplied(0, 0, 0, 0x91)}
                              : Shadow{{0, 10}, 28, 0, Color32::premultiplied(0, 0, 0, 0x26)};
  for (WidgetVisuals* w : {&v.widgets.inactive, &v.widgets.hovered, &v.widgets.active, &v.widgets.open}) {
    w->bg_stroke = {};
  }
  v.widgets.inactive.weak_bg_fill = Color32::transparent();
  v.widgets.hovered.weak_bg_fill = theme.accent_wash;
  v.widgets.hovered.corner_radius = CornerRadius::same(6);
  v.widgets.open.weak_bg_fill = theme.accent_wash;
}

void menu_popup_style(Style& style, const Theme& theme) {
  // The theme's visuals must come first, because the menu look overrides some of them.
  theme_visuals(theme, style);
  apply_menu_style(style, theme);
}

void apply_menu_bar_style(Style& style, const Theme& theme) {
  style.spacing.button_padding = {7.0f, 3.0f};
  style.spacing.item_spacing.x = 1.0f;
  style.spacing.interact_size_y = 26.0f;
  Visuals& v = style.visuals;
  for (WidgetVisuals* w : {&v.widgets.inactive, &v.widgets.hovered, &v.widgets.active, &v.widgets.open}) {
    w->bg_stroke = {};
    w->corner_radius = CornerRadius::same(5);
  }
  v.widgets.inactive.weak_bg_fill = Color32::transparent();
  // Hovered and open headings get different fills here, whereas popup menus use the accent wash
  // for both.
  v.widgets.hovered.weak_bg_fill = theme.hover;
  v.widgets.open.weak_bg_fill = theme.accent_wash;
}

}  // namespace tessel
