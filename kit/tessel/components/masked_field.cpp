/*
 * Runs a single-line editor inside a decorated box, with optional masking, a status tint and a
 * message row below. Each pass first settles whether the secret is revealed, then divides the box
 * between icon, affixes, editor and trailing mark, runs the editor and the eye button, and finally
 * paints the box into a slot reserved beneath them. The reveal flag, the last pass seen and the
 * focus animation are kept under ids derived from the field's id, so two fields with the same id
 * would share them.
 */
#include "kit/tessel/components/masked_field.hpp"

#include <algorithm>

#include "kit/tessel/animation/transition.hpp"
#include "kit/tessel/components/detail/field_chrome.hpp"
#include "kit/tessel/components/detail/own_value.hpp"
#include "kit/tessel/components/search_field.hpp"
#include "kit/tessel/primitives/text.hpp"
#include "kit/tessel/theme/colors.hpp"
#include "kit/tessel/ui/accessibility_records.hpp"
#include "kit/tessel/ui/memory_values.hpp"
#include "kit/tessel/ui/text_edit.hpp"

namespace tessel {
namespace {

constexpr float affix_size = 12.0f;

// The split of the box, measured once in masked_text_field so that the painter agrees with the
// editor. The lead is the distance from the left edge to the prefix, and x1 is the editor's right
// edge. The eye and check widths are 0 when absent, and at most one of them is set, since the
// check is for fields that are not secret.
struct FieldLayout {
  Rect r;
  float radius;
  float lead;
  float eye;
  float check;
  float x1;
  float suffix_width;
};

// Set in every pass that shows the field; a pass without it lets the
// reveal flag go, so a field shown again starts masked.
struct SeenPass {
  std::uint64_t frame = 0;
};

// Must run in each pass that shows the secret field, as it also records the pass. If the last one
// was 10, pass 11 keeps the flag (10 + 1 is not below 11) but pass 12 drops it. A repeated pass
// with the same number keeps it too. The flag is removed before it is read, so a stale one is
// never returned.
bool revealed_now(Context& ctx, Id f) {
  const Id reveal = f.with("reveal-secret");
  const Id seen = f.with("seen");
  const auto last = ctx.memory().get_temp<SeenPass>(seen);
  const std::uint64_t frame = ctx.frame_nr();
  if (!last || last->frame + 1 < frame) ctx.memory().remove<bool>(reveal);
  ctx.memory().insert_temp(seen, SeenPass{frame});
  return temp_bool(ctx, reveal).value_or(false);
}

// Shows the eye and, on a click in an enabled region, flips the flag that revealed_now reads. The
// 22 px button is centred 14 px from the right edge, so it covers 3 to 25 px of the 26 px the
// layout sets aside. The label is picked before the click is handled, while the icon already shows
// the new state.
bool reveal_button(Region& region, Id f, Rect r, const Theme& theme, const MaskedFieldConfig& config, bool revealed) {
  Context& ctx = region.ctx();
  const Rect b = Rect::from_center_size({r.max.x - 14.0f, r.center().y}, {22.0f, 22.0f});
  const Response resp = region.interact(b, f.with("eye"), Sense::clicks());
  const std::string& label = revealed ? config.hide_label : config.show_label;
  labeled_button_accessibility(ctx, resp, label);
  show_hover_text(resp, label);
  if (resp.clicked() && region.is_enabled()) {
    revealed = !revealed;
    store_temp_bool(ctx, f.with("reveal-secret"), revealed);
    swallow_activation_keys(region, resp);
  }
  if (region.is_visible() && b.intersects(region.clip_rect())) {
    const Painter& p = region.painter();
    if (resp.hovered || (resp.has_focus && ctx.input().window_focused())) {
      p.rect_filled(b, CornerRadius::same(4), theme.hover);
    }
    paint_icon(revealed ? icon::EyeOff : icon::Eye, p, Rect::from_center_size(b.center(), {14.5f, 14.5f}),
               resp.hovered ? theme.text : theme.text_muted);
  }
  return revealed;
}

// Paints on two levels: glow, body and outline go to the slot taken before the editor ran, so they
// lie beneath its text, while icon, affixes and check use the region's current painter.
void paint_masked_field_chrome(Region& region, const Painter& slot, const Theme& theme, const MaskedFieldConfig& config,
                               Id f, Id editor, const FieldLayout& l) {
  Context& ctx = region.ctx();
  const bool focused = ctx.has_focus(editor) && ctx.input().window_focused();
  const float level =
      animate_transition(ease_out_cubic, ctx, f.with("focus"), theme.reduced_motion, true, 0.14f, focused ? 1.0f : 0.0f)
          .value;
  Color32 s = theme.border;
  bool emphasised = false;
  switch (config.status) {
    case FieldStatus::Valid: s = mix_colors(theme.border, theme.success, 0.55f); break;
    case FieldStatus::Warning: s = theme.warning, emphasised = true; break;
    case FieldStatus::Error: s = theme.danger, emphasised = true; break;
    case FieldStatus::None: break;
  }
  const bool enabled = region.is_enabled();
  const Color32 body = detail::field_body(theme, enabled).body;
  Color32 k;
  float alpha = 0.0f;
  float outline = 1.5f;
  if (focused) {
    // Warning and Error keep their colour under focus; other states ease towards the accent. The
    // glow starts at 38 x 0.85 = 32.3 and reaches 38. When focus goes, this branch is left at
    // once, so only the arrival is animated.
    k = emphasised ? s : mix_colors(s, theme.accent, level);
    alpha = 38.0f * std::max(level, 0.85f);  // at once at near full strength
  } else if (emphasised) {
    k = s;
    alpha = 17.0f;
  } else {
    k = mix_colors(body, theme.border, theme.dark ? 0.45f : 0.55f);
    outline = 1.0f;
  }
  const Rect& r = l.r;
  const auto radius = static_cast<std::uint8_t>(l.radius);
  if (enabled && alpha > 0.0f) detail::paint_field_glow(slot, r, l.radius, k, alpha);
  slot.rect_filled(r, CornerRadius::same(radius), body);
  if (enabled && theme.dark) {
    slot.line_segment({r.min.x + l.radius, r.max.y - 0.5f}, {r.max.x - l.radius, r.max.y - 0.5f},
                      {1.0f, Color32::premultiplied(12, 12, 12, 12)});
  }
  slot.rect_stroke(r, CornerRadius::same(radius), {outline, k}, StrokeKind::Inside);

  const Painter& p = region.painter();
  const float cy = r.center().y;
  if (config.icon != ICON_NONE) {
    paint_icon(config.icon, p, Rect::from_center_size({r.min.x + 14.0f, cy}, {14.5f, 14.5f}), theme.text_muted);
  }
  const FontId font = FontId::proportional(affix_size);
  if (config.prefix && !config.prefix->empty()) {
    paint_text_at(p, Align2::left_center(), {r.min.x + l.lead, cy}, *config.prefix, font, theme.text_muted);
  }
  if (config.suffix && !config.suffix->empty()) {
    // With enough room both terms agree: a right edge at 260, an eye of 26 and a suffix 20 wide
    // give 206, which is also x1. In a narrow box x1 is larger and keeps the suffix from starting
    // inside the editor.
    const float x = std::max(l.x1, r.max.x - l.eye - l.check - l.suffix_width - 8.0f);
    paint_text_at(p, Align2::left_center(), {x, cy}, *config.suffix, font, theme.text_muted);
  }
  if (l.check > 0.0f) {
    paint_icon(icon::Check, p, Rect::from_center_size({r.max.x - 12.0f, cy}, {13.5f, 13.5f}), theme.success);
  }
}

// Adds a row only for Warning and Error with a non-empty message; otherwise it allocates nothing
// and the field keeps its plain height.
void masked_field_message(Region& region, float w, const Theme& theme, const MaskedFieldConfig& config) {
  if (config.message.empty()) return;
  IconId icon;
  Color32 colour;
  if (config.status == FieldStatus::Warning) {
    icon = icon::Warning, colour = theme.warning;
  } else if (config.status == FieldStatus::Error) {
    icon = icon::Alert, colour = theme.danger;
  } else {
    return;
  }
  ChildSpec row;
  row.layout = Layout::left_to_right(Align::Min);
  // The very tall limit lets the message wrap to as many lines as it needs; the row's width is
  // what bounds it.
  row.max_rect = Rect::from_min_size(region.next_widget_rect({0, 0}).min, {w, 1e6f});
  region.child(row, [&](Region& r) {
    auto style = std::make_shared<Style>(r.style());
    style->spacing.item_spacing.x = 5.0f;
    r.set_style(std::move(style));
    auto [cell, unused] = r.allocate_exact_size({14.0f, 14.0f}, Sense::hover());
    if (r.is_visible()) paint_icon(icon, r.painter(), cell.shrink(0.5f), colour);
    LayoutJob job;
    job.text = config.message;
    job.font = FontId::proportional(11.0f);
    job.color = colour;
    job.wrap_width = std::max(r.available_width(), 0.0f);
    auto galley = r.ctx().layout(std::move(job));
    auto [rect, resp] = r.allocate_exact_size(galley->size, Sense::hover());
    if (r.is_visible()) paint_galley_at(r.painter(), galley, rect.min, colour);
    text_accessibility(r.ctx(), resp.id, rect, config.message);
  });
}

}  // namespace

FontId masked_field_font(const MaskedFieldConfig& config, const Theme& theme) {
  const float s = config.text_size.value_or(detail::field_metrics(theme, config.size).text);
  return config.monospace ? FontId::monospace(s - 0.5f) : FontId::proportional(s);
}

Id masked_field_id(const Region& region, std::uint64_t id_salt) { return region.id().with(id_salt); }
Id masked_field_editor_id(const Region& region, std::uint64_t id_salt) {
  return masked_field_id(region, id_salt).with("text");
}

Response masked_text_field(Region& region, const MaskedFieldConfig& config) {
  Context& ctx = region.ctx();
  const Id f = masked_field_id(region, config.id_salt);
  // Without a caller's string the function calls itself with a copy of the config whose text
  // points at the stored value. That pointer is not null, so the recursion ends after one step.
  if (config.text == nullptr) {
    return detail::show_with_own_value(ctx, f, config, &MaskedFieldConfig::text,
                                       [&](const MaskedFieldConfig& own) { return masked_text_field(region, own); });
  }
  std::string& text = *config.text;
  const Theme theme = current_theme(region);
  const Id editor = f.with("text");
  const detail::FieldMetrics m = detail::field_metrics(theme, config.size);
  const float h = config.height.value_or(m.height);
  const float w = text_field_width(region, config.width.value_or(260.0f), 64.0f);
  const float inset = config.leading_inset.value_or(10.0f);
  const std::string& label = config.label ? *config.label : config.placeholder;

  Response out;
  ChildSpec spec;
  spec.layout = Layout::top_down(Align::Min);
  spec.max_rect = Rect::from_min_size(region.next_widget_rect({0, 0}).min, {w, 1e6f});  // the message may follow
  region.child(spec, [&](Region& c) {
    auto style = std::make_shared<Style>(c.style());
    style->spacing.item_spacing.y = 4.0f;
    c.set_style(std::move(style));
    auto [r, unused] = c.allocate_exact_size({w, h}, Sense::hover());
    // Taken before the editor draws; whatever is painted into it later still lies beneath the
    // text.
    const SlotId slot = c.painter().add_slot();
    // The short circuit leaves the pass record alone while the field is not secret, so a field
    // that turns secret again after such a pass starts masked.
    const bool revealed = config.secret && revealed_now(ctx, f);

    const FontId affix = FontId::proportional(affix_size);
    const float pw = config.prefix && !config.prefix->empty() ? text_width(ctx, *config.prefix, affix) + 3.0f : 0.0f;
    const float suffix_w = config.suffix && !config.suffix->empty() ? text_width(ctx, *config.suffix, affix) : 0.0f;
    const float sw = suffix_w > 0.0f ? suffix_w + 8.0f : 0.0f;
    const float eye = config.secret ? 26.0f : 0.0f;
    const float check = !config.secret && config.status == FieldStatus::Valid ? 20.0f : 0.0f;
    const float lead = config.icon != ICON_NONE ? 26.0f : inset;
    const float right = sw + check + eye;
    // The editor keeps at least 24 px: x0 stops 24 px before the right edge, and x1 is pushed to
    // x0 + 24 if the trailing parts would take more. A secret box from 0 to 260 with no icon or
    // affixes and an inset of 10 gets an editor from 10 to 234.
    const float x0 = std::min(r.min.x + lead + pw, r.max.x - 24.0f);
    const float x1 = std::min(r.max.x, std::max(r.max.x - std::max(right, inset), x0 + 24.0f));
    const Rect e{{x0, r.min.y}, {x1, r.max.y}};

    TextEditSpec edit;
    edit.hint = config.placeholder;
    edit.password = config.secret && !revealed;
    edit.font = masked_field_font(config, theme);
    edit.padding_x = 0.0f;
    edit.padding_y = theme.comfortable_density ? 4.0f : 2.0f;  // by density, whatever the size
    ChildSpec field;
    // Built from the field's id, so the child's id does not depend on how many children came
    // before it.
    field.id_number = Id::from_text("field").with(f.value()).value();
    field.max_rect = e;
    field.layout = Layout::left_to_right(Align::Center);
    TextEditResponse er;
    c.child(field, [&](Region& ed) {
      er = text_edit_singleline(ed, editor, e, text, edit);
      ed.expand_to_include(e);  // the editor allocates nothing itself
    });
    out = er.response;
    if (er.changed) out.changed = true;
    if (ctx.accessibility_enabled()) {
      // A masked secret is recorded with an empty value, so its text does not reach the
      // accessibility tree; once revealed, the text is passed on.
      ctx.record_access_node(AccessNode{editor, AccessRole::TextInput, label, edit.password ? std::string() : text, e,
                                        c.is_enabled(), {}});
    }

    // The editor has already run with the old mask, so a click here changes the text's masking
    // from the next pass.
    if (config.secret) reveal_button(c, f, r, theme, config, revealed);
    if (c.is_visible() && r.intersects(c.clip_rect())) {
      paint_masked_field_chrome(c, c.painter().at_slot(slot), theme, config, f, editor,
                                {r, m.radius, lead, eye, check, x1, suffix_w});
    }
    masked_field_message(c, w, theme, config);  // 4 px under the field: the region's spacing
  });
  return out;
}

}  // namespace tessel
