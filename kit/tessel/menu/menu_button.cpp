/*
 * Draws a menu heading or sub-menu row and runs the popup behind it, all within one pass.
 * menu_button learns its role from menu_place, draws the face, registers the result with the
 * parent menu or the bar, and then settles requests from a bar switch, the keyboard and the
 * pointer before it shows the popup area. A heading's open state is the context's popup record,
 * while a sub-menu's is a slot kept under its parent menu's id. Heading rectangles are appended to
 * a per-bar list in temp memory as headings draw, so the list has to be reset before a new pass
 * fills it.
 */
#include "kit/tessel/menu/menu_button.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "kit/tessel/primitives/text.hpp"
#include "kit/tessel/ui/accessibility_records.hpp"
#include "kit/tessel/ui/areas.hpp"
#include "kit/tessel/ui/focus_queries.hpp"
#include "kit/tessel/ui/input_queries.hpp"

namespace tessel {
namespace {

// Width kept free after the label for the triangle: a label 40 wide with padding 4 gives a row of
// 40 + 8 + 16 = 64.
constexpr float submenu_arrow_slot = 16.0f;
// Needed only to estimate a sub-menu's outer width while its area has no rectangle from the last
// frame.
constexpr float menu_margin_sum = 12.0f;  // the menu look's margin, both sides

Id heading_rects_key(Id bar) { return menu_bar_nav_key(bar).with("heading-rects"); }

// A style without a Button entry gets a 14-point proportional font, so the lookup is made only for
// an entry that exists.
FontId button_font(const Style& style) {
  return style.text_styles.contains(TextStyle::Button) ? style.text_style_font(TextStyle::Button)
                                                       : FontId::proportional(14.0f);
}

// How the button is drawn this pass.
struct FaceLook {
  bool in_menu = false;
  bool open = false;      // its menu is open
  bool selected = false;  // an open heading in an enabled bar
};

// The library button the menu button is built from: fill and stroke of
// the widget state, the label at the button padding, and for a sub-menu
// row the full menu width and a right-pointing triangle at its end.
Response show_face(Region& region, Id id, std::string_view label, const FaceLook& look) {
  Context& ctx = region.ctx();
  const Style& style = region.style();
  const FontId font = button_font(style);
  const auto galley = layout_text_no_wrap(ctx, label, font);
  const Vec2 pad = style.spacing.button_padding;
  const float natural = galley->size.x + 2.0f * pad.x + (look.in_menu ? submenu_arrow_slot : 0.0f);
  float width = natural;
  if (look.in_menu) {
    // The natural width is recorded before the row is stretched; recording the stretched one would
    // feed the menu's present width back into its own measurement.
    record_menu_row_width(region, natural);
    const float so_far = region.min_rect().width();
    // The row grows to the width its region has already used. A non-finite extent is ignored,
    // leaving the natural width instead of an endless row.
    if (std::isfinite(so_far)) width = std::max(width, so_far);
  }
  const float height = std::max(galley->size.y + 2.0f * pad.y, style.spacing.interact_size_y);
  const Rect rect = region.next_widget_rect({width, height});
  Response r = region.allocate_rect_with_id(rect, id, Sense::clicks());
  if (look.in_menu && ctx.accessibility_enabled()) {
    // A sub-menu's row is a row of its menu to a screen reader.
    AccessNode node;
    node.id = r.id;
    node.role = AccessRole::MenuItem;
    node.label = std::string(label);
    node.rect = r.rect;
    node.enabled = r.enabled;
    ctx.record_access_node(std::move(node));
  } else if (!look.in_menu) {
    labeled_button_accessibility(ctx, r, label);
  }
  // Leaving only after the allocation and the accessibility record keeps layout, input and the
  // screen reader's view the same for a row that is clipped or not painted.
  if (!region.is_visible() || !rect.intersects(region.clip_rect())) return r;

  const Visuals& v = style.visuals;
  const WidgetVisuals* w = &v.widgets.inactive;
  // The order sets the precedence: disabled, then pressed or focused, then hovered, then open. An
  // open sub-menu's row under the pointer therefore shows the hovered look, and returns to the
  // open look when the pointer moves on into the sub-menu.
  if (!r.enabled) {
    w = &v.widgets.noninteractive;
  } else if (r.is_pointer_button_down_on || r.has_focus) {
    w = &v.widgets.active;
  } else if (r.hovered) {
    w = &v.widgets.hovered;
  } else if (look.open && look.in_menu) {
    w = &v.widgets.open;  // an open sub-menu's row keeps the open look
  }
  Color32 fill = w->weak_bg_fill;
  Stroke stroke = w->bg_stroke;
  // Selection replaces fill and stroke only; the corner radius still comes from the widget state
  // chosen above.
  if (look.selected) {
    fill = v.selection.bg_fill;
    stroke = v.selection.stroke;
  } else if (!look.in_menu && !look.open && r.has_focus && !r.hovered && !r.is_pointer_button_down_on) {
    fill = Color32::transparent();  // the kit's own ring marks a focused heading
    stroke = {};
  }
  const Painter& p = region.painter();
  p.rect(rect, w->corner_radius, fill, stroke, StrokeKind::Inside);
  const Color32 text = v.text_color();
  const float cy = rect.center().y;
  paint_galley_at(p, galley, {rect.min.x + pad.x, cy - galley->size.y / 2.0f}, text);
  if (look.in_menu) {
    // The embedded fonts have no U+23F5, so the arrow is drawn.
    const float x = rect.max.x - pad.x - 4.0f;
    // With the row ending at 100 and padding 4, x is 92, so the triangle runs from 89 to its tip
    // at 94, inside the padding.
    p.path({{x - 3.0f, cy - 4.0f}, {x + 2.0f, cy}, {x - 3.0f, cy + 4.0f}}, true, text, {});
  }
  return r;
}

// The ring is held back while the window lacks focus or the pointer is on the heading. Shrinking
// the rectangle and stroking inside it keeps the line within the heading's own bounds.
void paint_heading_focus_ring(Region& region, const Response& r, const Theme& theme) {
  if (!region.ctx().input().window_focused() || !r.has_focus || r.hovered) return;
  region.painter().rect_stroke(r.rect.shrink(0.75f), CornerRadius::same(5), {1.0f, theme.accent_text},
                               StrokeKind::Inside);
}

// The popup's frame from the popup style: shadow, fill, stroke and margin
// around the content.
void menu_frame(Region& region, const std::function<void(Region&)>& content) {
  const Style& style = region.style();
  const Margin m = style.spacing.menu_margin;
  const Rect room = region.max_rect();
  // The frame's size is known only after the content has run, yet it must lie beneath it.
  // Reserving the paint slot first fixes the order, and the slot is filled at the end.
  const SlotId background = region.painter().add_slot();
  ChildSpec spec;
  spec.max_rect = Rect{{room.min.x + m.left, room.min.y + m.top}, {room.max.x - m.right, room.max.y - m.bottom}};
  spec.layout = Layout::top_down();
  const Response used = region.child(spec, content);
  // The frame grows from the space the content used, not from the room offered: content of 100 by
  // 60 with margins of 6 gives a frame of 112 by 72.
  const Rect frame{{used.rect.min.x - m.left, used.rect.min.y - m.top},
                   {used.rect.max.x + m.right, used.rect.max.y + m.bottom}};
  // The child reported only its content, so without this the area's extent would leave out the
  // margins on the right and bottom.
  region.expand_to_include(frame);
  const Visuals& v = style.visuals;
  const Painter bg = region.painter().at_slot(background);
  bg.shadow(frame, v.menu_corner_radius, v.popup_shadow);
  bg.rect(frame, v.menu_corner_radius, v.window_fill, v.window_stroke, StrokeKind::Inside);
}

// A popup area styled by `style_cb`, framed, holding the menu content.
AreaResult show_menu_area(Context& ctx, Id popup, Vec2 pos, Align2 pivot, const MenuStyleCallback& style_cb,
                          const MenuLevel& level, const Theme& theme, const MenuBodyFn& body) {
  AreaSpec spec;
  spec.id = popup;
  spec.order = Order::Foreground;
  spec.pos = pos;
  spec.pivot = pivot;
  spec.kind = RegionKind::Popup;
  return show_area(ctx, spec, [&](Region& r) {
    Style style = r.style();
    // The callback edits a copy that is set on the popup's region alone. It has to be in place
    // before menu_frame, which reads its margin, corner radius and colours from the region's
    // style.
    if (style_cb && *style_cb) (*style_cb)(style);
    r.set_style(std::make_shared<const Style>(std::move(style)));
    menu_frame(r, [&](Region& inner) { menu_popup_content(inner, level, theme, body); });
  });
}

}  // namespace

// --- menu configuration -----------------------------------------------------------

ChildSpec tag_menu_config(ChildSpec spec, MenuConfig config) {
  // menu_place casts the payload back to exactly MenuConfig, so the config must be stored as that
  // type.
  spec.tags.push_back({std::string(menu_config_tag), std::move(config)});
  return spec;
}

// The theme is captured by value, so the callback can outlive the caller's copy.
MenuStyleCallback menu_popup_style_callback(const Theme& theme) {
  return std::make_shared<const std::function<void(Style&)>>([theme](Style& s) { menu_popup_style(s, theme); });
}

MenuStyleCallback menu_bar_style_callback(const Theme& theme) {
  return std::make_shared<const std::function<void(Style&)>>([theme](Style& s) { apply_menu_bar_style(s, theme); });
}

// Walks outwards from the region itself and stops at the first match. Kind is tested before tags,
// so a popup region counts as a menu even when it carries a bar's config. With no match the ids
// stay 0, and menu_button then acts as a heading without a bar.
MenuPlace menu_place(const Region& region) {
  for (const Region* r = &region; r; r = r->parent()) {
    if (r->kind() == RegionKind::Menu || r->kind() == RegionKind::Popup) return {true, r->id().value(), 0};
    for (const RegionTag& tag : r->tags()) {
      if (tag.name != menu_config_tag) continue;
      // A payload that is not a MenuConfig, or one with `bar` unset, counts as being inside a
      // menu.
      const auto* config = std::any_cast<MenuConfig>(&tag.payload);
      if (config && config->bar) return {false, 0, r->id().value()};
      return {true, r->id().value(), 0};
    }
  }
  return {};
}

namespace {
struct HeadingRect {
  std::uint64_t id = 0;
  Rect rect;
};
using HeadingRects = std::vector<HeadingRect>;
}  // namespace

// The first rectangle containing the point wins, in drawing order. The result is 0 both for a bar
// with no record and for a point between headings.
std::uint64_t menu_bar_heading_at(Context& ctx, Id bar, Vec2 pos) {
  const auto rects = ctx.memory().get_temp<HeadingRects>(heading_rects_key(bar));
  if (!rects) return 0;
  for (const HeadingRect& h : *rects) {
    if (h.rect.contains(pos)) return h.id;
  }
  return 0;
}

// Appends without looking for an earlier entry of the same heading. If the list were not cleared
// between passes, old rectangles would pile up and be found before the new ones.
void note_menu_bar_heading(Context& ctx, Id bar, std::uint64_t heading, Rect rect) {
  ctx.memory().get_temp_mut_or_insert<HeadingRects>(heading_rects_key(bar), {}).push_back({heading, rect});
}

void reset_menu_bar_headings(Context& ctx, Id bar) {
  ctx.memory().get_temp_mut_or_insert<HeadingRects>(heading_rects_key(bar), {}).clear();
}

// --- the button ---------------------------------------------------------------------

void themed_menu_scope(Region& region, const Theme& theme, const std::function<void(Region&)>& body) {
  scoped_theme_scope(region, theme, [&](Region& r) { body(r); });
}

void menu_popup_content(Region& region, const MenuLevel& level, const Theme& theme, const MenuBodyFn& body) {
  Context& ctx = region.ctx();
  // A menu the bar has just switched to has no measured width yet, so its sizing pass asks for the
  // pass to be run again. menu_nav_end sees the coming discard and keeps the keyboard entry for
  // the repeat.
  if (level.bar != 0 && region.is_sizing_pass()) {
    const auto [target, transfer] = menu_bar_nav_flag(ctx, Id::from_raw(level.bar));
    if (transfer == 1 && target == level.opener) ctx.request_discard("measure the newly hovered menu");
  }
  themed_menu_scope(region, theme, [&](Region& r) { run_menu_body(r, level, theme, body); });
}

MenuButtonResult menu_button(Region& region, std::string_view label, const MenuBodyFn& body) {
  Context& ctx = region.ctx();
  const Theme theme = current_theme(region);
  const MenuPlace place = menu_place(region);
  const bool in_menu = place.inside_menu;
  const Id button = region.make_id(label);
  // switch_menu_bar_menu rebuilds a heading's popup id with the same "popup" suffix in order to
  // close it, so the two must change together.
  const Id popup = button.with(in_menu ? "submenu" : "popup");
  const Id root = Id::from_raw(place.menu_root);
  std::uint64_t bar = place.bar;
  if (in_menu) {
    // A row does not see the bar through its region, so it takes the id that menu_nav_begin stored
    // in the parent menu's state. This carries the bar down to sub-menus at any depth.
    const auto parent_state = menu_nav_state_for_menu(ctx, MenuLevel{0, place.menu_root, 0, 0});
    bar = parent_state ? parent_state->bar : 0;
  }
  // A parent of 0 marks a top-level menu; closing a level and finding the root heading both depend
  // on it.
  const MenuLevel level{button.value(), popup.value(), in_menu ? place.menu_root : 0, bar};

  // Open test.
  const bool was_open = in_menu ? open_submenu_of(ctx, root) == popup.value() : ctx.is_popup_open(popup);

  // Styling while the button is drawn; the region's style comes back after.
  const StyleHandle saved_style = region.style_handle();
  // The selection colours are lent to the heading's face only. The saved style is put back right
  // after drawing, so neither the popup nor the next widget inherits them.
  if (!in_menu) {
    Style s = region.style();
    s.visuals.selection.bg_fill = theme.accent_wash;
    s.visuals.selection.stroke = {1.0f, theme.accent_text};
    region.set_style(std::make_shared<const Style>(std::move(s)));
  }
  const FaceLook look{in_menu, was_open, !in_menu && was_open && region.is_enabled()};
  Response r = show_face(region, button, label, look);
  region.set_style(saved_style);

  // Registration.
  if (in_menu) {
    register_menu_row(region, r);
  } else {
    // Closing before the open tests below means a heading that became disabled while its menu was
    // open does not show the menu again in this pass.
    if (!r.enabled) ctx.close_popup_if_open(popup);
    if (bar != 0) {
      menu_bar_nav_push(ctx, Id::from_raw(bar), r);
      note_menu_bar_heading(ctx, Id::from_raw(bar), button.value(), r.interact_rect);
    }
  }

  // Switch claim; keyboard activation; keys.
  bool opened_by_switch = false;
  // The commit stands first in the condition so that it runs for a disabled heading too; only the
  // opening depends on the enabled state.
  if (!in_menu && bar != 0) opened_by_switch = menu_bar_nav_commit(ctx, Id::from_raw(bar), in_menu, r) && r.enabled;
  const bool keyboard_activated = r.fake_primary_click && !r.clicked_by_pointer && r.enabled;
  MenuButtonKeys keys;
  // Reading the keys consumes them, so only the focused button may ask; otherwise the first button
  // drawn would take the arrow from the others.
  if (r.enabled && r.has_focus) keys = menu_button_keys(ctx, in_menu);
  const bool opened_by_key = keys.open;

  // Up on a heading asks for the last row (1); the other cases ask for the first (0). Activating
  // an open menu closes it, so it requests no entry.
  if (opened_by_key || opened_by_switch || (keyboard_activated && !was_open)) {
    request_menu_keyboard_entry(ctx, popup, opened_by_key ? keys.entry : 0);
  }
  if (opened_by_key || opened_by_switch) {
    // menu_nav_end acts only when focus is on nothing, on the opener or on one of its rows.
    // Focusing the opener here is what lets the requested entry go ahead.
    request_widget_focus(ctx, button);
    ctx.request_repaint();
    if (in_menu) {
      // The sub-menu's own slot is cleared first so that it does not open with a nested menu left
      // over from earlier.
      set_open_submenu(ctx, popup, 0);
      set_open_submenu(ctx, root, popup.value());
    } else {
      ctx.open_popup_at(popup, {r.rect.min.x, r.rect.max.y});
    }
  }

  const MenuStyleCallback style_cb = menu_popup_style_callback(theme);
  bool shown = false;
  if (in_menu) {
    const auto sub_state = menu_nav_state_by_id(ctx, popup);
    // After Left or Escape closes a sub-menu, the resting pointer still hovers its row and would
    // reopen it at once. The guard holds until the pointer moves, or a click or key asks for the
    // menu.
    const bool guard = !opened_by_key && !keyboard_activated && !r.clicked_by_pointer && pointer_is_still(ctx) &&
                       sub_state && sub_state->closed;
    // Read again instead of using was_open, because a key may have opened the sub-menu a few lines
    // above.
    bool open = open_submenu_of(ctx, root) == popup.value();
    if (!r.enabled) {
      if (open) set_open_submenu(ctx, root, 0);
      open = false;
    } else if (keyboard_activated && was_open) {
      set_open_submenu(ctx, root, 0);  // the toggle closes it
      open = false;
    } else if (!open && !guard && (r.hovered || r.clicked())) {
      // Hover opens at once, unless keyboard navigation holds another sub-menu.
      const std::uint64_t other = open_submenu_of(ctx, root);
      const auto other_state = other != 0 ? menu_nav_state_by_id(ctx, Id::from_raw(other)) : std::nullopt;
      // With the keyboard inside sub-menu A and the pointer resting on row B, hovering B does not
      // take over, but a click does. Moving the pointer ends the hold, since menu_nav_begin then
      // clears A's keyboard_active.
      const bool held = other_state && other_state->keyboard_active && !other_state->closed;
      if (r.clicked() || !held) {
        set_open_submenu(ctx, popup, 0);
        set_open_submenu(ctx, root, popup.value());
        open = true;
      }
    } else if (open && !r.hovered) {
      // The pointer reached another row of the parent menu.
      const std::uint64_t over = hovered_menu_row(ctx, root);
      const bool keyboard_held = sub_state && sub_state->keyboard_active && !sub_state->closed;
      // An `over` of 0 means no row is known to be under the pointer, as when it has moved into
      // the sub-menu, so the sub-menu stays open.
      if (over != 0 && over != button.value() && !keyboard_held) {
        set_open_submenu(ctx, root, 0);
        open = false;
      }
    }
    if (open && !guard) {
      const Rect parent_rect = ctx.area_rect(root).value_or(r.rect);
      const auto last = ctx.area_rect(popup);
      // Last frame's width is used when there is one; otherwise it is estimated, so a stored
      // layout width of 148 is placed as 160.
      const float width = last && ctx.area_was_shown_last_frame(popup)
                              ? last->width()
                              : menu_layout_width(ctx, popup) + menu_margin_sum;
      const SubmenuPlacement at = place_submenu(parent_rect, r.rect, width, ctx.screen_rect());
      const AreaResult shown_area = show_menu_area(ctx, popup, at.pos, at.pivot, style_cb, level, theme, body);
      // The sub-menu is a separate area, so its rectangle is added to the open popup for presses
      // in it to count as inside.
      ctx.extend_open_popup(shown_area.rect);
      shown = true;
      // Keyboard navigation inside keeps it the parent's open sub-menu.
      const auto after = menu_nav_state_by_id(ctx, popup);
      // Testing `closed` keeps a sub-menu that Left or Escape closed while its body ran from being
      // put back.
      if (after && after->keyboard_active && !after->closed && open_submenu_of(ctx, root) == 0) {
        set_open_submenu(ctx, root, popup.value());
      }
    }
  } else {
    if (r.enabled && (keyboard_activated || r.clicked_by_pointer)) {
      if (was_open) {
        // was_open is the state before this pass's requests. The second test keeps a popup that a
        // switch or key opened above from being opened twice.
        ctx.close_popup_if_open(popup);
      } else if (!ctx.is_popup_open(popup)) {
        set_open_submenu(ctx, popup, 0);
        ctx.open_popup_at(popup, {r.rect.min.x, r.rect.max.y});
      }
    }
    if (ctx.is_popup_open(popup)) {
      ctx.keep_popup_open(popup);
      ctx.extend_open_popup(r.rect);  // a press on the heading toggles; it does not count as outside
      show_menu_area(ctx, popup, {r.rect.min.x, r.rect.max.y}, Align2::left_top(), style_cb, level, theme, body);
      shown = true;
    }
    if (was_open && r.clicked_by_pointer) surrender_focus(ctx, button);
    // Asked afresh, since the menu's body may have closed the popup while it ran.
    if (!ctx.is_popup_open(popup)) paint_heading_focus_ring(region, r, theme);
  }
  // Focus may have been requested or given up since the face was drawn, so the response is brought
  // up to date for the caller.
  r.has_focus = ctx.has_focus(button);
  return {r, shown};
}

// --- popups and their chains --------------------------------------------------------

void close_popup_chain(Context& ctx, Id popup) {
  std::vector<std::uint64_t> visited;
  std::uint64_t id = popup.value();
  // The visited list ends the walk if the slots ever form a loop; otherwise it ends at a menu with
  // no open sub-menu.
  while (id != 0 && std::find(visited.begin(), visited.end(), id) == visited.end()) {
    visited.push_back(id);
    const Id p = Id::from_raw(id);
    ctx.close_popup_if_open(p);
    // The next id must be read before the slot is cleared, or the walk would stop at the first
    // popup.
    const std::uint64_t next = open_submenu_of(ctx, p);
    set_open_submenu(ctx, p, 0);
    id = next;
  }
}

// For a parent from 200 to 300, a width of 160 and a screen from 0 to 400, the right side would
// end at 460 but the left would start at 40, so the sub-menu's right edge is put at 200. If the
// parent starts at 100 the left side fails as well, and the right is kept. The vertical position
// is not fitted to the screen.
SubmenuPlacement place_submenu(Rect parent_menu, Rect row, float width, Rect screen) {
  const float top = row.min.y - 6.0f;  // the sub-menu's first row level with its row
  if (parent_menu.max.x + width <= screen.max.x || parent_menu.min.x - width < screen.min.x) {
    return {{parent_menu.max.x, top}, Align2::left_top()};
  }
  return {{parent_menu.min.x, top}, Align2::right_top()};
}

}  // namespace tessel
