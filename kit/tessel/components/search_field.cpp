/*
 * Runs a one-line query editor together with its magnifier, clear button and key-cap hint. Each
 * pass settles Escape first, before the editor sees the input, then runs the editor, the clear
 * button and the strip over the magnifier, and paints the chrome at the end into a painter slot
 * reserved ahead of the editor. The part ids derive from the region's id and the configured salt,
 * which lets a caller name the editor from outside. A flag kept in temporary memory under the
 * editor's id carries an input method's composition from one pass to the next.
 */
#include "kit/tessel/components/search_field.hpp"

#include <algorithm>
#include <cmath>

#include "kit/tessel/animation/transition.hpp"
#include "kit/tessel/components/detail/field_chrome.hpp"
#include "kit/tessel/components/detail/own_value.hpp"
#include "kit/tessel/primitives/icons.hpp"
#include "kit/tessel/primitives/text.hpp"
#include "kit/tessel/theme/colors.hpp"
#include "kit/tessel/ui/accessibility_records.hpp"
#include "kit/tessel/ui/focus_queries.hpp"
#include "kit/tessel/ui/input_queries.hpp"
#include "kit/tessel/ui/memory_values.hpp"
#include "kit/tessel/ui/text_edit.hpp"

namespace tessel {
namespace {

using detail::FieldMetrics;
using detail::field_metrics;

// Values of one pass for the chrome painter. key_hint points into the caller's config, so a Chrome
// must not outlive that call. focus is the animated level from 0 to 1, while editor_focused is the
// immediate state and leaves the window's own focus out, so the key hint stays hidden when the
// window goes to the background.
struct Chrome {
  Rect rect;
  float radius;
  float focus;
  bool enabled;
  float width;
  bool has_text;
  bool editor_focused;
  const std::optional<std::string>* key_hint;
};

// slot draws the glow, body and border beneath the editor's text; painter draws the icon and the
// hint on top of what is already there. Swapping them would cover the text.
void paint_search_field_chrome(const Painter& painter, const Painter& slot, const Theme& theme, const Chrome& c) {
  const auto [body, edge] = detail::field_body(theme, c.enabled);
  // The border starts as the body tinted towards the theme's border and slides to the accent as
  // focus rises.
  const Color32 k = mix_colors(mix_colors(body, theme.border, edge), theme.accent, c.focus);
  const Rect& r = c.rect;
  if (c.enabled && c.focus > 0.02f) {
    detail::paint_field_glow(slot, r, c.radius, k, c.focus * 38.0f);
  }
  slot.rect_filled(r, CornerRadius::same(c.radius), body);
  if (c.enabled && theme.dark) {
    slot.line_segment({r.left() + c.radius, r.bottom() - 0.5f}, {r.right() - c.radius, r.bottom() - 0.5f},
                      {1.0f, Color32::premultiplied(12, 12, 12, 12)});
  }
  slot.rect_stroke(r, CornerRadius::same(c.radius), {1.0f + 0.5f * c.focus, k}, StrokeKind::Inside);

  const float cy = r.center().y;
  // The same 64 threshold gives the editor its left reserve of 28 in search_field. The icon is
  // centred 15 in and 14.5 wide, so it ends at 22.25 and clears the editor; change both places
  // together.
  if (c.width >= 64.0f) {
    const Color32 colour = c.enabled ? mix_colors(theme.text_muted, theme.accent_text, c.focus)
                                     : scale_color(theme.text_muted, 0.45f);
    paint_icon(icon::Search, painter, Rect::from_center_size({r.left() + 15.0f, cy}, {14.5f, 14.5f}), colour);
  }
  // Text, focus or a field narrower than 96 hides the hint. The clip keeps a long hint inside the
  // field.
  if (!c.has_text && !c.editor_focused && c.key_hint->has_value() && c.width >= 96.0f) {
    paint_key_hint(painter.with_clip_rect(r), theme, **c.key_hint, r.right() - 6.0f, cy);
  }
}

}  // namespace

// Must follow the same steps as search_field: region id, salt, then "input". The select popup uses
// it to request focus before the field itself has run in that pass.
Id search_field_editor_id(const Region& region, std::uint64_t id_salt) {
  return region.id().with(id_salt).with("input");
}

// The minimum is capped by the room as well, because clamp needs its lower bound not to exceed the
// upper one. With room 50, preferred 280 and minimum 72 the cap is 50, the lower bound becomes 50
// and the result is 50. A preferred width that is not finite fills the room.
float text_field_width(const Region& region, float preferred, float minimum) {
  const float a = region.available_width();
  if (std::isfinite(a)) {
    const float cap = std::max(a, 24.0f);
    const float p = std::isfinite(preferred) ? preferred : cap;
    return std::clamp(p, std::min(cap, minimum), cap);
  }
  // Unbounded room cannot be filled, so a preferred width that is not finite becomes 240, or the
  // minimum if that is larger.
  return std::isfinite(preferred) ? std::max(preferred, minimum) : std::max(minimum, 240.0f);
}

void clear_search_text(Context& ctx, Id editor, std::string& text) { clear_text_edit(ctx, editor, text); }

float paint_key_hint(const Painter& painter, const Theme& theme, std::string_view text, float right, float cy) {
  Context& ctx = painter.ctx();
  const Color32 text_colour = mix_colors(theme.text, theme.text_muted, 0.28f);
  auto galley = layout_text_no_wrap(ctx, text, FontId::monospace(10.5f));
  // A text 8 wide would give 20 and is raised to 22, so that a single character still gets a full
  // cap; a text 30 wide gives 42.
  const float w = std::max(galley->size.x + 12.0f, 22.0f);
  const Rect chip{{right - w, cy - 9.5f}, {right, cy + 9.5f}};
  // The face stops 1.5 above the chip's bottom, and the strip of base left visible there reads as
  // the key's thickness. The text is centred on the face, not on the chip.
  const Rect face{chip.min, {chip.max.x, chip.max.y - 1.5f}};
  Color32 base, fill, outline, top;
  if (theme.dark) {
    base = Color32::unmultiplied(0, 0, 0, 125);
    fill = mix_colors(theme.raised, theme.hover, 0.42f);
    outline = mix_colors(theme.border, Color32::white(), 0.14f);
    top = Color32::unmultiplied(255, 255, 255, 26);
  } else {
    base = mix_colors(theme.border, theme.text_muted, 0.32f);
    fill = theme.raised;
    outline = mix_colors(theme.border, theme.text_muted, 0.28f);
    top = Color32::unmultiplied(255, 255, 255, 200);
  }
  painter.rect_filled(chip, CornerRadius::same(5), base);
  painter.rect_filled(face, CornerRadius::same(5), fill);
  painter.rect_stroke(face, CornerRadius::same(5), {1.0f, outline}, StrokeKind::Inside);
  painter.line_segment({face.left() + 4.0f, face.top() + 1.0f}, {face.right() - 4.0f, face.top() + 1.0f},
                       {1.0f, top});
  paint_galley_at(painter, galley, face.center() - galley->size * 0.5f, text_colour);
  return w;
}

SearchFieldResult search_field(Region& region, const SearchFieldConfig& config) {
  Context& ctx = region.ctx();
  const Id f = region.id().with(config.id_salt);
  // Without a caller's string the lambda re-enters this function with the config that
  // show_with_own_value supplies. The code below dereferences text, so this branch has to come
  // first.
  if (config.text == nullptr) {
    return detail::show_with_own_value(ctx, f, config, &SearchFieldConfig::text,
                                       [&](const SearchFieldConfig& own) { return search_field(region, own); });
  }
  std::string& text = *config.text;
  const Theme theme = current_theme(region);
  const Id input = f.with("input");
  const Id ime_key = input.with("ime-composition");
  const FieldMetrics m = field_metrics(theme, config.size);
  const float w = text_field_width(region, config.width.value_or(280.0f), 72.0f);
  const std::string& label = config.label ? *config.label : config.placeholder;
  SearchFieldResult out;

  // Escape belongs to an input method while it composes.
  bool composing = false, active = false, handle_escape = false;
  // A pointer press or Tab may be moving focus, so such a pass skips the Escape handling and
  // resets the stored composition flag to false.
  if (!pointer_press_or_tab_this_frame(ctx) && has_focus_or_fallback(ctx, input)) {
    // active starts from the previous pass and is also raised by an ImeEvent of this one. An
    // Escape that ends a composition therefore still counts as the input method's, although the
    // preedit is already empty by then.
    composing = temp_bool(ctx, ime_key).value_or(false);
    active = composing;
    for (const Event& e : ctx.input().events()) {
      if (const auto* ime = std::get_if<ImeEvent>(&e)) {
        composing = ime->kind == ImeKind::Preedit && !ime->text.empty();
        active = true;
      }
    }
    handle_escape = region.is_enabled();
  }
  // Written on each pass, focused or not, so that an abandoned composition cannot claim a later
  // Escape.
  store_temp_bool(ctx, ime_key, composing);

  if (handle_escape) {
    if (active) {
      // The input method had this Escape; the editor must neither revert nor let go.
      if (consume_escape_key(ctx)) take_focus(ctx, input);
    } else if (!text.empty()) {
      // Consuming the key hides it from code later in the pass, such as the Escape check of a
      // select popup around this field, which would otherwise close along with the clearing.
      if (consume_escape_key(ctx)) {
        clear_search_text(ctx, input, text);
        out.cleared = true;
        take_focus(ctx, input);
      }
    } else if (escape_pressed(ctx)) {
      // An empty field lets go and leaves the Escape to its dialog.
      surrender_focus(ctx, input);
    }
  }

  auto [rect, field_resp_unused] = region.allocate_exact_size({w, m.height}, Sense::hover());
  const float cy = rect.center().y;
  float right_reserve = 8.0f;
  // Decided before the editor runs, so the first typed character gets its clear button in the next
  // pass. The value 28 doubles as the mark that the button exists; a key hint reserves at least 20
  // + 12 = 32 and cannot be mistaken for it.
  if (!text.empty() && w >= 52.0f) {
    right_reserve = 28.0f;
  } else if (config.key_hint) {
    right_reserve = std::max(text_width(ctx, *config.key_hint, FontId::proportional(10.5f)) + 10.0f, 20.0f) + 12.0f;
  }
  const float left_reserve = w >= 64.0f ? 28.0f : 4.0f;
  // Keeps the editor 24 wide when the reserves would squeeze it. A field 280 wide with text gives
  // an editor from 28 to 252. At 72 with text, the right reserve would end it at 44, so the end
  // moves to 28 + 24 = 52.
  const float x0 = std::min(rect.left() + left_reserve, rect.right() - 24.0f);
  const float x1 = std::min(rect.right(), std::max(rect.right() - right_reserve, x0 + 24.0f));
  const Rect editor_rect{{x0, rect.top()}, {x1, rect.bottom()}};
  // Reserved before the editor paints, because the focus level and the final text are known after
  // the editor and the button have run, yet the body has to lie under the text.
  const SlotId slot = region.painter().add_slot();

  TextEditSpec spec;
  spec.hint = config.placeholder;
  spec.font = FontId::proportional(m.text);
  TextEditResponse edit = text_edit_singleline(region, input, editor_rect, text, spec);
  out.response = edit.response;
  if (edit.changed) out.response.changed = true;

  if (right_reserve == 28.0f) {
    const Rect c = Rect::from_center_size({rect.right() - 14.0f, cy}, {20, 20});
    const Response clear = region.interact(c, f.with("clear"), Sense::clicks());
    labeled_button_accessibility(ctx, clear, config.clear_label);
    // The editor has already run with the old text in this pass, hence the repaint request.
    if (clear.clicked() && region.is_enabled()) {
      clear_search_text(ctx, input, text);
      out.response.changed = true;
      take_focus(ctx, input);
      out.cleared = true;
      ctx.request_repaint();
    }
    if (region.is_visible()) {
      const Painter& p = region.painter();
      const bool focused = clear.has_focus && ctx.input().window_focused();
      if (clear.hovered || clear.has_focus) p.circle_filled(c.center(), 8.5f, theme.hover);
      if (focused) p.circle(c.center(), 8.5f, {}, {1.25f, theme.accent});
      paint_icon(icon::Close, p, Rect::from_center_size(c.center(), {12, 12}),
                 clear.hovered ? theme.text : theme.text_muted);
    }
  }

  // Clicks on the magnifier's strip go to the editor; the strip does not take focus itself.
  const Response lead = region.interact(Rect{rect.min, {x0, rect.bottom()}}, f.with("lead"), Sense::clicks().without_focus());
  if (lead.clicked() && region.is_enabled()) take_focus(ctx, input);

  // Read after the clicks above, which may have moved focus in this pass.
  const bool editor_focused = ctx.has_focus(input) && ctx.input().window_focused();
  if (region.is_visible() && rect.intersects(region.clip_rect())) {
    const float level = animate_transition(ease_out_cubic, ctx, f.with("focus"), theme.reduced_motion, true, 0.14f,
                                           editor_focused ? 1.0f : 0.0f)
                            .value;
    const Chrome chrome{rect, m.radius, level, region.is_enabled(), w, !text.empty(), ctx.has_focus(input),
                        &config.key_hint};
    paint_search_field_chrome(region.painter(), region.painter().at_slot(slot), theme, chrome);
  }

  // Escape empties the text before the editor runs, so the editor's own change report cannot be
  // relied on for it. The two recording branches exclude each other, which leaves one node per
  // pass from here, holding the final text.
  if (out.cleared) {
    out.response.changed = true;
    if (ctx.accessibility_enabled()) {
      ctx.record_access_node(AccessNode{input, AccessRole::TextInput, label, text, editor_rect, region.is_enabled(), {}});
    }
  }
  if (region.is_enabled() && editor_focused) set_focus_keys(ctx, input, FocusKeys{true, true, true});
  if (ctx.accessibility_enabled() && !out.cleared) {
    ctx.record_access_node(AccessNode{input, AccessRole::TextInput, label, text, editor_rect, region.is_enabled(), {}});
  }
  return out;
}

}  // namespace tessel
