/*
 * This code draws the window's own controls and outline and turns pointer presses near the
 * window's edges into resize requests. window_controls stores the rectangle its buttons cover,
 * stamped with the frame number, and handle_window_edge_resize reads it so that a press on a
 * button near the corner does not start a resize. The controls therefore have to be built before
 * the edge handling in each frame. Minimize, maximize and resize go out as viewport commands,
 * while a close is only returned to the caller.
 */
#include "kit/tessel/chrome/window_chrome.hpp"

#include <cmath>

#include "kit/tessel/i18n/catalog.hpp"
#include "kit/tessel/primitives/text.hpp"
#include "kit/tessel/ui/input_queries.hpp"

namespace tessel {
namespace {

// Depth of the straight edge zones, measured inwards. The corner squares below are larger, so a
// diagonal resize is easier to hit.
constexpr float band = 7.0f;
constexpr float corner = 12.0f;

Color32 black_alpha(std::uint8_t a) { return Color32::premultiplied(0, 0, 0, a); }

// Storing and loading share this one key, so a context remembers a single controls rectangle: the
// last one stored.
Id controls_rect_key() { return Id::from_text("tolvane-window-controls-rect"); }

void paint_glyph(const Painter& p, WindowControlKind kind, bool maximized, Vec2 c) {
  const Color32 ink = black_alpha(0x91);
  auto at = [c](float x, float y) { return Vec2{c.x + x, c.y + y}; };
  switch (kind) {
    case WindowControlKind::Minimize:
      p.line_segment(at(-2.65f, 0), at(2.65f, 0), {1.2f, ink});
      break;
    case WindowControlKind::Close:
      p.line_segment(at(-2.25f, -2.25f), at(2.25f, 2.25f), {1.1f, ink});
      p.line_segment(at(-2.25f, 2.25f), at(2.25f, -2.25f), {1.1f, ink});
      break;
    case WindowControlKind::MaximizeRestore:
      // Both states draw two filled triangles. When maximized their right angles face the centre,
      // otherwise they face the outer corners, so the arrows point inwards or outwards.
      if (maximized) {
        p.path({at(-0.55f, -2.45f), at(-0.55f, -0.55f), at(-2.45f, -0.55f)}, true, ink, {});
        p.path({at(0.55f, 2.45f), at(0.55f, 0.55f), at(2.45f, 0.55f)}, true, ink, {});
      } else {
        p.path({at(-2.45f, -0.55f), at(-2.45f, -2.45f), at(-0.55f, -2.45f)}, true, ink, {});
        p.path({at(2.45f, 0.55f), at(2.45f, 2.45f), at(0.55f, 2.45f)}, true, ink, {});
      }
      break;
  }
}

CursorIcon cursor_for(ResizeDirection d) {
  switch (d) {
    case ResizeDirection::NorthWest: case ResizeDirection::SouthEast: return CursorIcon::ResizeNwSe;
    case ResizeDirection::NorthEast: case ResizeDirection::SouthWest: return CursorIcon::ResizeNeSw;
    case ResizeDirection::West: case ResizeDirection::East: return CursorIcon::ResizeHorizontal;
    case ResizeDirection::North: case ResizeDirection::South: return CursorIcon::ResizeVertical;
  }
  return CursorIcon::Default;
}

// The bands the window manager resizes from; the controls stay plain.
void add_resize_zones(Context& ctx, Rect w, const std::optional<WindowControlsRect>& controls) {
  const float l = w.min.x, t = w.min.y, r = w.max.x, b = w.max.y;
  ctx.add_hit_zone({{{l, t}, {l + band, b}}, HitKind::ResizeLeft});
  ctx.add_hit_zone({{{r - band, t}, {r, b}}, HitKind::ResizeRight});
  ctx.add_hit_zone({{{l, t}, {r, t + band}}, HitKind::ResizeTop});
  ctx.add_hit_zone({{{l, b - band}, {r, b}}, HitKind::ResizeBottom});
  // The corner squares overlap the ends of the bands, and the controls overlap both, so the zones
  // are added from the general to the specific.
  ctx.add_hit_zone({{{l, t}, {l + corner, t + corner}}, HitKind::ResizeTopLeft});
  ctx.add_hit_zone({{{r - corner, t}, {r, t + corner}}, HitKind::ResizeTopRight});
  ctx.add_hit_zone({{{l, b - corner}, {l + corner, b}}, HitKind::ResizeBottomLeft});
  ctx.add_hit_zone({{{r - corner, b - corner}, {r, b}}, HitKind::ResizeBottomRight});
  // A rectangle from an earlier frame is ignored, so controls that are no longer shown leave no
  // dead spot in the resize zones.
  if (controls && controls->frame == ctx.frame_nr()) ctx.add_hit_zone({controls->rect, HitKind::Normal});
}

}  // namespace

WindowControlLabels window_control_labels(Language language) {
  const auto l = static_cast<std::uint8_t>(language);
  return {std::string(kit_text(l, "window.close")), std::string(kit_text(l, "window.minimize")),
          std::string(kit_text(l, "window.maximize")), std::string(kit_text(l, "window.restore"))};
}

// An unfocused window gets the same grey for all three buttons; the pressed dimming applies on top
// of either colour.
Color32 window_control_colour(WindowControlKind kind, bool window_focused, bool pressed) {
  Color32 c = Color32::hex(0x55555C);
  if (window_focused) {
    switch (kind) {
      case WindowControlKind::Close: c = Color32::hex(0xFF5F57); break;
      case WindowControlKind::Minimize: c = Color32::hex(0xFEBC2E); break;
      case WindowControlKind::MaximizeRestore: c = Color32::hex(0x28C840); break;
    }
  }
  if (!pressed) return c;
  auto dim = [](std::uint8_t v) { return static_cast<std::uint8_t>(std::lround(v * 0.8f)); };
  // The alpha 0xCC is 204 of 255, or 0.8. Scaling the premultiplied channels by the same 0.8 keeps
  // the hue and makes the button 80% opaque.
  return Color32::premultiplied(dim(c.r), dim(c.g), dim(c.b), 0xCC);
}

bool window_controls(Region& region, const Theme& theme, bool maximized, bool window_focused,
                     const WindowControlLabels& labels) {
  Context& ctx = region.ctx();
  // 55 is two steps of 21 plus one circle 13 wide, so the three circles fill the width exactly.
  auto [area, area_resp] = region.allocate_exact_size({55.0f, 26.0f}, Sense::hover());
  const float left = area.min.x;
  const float cy = area.center().y;
  const WindowControlKind order[3] = {WindowControlKind::Minimize, WindowControlKind::MaximizeRestore,
                                      WindowControlKind::Close};
  bool close = false;
  Rect all = Rect::nothing();
  const Painter& p = region.painter();
  for (int i = 0; i < 3; ++i) {
    const WindowControlKind kind = order[i];
    // The centres lie 6.5, 27.5 and 48.5 from the left edge.
    const Vec2 c{left + 21.0f * static_cast<float>(i) + 6.5f, cy};
    // Each hit rectangle is 20 wide, which leaves 1 unit between neighbours and reaches 3.5 beyond
    // the allocated area at both ends.
    const Rect hit{{c.x - 10.0f, c.y - 13.0f}, {c.x + 10.0f, c.y + 13.0f}};
    all = all.union_with(hit);
    // The id comes from fixed text and the kind, not from the region, so it stays the same
    // wherever the controls are placed. Two sets in one context would share their ids.
    const Id id = Id::from_text("tolvane-window-control").with(static_cast<std::uint64_t>(kind));
    const Response r = region.interact(hit, id, Sense::clicks());
    const std::string& label = kind == WindowControlKind::Close      ? labels.close
                               : kind == WindowControlKind::Minimize ? labels.minimize
                               : maximized                           ? labels.restore
                                                                     : labels.maximize;
    AccessNode node;
    node.id = id;
    node.role = AccessRole::Button;
    node.rect = hit;
    node.label = label;
    ctx.record_access_node(std::move(node));

    p.circle_filled(c, 6.5f, window_control_colour(kind, window_focused, r.is_pointer_button_down_on));
    p.circle(c, 6.5f, Color32::transparent(), {0.75f, black_alpha(window_focused ? 0x24 : 0x18)});
    const bool focused = r.has_focus && ctx.input().window_focused();
    if (focused) p.circle(c, 5.5f, Color32::transparent(), {1.5f, theme.text});
    // Hovering anywhere in the area shows all three glyphs. A button's own hover also covers the
    // strip of its hit rectangle outside the area, and keyboard focus shows just that button's
    // glyph.
    if (area_resp.hovered || r.hovered || focused) paint_glyph(p, kind, maximized, c);

    if (r.fake_primary_click || r.clicked_by_pointer) {
      if (kind == WindowControlKind::Minimize) ctx.send_viewport_command(MinimizeCommand{});
      // The command asks for the opposite of the state passed in. Nothing is remembered here, so
      // the caller must pass the new state in later frames.
      if (kind == WindowControlKind::MaximizeRestore) ctx.send_viewport_command(MaximizeCommand{!maximized});
      if (kind == WindowControlKind::Close) close = true;
    }
    show_hover_text(r, label);
  }
  // The union of the hit rectangles is stored, not the allocated area, so the overhanging strips
  // are kept free of resizing too.
  store_window_controls_rect(ctx, all);
  return close;
}

void paint_root_hairline(Context& ctx) {
  const WindowFlags flags = viewport_window_flags(ctx);
  if (flags.maximized || flags.fullscreen) return;
  const Rect screen = ctx.screen_rect();
  const Painter p(&ctx, {Order::Foreground, Id::from_text("tolvane-root-hairline")}, screen);
  p.rect_stroke(screen.shrink(0.5f), CornerRadius::same(10), {1.0f, Color32::premultiplied(0x1A, 0x1A, 0x1A, 0x1A)},
                StrokeKind::Inside);
}

// Corners are tested before bands because they overlap: (5, 5) is also in the west band and would
// otherwise resize only sideways. The tests have no outer limit, so a point beyond an edge still
// counts as on it.
std::optional<ResizeDirection> window_edge_zone(Rect w, Vec2 p) {
  const bool left_corner = p.x <= w.min.x + corner;
  const bool right_corner = p.x >= w.max.x - corner;
  const bool top_corner = p.y <= w.min.y + corner;
  const bool bottom_corner = p.y >= w.max.y - corner;
  if (left_corner && top_corner) return ResizeDirection::NorthWest;
  if (left_corner && bottom_corner) return ResizeDirection::SouthWest;
  if (right_corner && top_corner) return ResizeDirection::NorthEast;
  if (right_corner && bottom_corner) return ResizeDirection::SouthEast;
  if (p.x <= w.min.x + band) return ResizeDirection::West;
  if (p.x >= w.max.x - band) return ResizeDirection::East;
  if (p.y <= w.min.y + band) return ResizeDirection::North;
  if (p.y >= w.max.y - band) return ResizeDirection::South;
  return std::nullopt;
}

void handle_window_edge_resize(Context& ctx, const ResizeHandler& handler) {
  const TitleBarInput in = title_bar_input(ctx);
  if (in.maximized || in.fullscreen) return;
  const Rect window = ctx.screen_rect();
  const auto controls = load_window_controls_rect(ctx);
  // The zones are added before the pointer is looked at, so they are present even in frames
  // without a pointer.
  add_resize_zones(ctx, window, controls);
  if (!in.pointer) return;
  // A drag that wanders into the edge keeps its own cursor and starts no resize; a fresh press
  // still passes.
  if (!in.primary_pressed && ctx.is_anything_dragged()) return;
  if (controls && controls->frame == ctx.frame_nr() && controls->rect.contains(*in.pointer)) return;
  const auto zone = window_edge_zone(window, *in.pointer);
  if (!zone) return;
  ctx.set_cursor_icon(cursor_for(*zone));
  // Hovering stops here with only the cursor changed; the rest needs a press in this frame.
  if (!in.primary_pressed) return;
  // The same press may have begun a drag on a widget under the edge. It is ended first, so that
  // the widget does not follow the pointer during the resize.
  ctx.stop_dragging();
  // A handler replaces the viewport command; the two are never both used.
  if (handler) {
    handler(*zone);
  } else {
    ctx.send_viewport_command(BeginResizeCommand{*zone});
  }
}

ChromeWindowOptions chrome_viewport_builder(std::string title) {
  // The fields are filled by position: after the title, transparent is true and decorations is
  // false.
  return {std::move(title), true, false};
}

float menu_bar_titles_width(Region& region, std::span<const std::string> titles) {
  // This return also keeps titles.size() - 1 below from wrapping round to a huge value.
  if (titles.empty()) return 0.0f;
  const Style& style = region.style();
  const FontId font = style.text_styles.contains(TextStyle::Button) ? style.text_style_font(TextStyle::Button)
                                                                     : FontId::proportional(14.0f);
  float w = 0.0f;
  for (const std::string& t : titles) w += text_width(region.ctx(), t, font) + 14.0f;
  return w + static_cast<float>(titles.size() - 1);
}

MenuBarColours menu_bar_style_metrics(const Context& ctx) {
  const Visuals& v = ctx.style()->visuals;
  return {v.panel_fill, v.text_color(), v.weak_text(), v.selection.bg_fill, v.widgets.noninteractive.bg_stroke.color};
}

void store_window_controls_rect(Context& ctx, Rect rect) {
  // The frame number lets readers tell this frame's rectangle from a leftover one.
  ctx.memory().insert_temp(controls_rect_key(), WindowControlsRect{ctx.frame_nr(), rect});
}

// Returns the last stored rectangle whatever its age, or none before the first store; callers must
// compare the frame themselves.
std::optional<WindowControlsRect> load_window_controls_rect(Context& ctx) {
  return ctx.memory().get_temp<WindowControlsRect>(controls_rect_key());
}

}  // namespace tessel
