/*
 * Runs a numeric field with minus and plus buttons, whose middle part is either a draggable number
 * or a text editor. Each pass number_field handles the buttons, then Escape, then the value area,
 * and only then applies the steps and writes the caller's value. The value area never touches that
 * value; it returns a proposal that number_field accepts or drops. Typed text, the drag total and
 * the press flag live in the context's memory under ids derived from the editor, so both modes
 * share state between passes. The frame is painted last, into a slot reserved beneath the content.
 */
#include "kit/tessel/components/number_field.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "core/base/float_text.hpp"
#include "kit/tessel/animation/transition.hpp"
#include "kit/tessel/components/detail/field_chrome.hpp"
#include "kit/tessel/components/detail/own_value.hpp"
#include "kit/tessel/i18n/catalog.hpp"
#include "kit/tessel/i18n/window_language.hpp"
#include "kit/tessel/primitives/icons.hpp"
#include "kit/tessel/primitives/text.hpp"
#include "kit/tessel/theme/colors.hpp"
#include "kit/tessel/ui/accessibility_records.hpp"
#include "kit/tessel/ui/focus_queries.hpp"
#include "kit/tessel/ui/input_queries.hpp"
#include "kit/tessel/ui/memory_values.hpp"
#include "kit/tessel/ui/number_text.hpp"
#include "kit/tessel/ui/text_edit.hpp"

namespace tessel {
namespace {

using detail::FieldMetrics;

constexpr float button_width = 24.0f;
constexpr double drag_speed = 0.2;   // of a step per point
constexpr double fine_factor = 0.1;  // with Shift held

// Compares bit patterns, so a NaN equals an identical NaN and does not count as a change, while
// 0.0 and -0.0 differ.
bool same_bits(double a, double b) noexcept { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

bool decimal_comma(std::uint8_t language) noexcept { return language >= 5 && language <= 9; }

// The whole text must be a number: " +1.5 " gives 1.5, "1.5x" gives none. The plus is removed by
// hand because std::from_chars does not accept one. It does accept "inf" and "nan", so callers
// must expect results that are not finite.
std::optional<double> parse_plain(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  double v = 0.0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

// std::clamp needs min <= max, so clamp passes the value through when the bounds are not valid.
struct Bounds {
  bool valid;
  double min;
  double max;
  double clamp(double v) const noexcept { return valid ? std::clamp(v, min, max) : v; }
};

// The text the editor starts from: every digit of the value.
std::string typing_text(std::uint8_t language, double value) {
  return localize_decimal(language, format_number_value(value));
}

// A fixed number of decimals shapes only this text, so 1.5 with two decimals reads 1.50;
// typing_text still offers the full value.
std::string display_text(std::uint8_t language, const NumberFieldConfig& config, double value) {
  const std::string number = config.decimals ? fmt::format("{:.{}f}", value, *config.decimals)
                                              : format_number_value(value);
  return config.prefix + localize_decimal(language, number) + config.suffix;
}

std::optional<double> read_typed(std::uint8_t language, std::string_view text) {
  return decimal_comma(language) ? number_field_parse(text) : parse_plain(text);
}

// What the value area hands back: value is a proposal, equal to the incoming one when the user
// changed nothing.
struct ValueArea {
  Response response;
  double value;
};

// The number itself: our own drag-value, whose click starts typing.
ValueArea number_field_value_area(Region& controls, Rect v, const FontId& font, Bounds bounds, double value, Id editor,
                                  const NumberFieldConfig& config, const Theme& theme) {
  Context& ctx = controls.ctx();
  Memory& mem = ctx.memory();
  const std::uint8_t language = active_language_byte(ctx);
  ValueArea out{{}, value};
  ChildSpec spec;
  spec.id_salt = "center";
  spec.max_rect = v;
  spec.layout = Layout::left_to_right(Align::Center);
  spec.clip = true;
  controls.child(spec, [&](Region& area) {
    // Without valid bounds the number is still shown but can be neither dragged nor typed into.
    if (!bounds.valid) area.disable();
    const bool enabled = area.is_enabled();
    // A press gives the number focus but only a click (not a drag) types.
    const Id press_key = editor.with("press");
    const bool typing = enabled && ctx.has_focus(editor) && !temp_bool(ctx, press_key).value_or(false);
    std::optional<std::string> typed = mem.get_temp<std::string>(editor);
    // The frame the typed text was last kept in: text left behind by a field
    // that was not drawn since (its row showed another note) is stale.
    const Id typed_frame = editor.with("typed-frame");
    auto keep_typed = [&](std::string text) {
      mem.insert_temp<std::string>(editor, std::move(text));
      mem.insert_temp<std::uint64_t>(typed_frame, ctx.frame_nr());
    };

    // Text that does not read as a number leaves the proposal as it was, so a bad entry falls back
    // to the current value.
    auto take = [&](std::string_view text) {
      if (const auto n = read_typed(language, text)) out.value = bounds.clamp(*n);
    };

    if (typing) {
      // Focus gained without a click has no text stored yet, so the editor is seeded here on its
      // first pass.
      if (!typed) typed = typing_text(language, value);
      TextEditSpec edit_spec;
      edit_spec.font = font;
      edit_spec.padding_x = 0.0f;
      edit_spec.select_all_on_focus = true;
      edit_spec.text_color = theme.text;
      std::string text = *typed;
      const TextEditResponse edit = text_edit_singleline(area, editor, v, text, edit_spec);
      out.response = edit.response;
      if (edit.changed && config.apply_while_typing) take(text);
      // Leaving the editor takes the text whether or not apply_while_typing is set, then removes
      // it so that the next edit starts from the value. Otherwise the text is kept and stamped for
      // the next pass.
      if (edit.lost_focus) {
        take(text);
        mem.remove<std::string>(editor);
      } else {
        keep_typed(std::move(text));
      }
      return;
    }

    // Focus went elsewhere without the editor ending the edit (a press on
    // another widget): the typed text is still taken, when it is fresh.
    if (typed) {
      const std::uint64_t kept = mem.get_temp<std::uint64_t>(typed_frame).value_or(0);
      // Text kept in frame 41 is still taken in frame 41 or 42; from frame 43 on it is dropped
      // unread.
      if (kept + 1 >= ctx.frame_nr()) take(*typed);
      mem.remove<std::string>(editor);
    }
    // Uses the same id as the text editor, so focus taken here carries over when the next pass
    // shows the editor instead.
    Response r = area.interact(v, editor, Sense::click_and_drag());
    // Holds the editor back while the pointer is down, since the press may yet turn into a drag.
    store_temp_bool(ctx, press_key, r.is_pointer_button_down_on && !r.clicked_by_pointer);
    // Without this the focus gained by the press would open the editor once the drag ends.
    if (r.drag_stopped) surrender_focus(ctx, editor);
    if (r.dragged && enabled) {
      // The running total is kept unrounded between passes, so slow drags still add up. With step
      // 1 and no decimals, two moves of 2 points from 10 give 10.4, shown as 10, then 10.8, shown
      // as 11.
      double acc = mem.get_temp<double>(editor).value_or(value);
      float dx = r.drag_delta.x;
      // Brings the movement into the layer's own points: at zoom 2 a 10 point drag counts as 5.
      if (const auto zoom = ctx.layer_zoom(r.layer); zoom && *zoom > 0.0f) dx /= *zoom;
      // With step 5 each point moves the value by 1, or by 0.1 with Shift held.
      const double speed = config.step * drag_speed * (ctx.input().modifiers().shift ? fine_factor : 1.0);
      acc = bounds.clamp(acc + static_cast<double>(dx) * speed);
      mem.insert_temp<double>(editor, acc);
      double shown = acc;
      // With two decimals 1.2345 becomes 123.45, then 123, then 1.23, so the value written matches
      // the text displayed.
      if (config.decimals) {
        const double scale = std::pow(10.0, static_cast<double>(*config.decimals));
        shown = std::round(acc * scale) / scale;
      }
      if (std::isfinite(shown)) out.value = shown;
      ctx.set_cursor_icon(CursorIcon::ResizeHorizontal);
    } else if (!r.dragged) {
      // Dropping the total once the drag is over makes the next drag start from the current value.
      mem.remove<double>(editor);
    }
    if (r.clicked_by_pointer && enabled) {
      // Seeds from out.value, which already includes text taken earlier in this pass; the repaint
      // then brings up the editor.
      keep_typed(typing_text(language, out.value));
      take_focus(ctx, editor);
      ctx.request_repaint();
      store_temp_bool(ctx, press_key, false);
    }
    if (ctx.has_focus(editor) && enabled && !r.clicked_by_pointer) ctx.request_repaint();  // by Tab: typing next pass
    if (area.is_visible() && v.intersects(area.clip_rect())) {
      const Color32 colour = enabled ? theme.text : theme.text_muted;
      auto galley = layout_text_no_wrap(ctx, display_text(language, config, out.value), font);
      paint_galley_at(area.painter(), galley, v.center() - galley->size * 0.5f, colour);
    }
    if (r.hovered && !ctx.has_focus(editor) && r.enabled) {
      show_hover_text(r, config.hint ? std::string_view(*config.hint) : kit_text(language, "value.edit_hint"));
    }
    if (r.hovered && enabled) ctx.set_cursor_icon(CursorIcon::ResizeHorizontal);
    out.response = r;
  });
  return out;
}

// What the painter needs from number_field: r is the whole field, d and i the minus and plus
// areas. The responses are borrowed, so they must outlive the paint call.
struct ChromeState {
  Rect r, d, i;
  float radius;
  bool dec_ok, inc_ok;
  const Response* dec;
  const Response* inc;
  Id editor;
};

// Backgrounds, dividers and border go to the reserved slot and so lie under the number; the two
// icons use the ordinary painter. The focus look covers the editor and both buttons, and is
// dropped while the window itself lacks focus.
void paint_number_field_chrome(Region& controls, const Painter& slot, const Theme& theme, const ChromeState& c) {
  Context& ctx = controls.ctx();
  const bool window = ctx.input().window_focused();
  const bool focused = window && (ctx.has_focus(c.editor) || c.dec->has_focus || c.inc->has_focus);
  const float f = animate_transition(ease_out_cubic, ctx, controls.id().with("focus"), theme.reduced_motion, true,
                                     0.14f, focused ? 1.0f : 0.0f)
                      .value;
  const bool enabled = controls.is_enabled();
  const auto [body, edge] = detail::field_body(theme, enabled);
  const Color32 k = mix_colors(mix_colors(body, theme.border, edge), theme.accent, f);
  const auto radius = static_cast<std::uint8_t>(c.radius);
  if (f > 0.02f && enabled) detail::paint_field_glow(slot, c.r, c.radius, k, f * 38.0f);
  slot.rect_filled(c.r, CornerRadius::same(radius), body);
  if (c.dec_ok && (c.dec->hovered || c.dec->has_focus)) {
    // Only the outer corners are rounded, to follow the field's outline; the plus side mirrors
    // this.
    slot.rect_filled(c.d.shrink(1.0f), CornerRadius{radius, 0, radius, 0}, theme.hover);
  }
  if (c.inc_ok && (c.inc->hovered || c.inc->has_focus)) {
    slot.rect_filled(c.i.shrink(1.0f), CornerRadius{0, radius, 0, radius}, theme.hover);
  }
  const Stroke divider{1.0f, mix_colors(body, theme.border, 0.32f)};
  slot.line_segment({c.d.max.x, c.r.min.y + 5.0f}, {c.d.max.x, c.r.max.y - 5.0f}, divider);
  slot.line_segment({c.i.min.x, c.r.min.y + 5.0f}, {c.i.min.x, c.r.max.y - 5.0f}, divider);
  slot.rect_stroke(c.r, CornerRadius::same(radius), {focused ? 1.5f : 1.0f, k}, StrokeKind::Inside);

  auto icon_colour = [&](bool ok, const Response& b) {
    if (!ok) return scale_color(theme.text_muted, 0.35f);
    return b.hovered ? theme.text : theme.text_muted;
  };
  const Painter& p = controls.painter();
  paint_icon(icon::Minus, p, Rect::from_center_size(c.d.center(), {12.5f, 12.5f}), icon_colour(c.dec_ok, *c.dec));
  paint_icon(icon::Plus, p, Rect::from_center_size(c.i.center(), {12.5f, 12.5f}), icon_colour(c.inc_ok, *c.inc));
}

// A button that cannot step is still registered with the same id and label, inside a disabled
// child, so it keeps its place for focus and accessibility.
Response step_button(Region& controls, Rect rect, Id id, bool ok, std::string_view label) {
  Response r;
  if (ok) {
    r = controls.interact(rect, id, Sense::clicks());
  } else {
    ChildSpec off;
    off.disabled = true;
    off.max_rect = rect;
    controls.child(off, [&](Region& d) { r = d.interact(rect, id, Sense::clicks()); });
  }
  labeled_button_accessibility(controls.ctx(), r, label);
  if (ok && r.clicked()) swallow_activation_keys(controls, r);
  return r;
}

}  // namespace

std::string format_number_value(double value) { return mln::plain_text(value); }

std::optional<double> number_field_parse(std::string_view text) {
  const std::string s = collect_number_text(text);
  return parse_plain(s);
}

Id number_field_editor_id(const Region& region, std::uint64_t id_salt) {
  // Must follow the same chain of ids that number_field builds through its "controls" child and
  // the value area; change them together.
  return region.id().with("controls", id_salt).with("center").with("value");
}

Response number_field(Region& region, const NumberFieldConfig& config) {
  Context& ctx = region.ctx();
  const Id f = region.id().with(config.id_salt);
  // With no caller's value the field runs again on a config that carries a value kept under the
  // field's id.
  if (config.value == nullptr) {
    return detail::show_with_own_value(ctx, f, config, &NumberFieldConfig::value,
                                       [&](const NumberFieldConfig& own) { return number_field(region, own); });
  }
  double& value = *config.value;
  const Theme theme = current_theme(region);
  const Id editor_key = f.with("native-editor-id");
  const FieldMetrics m = detail::field_metrics(theme, config.size);
  // Reference for both the changed flag and the Escape restore.
  const double start = value;
  // Equal bounds are valid, so the default 0 and 0 hold anything the user enters at 0.
  const Bounds bounds{!std::isnan(config.min) && !std::isnan(config.max) && config.max >= config.min, config.min,
                      config.max};

  const float avail = region.available_width();
  // A NaN width fills the available room. The floor of 84 wins even over that room, so 60
  // available still gives 84.
  const float w = std::max(std::isnan(config.width) ? avail : std::min(avail, config.width), 84.0f);
  const std::optional<Id> known = number_field_editor_id_get(ctx, editor_key);
  auto [rect, unused] = region.allocate_exact_size({w, m.height}, Sense::hover());

  Response out;
  ChildSpec spec;
  spec.id_salt = "controls";
  spec.id_number = config.id_salt;
  spec.max_rect = rect;
  region.child(spec, [&](Region& c) {
    c.expand_to_include(rect);  // nothing below allocates: the field is its rectangle
    const SlotId slot = c.painter().add_slot();
    const Rect d{rect.min, {rect.min.x + button_width, rect.min.y + m.height}};
    const Rect i{{rect.max.x - button_width, rect.min.y}, {rect.max.x, rect.min.y + m.height}};
    const FontId font{m.text, c.style().text_styles.at(TextStyle::Body).family};
    float o = 0.0f;
    // Centres the digits by their ink rather than by the row: with a row height of 16 and ink from
    // 4 to 14 the offset is 8 - 9 = -1, one point up. It is limited to two points either way.
    if (const auto ink = ctx.ink_span(font, "0123456789")) {
      o = std::clamp(ctx.row_height(font) * 0.5f - (ink->first + ink->second) * 0.5f, -2.0f, 2.0f);
    }
    const Rect v{{d.max.x + 1.0f, rect.min.y + 2.0f + o}, {i.min.x - 1.0f, rect.max.y - 2.0f + o}};
    const Id editor = c.id().with("center").with("value");

    // While text is typed but not applied, the value says nothing about what the editor shows, so
    // both buttons stay usable even at a bound.
    const bool focused = known && !config.apply_while_typing && widget_has_focus(ctx, *known);
    const bool live = bounds.valid && c.is_enabled();
    const bool dec_ok = live && (value > config.min || focused);
    const bool inc_ok = live && (value < config.max || focused);
    const std::uint8_t language = active_language_byte(ctx);
    const std::string_view dec_label =
        config.step_labels ? std::string_view(config.step_labels->first) : kit_text(language, "value.decrease");
    const std::string_view inc_label =
        config.step_labels ? std::string_view(config.step_labels->second) : kit_text(language, "value.increase");

    // The buttons run before the value area, so a step can drop the focus and typed text before
    // that text would be taken.
    const Response dec = step_button(c, d, f.with("dec"), dec_ok, dec_label);
    const Response inc = step_button(c, i, f.with("inc"), inc_ok, inc_label);
    const bool dec_clicked = dec_ok && dec.clicked();
    const bool inc_clicked = inc_ok && inc.clicked();
    if ((dec_clicked || inc_clicked) && known) {
      surrender_focus(ctx, *known);
      number_field_forget_on_cancel(ctx, *known);  // the step wins over the typed text
    }

    // Escape is taken before the editor runs, so that it neither reverts by
    // itself nor reaches a dialog that closes on Escape.
    bool cancelled = false;
    if (ctx.has_focus(editor) && ctx.input().window_focused() && consume_escape(ctx, Id())) {
      cancelled = true;
      number_field_forget_on_cancel(ctx, editor);
      surrender_focus(ctx, editor);
    }

    const ValueArea area = number_field_value_area(c, v, font, bounds, value, editor, config, theme);
    number_field_editor_id_set(ctx, editor_key, editor);
    // A drag reported while the primary button is up is abandoned: its stored state is forgotten
    // and its value is not written.
    if (area.response.dragged && !pointer_button_down(ctx, PointerButton::Primary)) {
      number_field_forget(ctx, editor);
    } else if (std::isfinite(area.value) && live) {
      value = area.value;
    }
    if (cancelled) value = start;

    if (dec_clicked) {
      // Steps start from the value as just settled and stop at the bound: 9.5 plus 1 with max 10
      // gives 10. Clamping needs no check here, because a click counts only when the bounds are
      // valid.
      const double next = std::clamp(value - config.step, config.min, config.max);
      if (std::isfinite(next) && !same_bits(next, value)) value = next;
    }
    if (inc_clicked) {
      const double next = std::clamp(value + config.step, config.min, config.max);
      if (std::isfinite(next) && !same_bits(next, value)) value = next;
    }
    if (dec_clicked || inc_clicked) number_field_forget_on_cancel(ctx, editor);

    out = area.response;
    // Replaces the flag from the editor or drag response, so that steps count and text that leaves
    // the value alone does not.
    out.changed = !same_bits(value, start);
    if (c.is_visible() && rect.intersects(c.clip_rect())) {
      paint_number_field_chrome(c, c.painter().at_slot(slot), theme,
                                {rect, d, i, m.radius, dec_ok, inc_ok, &dec, &inc, editor});
    }
  });
  return out;
}

}  // namespace tessel
