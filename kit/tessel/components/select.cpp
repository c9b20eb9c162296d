/*
 * Shows a box with the current option and, while open, a popup holding an optional filter and a
 * scrolling list. select_dropdown allocates the box, lets a click open or close the popup, runs
 * the popup's body and paints the box last, so that the box reflects how the pass ended. The
 * options that pass the filter are gathered with their original indices; keys and rows work on
 * that shorter list but write the original index into the caller's selection. The ids of the
 * popup, its rows and its scroll area derive from the box's id, which ties their stored state to
 * one box.
 */
#include "kit/tessel/components/select.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/base/unicode_trim.hpp"
#include "kit/tessel/animation/transition.hpp"
#include "kit/tessel/components/detail/field_chrome.hpp"
#include "kit/tessel/components/search_field.hpp"
#include "kit/tessel/i18n/case_mapping.hpp"
#include "kit/tessel/i18n/catalog.hpp"
#include "kit/tessel/i18n/window_language.hpp"
#include "kit/tessel/primitives/painters.hpp"
#include "kit/tessel/primitives/text.hpp"
#include "kit/tessel/theme/colors.hpp"
#include "kit/tessel/ui/accessibility_records.hpp"
#include "kit/tessel/ui/areas.hpp"
#include "kit/tessel/ui/focus_queries.hpp"
#include "kit/tessel/ui/input_queries.hpp"
#include "kit/tessel/ui/memory_values.hpp"
#include "kit/tessel/ui/popup_queries.hpp"
#include "kit/tessel/ui/scroll_area.hpp"

namespace tessel {
namespace {

constexpr float popup_margin = 5.0f;
constexpr float list_max_height = 256.0f;
// Used both for the list's item spacing and for the offsets in reveal_selected, which have to
// agree for scrolling to land on the row.
constexpr float row_gap = 2.0f;

// An option with a value shows a second line and needs the taller row. Layout and reveal_selected
// both take heights from here.
float row_height(const SelectOption& o) noexcept { return o.value ? 40.0f : 28.0f; }

Color32 white_at(std::uint8_t a) noexcept { return Color32::premultiplied(a, a, a, a); }

// An option that passed the filter. index counts in the unfiltered options; option points into the
// caller's span and is valid for the current pass.
struct Shown {
  std::size_t index;
  const SelectOption* option;
};

// moved asks for the selection to be scrolled into view, close for the popup to go; Enter sets the
// latter and arrows the former.
struct KeyResult {
  bool changed = false;
  bool moved = false;
  bool close = false;
};

// Enter confirms the selection if the filter still shows it and otherwise takes the first shown
// row. An arrow changes the selection at once and leaves the popup open. An empty list returns
// before any key is consumed.
KeyResult select_popup_keyboard(Context& ctx, const std::vector<Shown>& shown, std::optional<std::size_t>& selection) {
  KeyResult out;
  if (shown.empty()) return out;
  // Finds the selection's place in the filtered list; it yields nothing when the filter has hidden
  // the selected option.
  auto position = [&]() -> std::optional<std::size_t> {
    if (!selection) return std::nullopt;
    for (std::size_t p = 0; p < shown.size(); ++p) {
      if (shown[p].index == *selection) return p;
    }
    return std::nullopt;
  };
  auto choose = [&](std::size_t index) {
    // Compared before the write below, so confirming the same option does not count as a change.
    out.changed = !selection || *selection != index;
    selection = index;
  };
  if (consume_enter_key(ctx)) {
    const auto p = position();
    choose(p ? shown[*p].index : shown.front().index);
    out.close = true;
  } else if (const auto step = consume_arrow_step(ctx)) {
    const auto n = static_cast<std::ptrdiff_t>(shown.size());
    std::ptrdiff_t next;
    if (const auto p = position()) {
      // C++ keeps the sign of the dividend in %, so n is added and the remainder taken again. Up
      // from position 0 of 4 gives -1, then 3, the last row.
      next = ((static_cast<std::ptrdiff_t>(*p) + *step) % n + n) % n;
    } else {
      // With no visible selection, Down enters at the first row and Up at the last.
      next = *step > 0 ? 0 : n - 1;
    }
    choose(shown[static_cast<std::size_t>(next)].index);
    out.moved = true;
  }
  return out;
}

// One row; true when it was picked.
bool select_option_row(Region& list, const Theme& theme, Id box, const Shown& s, std::optional<std::size_t>& selection,
                       bool& changed) {
  Context& ctx = list.ctx();
  const SelectOption& o = *s.option;
  const bool selected = selection && *selection == s.index;
  const float h = row_height(o);
  const float w = std::max(list.available_width(), 0.0f);
  const Id id = box.with("option", s.index);
  Response r;
  Rect rect;
  if (o.enabled) {
    rect = list.next_widget_rect({w, h});
    r = list.allocate_rect_with_id(rect, id, Sense::clicks());
  } else {
    // A disabled row takes the same space and id through a disabled child region, so the rows
    // after it keep their places.
    ChildSpec off;
    off.disabled = true;
    list.child(off, [&](Region& d) {
      rect = d.next_widget_rect({w, h});
      r = d.allocate_rect_with_id(rect, id, Sense::clicks());
    });
  }
  if (ctx.accessibility_enabled()) {
    ctx.record_access_node(AccessNode{id, AccessRole::ListItem, o.label, {}, rect, o.enabled != 0, selected});
  }
  bool truncated = false;
  // A row scrolled out of view is still allocated and recorded above; its painting and text layout
  // are skipped. truncated stays false for it, so it asks for no hover text.
  if (list.is_visible() && rect.intersects(list.clip_rect())) {
    Painter p = list.painter().with_clip_rect(rect);
    if (!o.enabled) p.multiply_opacity(0.45f);
    const bool focused = r.has_focus && ctx.input().window_focused();
    if (r.hovered || focused) {
      p.rect_filled(rect, CornerRadius::same(6), theme.accent_wash);
    } else if (selected) {
      p.rect_filled(rect, CornerRadius::same(6), scale_color(theme.accent_wash, 0.55f));
      // The accent bar leaves 5 free above and below: 18 high in a row of 28 and 30 in a row of
      // 40.
      const float bar = std::max(h - 10.0f, 8.0f);
      p.rect_filled(Rect{{rect.min.x + 1.25f, rect.center().y - bar * 0.5f}, {rect.min.x + 3.75f, rect.center().y + bar * 0.5f}},
                    CornerRadius::same(2), theme.accent);
    }
    if (focused) p.rect_stroke(rect.shrink(0.5f), CornerRadius::same(5), {1.0f, theme.accent}, StrokeKind::Inside);
    const Color32 colour = selected ? theme.accent_text : theme.text;
    float x = rect.min.x + 8.0f;
    const float cy = rect.center().y;
    if (o.icon != ICON_NONE) {
      paint_icon(o.icon, p, Rect::from_center_size({x + 7.5f, cy}, {15.0f, 15.0f}), colour);
      x += 22.0f;
    }
    // The text ends 24 before the right edge, which keeps the check mark's place free in
    // unselected rows too. The room below uses the same 24 to tell whether the text was cut.
    const Painter text_painter = p.with_clip_rect(Rect{{x, rect.min.y}, {rect.max.x - 24.0f, rect.max.y}});
    auto label = layout_text_no_wrap(ctx, o.label, FontId::proportional(13.0f));
    const float room = std::max(rect.max.x - 24.0f - x, 8.0f);
    truncated = label->size.x > room;
    if (o.value) {
      auto detail = layout_text_no_wrap(ctx, *o.value, FontId::proportional(11.0f));
      truncated = truncated || detail->size.x > room;
      paint_galley_at(text_painter, label, {x, rect.min.y + 5.0f}, colour);
      paint_galley_at(text_painter, detail, {x, rect.min.y + 22.0f}, theme.text_muted);
    } else {
      paint_galley_at(text_painter, label, {x, cy - label->size.y * 0.5f}, colour);
    }
    if (selected) {
      paint_icon(icon::Check, p, Rect::from_center_size({rect.max.x - 13.0f, cy}, {14.5f, 14.5f}), theme.accent_text);
    }
  }
  bool picked = false;
  if (r.clicked() && o.enabled) {
    // An earlier change in the same pass, from a key or another row, is kept; the comparison has
    // to come before the selection is overwritten.
    changed = changed || !selection || *selection != s.index;
    selection = s.index;
    picked = true;
    swallow_activation_keys(list, r);
  }
  if (truncated) show_hover_text(r, o.value ? o.label + "\n" + *o.value : o.label);
  return picked;
}

// Scrolls the least that shows the selected row.
void reveal_selected(Context& ctx, Id scroll, const std::vector<Shown>& shown, std::optional<std::size_t> selection) {
  if (!selection) return;
  // The list has not been laid out yet in this pass, so the row's span is rebuilt from heights and
  // gaps. In a list of plain rows the second one spans 30 to 58.
  float top = 0.0f, total = 0.0f;
  std::optional<std::pair<float, float>> span;
  for (std::size_t p = 0; p < shown.size(); ++p) {
    if (p > 0) total += row_gap;
    top = total;
    total += row_height(*shown[p].option);
    if (shown[p].index == *selection) span = {top, total};
  }
  if (!span) return;
  // A list shorter than the maximum is viewed at its full height.
  const float view = std::min(total, list_max_height);
  ScrollState state = ctx.memory().get_temp<ScrollState>(scroll).value_or(ScrollState{});
  float offset = state.offset;
  // Ten plain rows make 298 in a view of 256. Selecting the last, from 270 to 298, moves the
  // offset from 0 to 42; selecting the first after that brings it back to 0. A row already in view
  // leaves the offset alone.
  if (span->first < offset) offset = span->first;
  if (span->second > offset + view) offset = span->second - view;
  if (offset != state.offset) {
    state.offset = offset;
    // Stored before the scroll area is shown, under the id that it is shown with.
    ctx.memory().insert_temp(scroll, state);
    ctx.request_repaint();
  }
}

// Outcome of one pass of the popup's body. close is a request; select_dropdown does the closing
// once the area has finished.
struct PopupRun {
  bool changed = false;
  bool close = false;
};

// Runs the filter field, then the keys, then the rows. In this order newly typed text narrows the
// list in the same pass, and a key step is highlighted in the rows drawn after it.
PopupRun select_popup_body(Region& body, const Theme& theme, const SelectConfig& config, Id box,
                           std::optional<std::size_t>& selection, std::span<const SelectOption> options,
                           bool just_opened, float popup_width, std::uint8_t language) {
  Context& ctx = body.ctx();
  PopupRun out;
  // select_dropdown computes the body's width with the same formula for its rectangle and surface,
  // so change both together. A popup width of 220 gives 206.
  const float w = std::max(popup_width - 14.0f, 80.0f);  // the body is exactly this wide
  body.expand_to_include(Rect::from_min_size(body.cursor(), {w, 0.0f}));
  // Stays empty without a filter, and an empty filter matches every option.
  std::string lowered;
  if (config.filter && config.filter->query) {
    body.add_space(2.0f);
    const float field_w = std::max(body.available_width() - 4.0f, 72.0f);
    body.horizontal([&](Region& row) {
      row.add_space(2.0f);
      const std::string clear = config.clear_label ? *config.clear_label : std::string(kit_text(language, "search.clear"));
      // The box's id becomes the field's salt, which keeps the fields of several selects apart.
      // The focus request and the field must use the same row region and salt, or the focus would
      // go to an id that no editor has.
      const std::uint64_t salt = box.with("search").value();
      if (just_opened) request_widget_focus(ctx, search_field_editor_id(row, salt));
      search_field(row, {.width = field_w, .id_salt = salt, .text = config.filter->query,
                         .placeholder = config.filter->placeholder, .clear_label = clear,
                         .size = ControlSize::Small});
    });
    // Read after the field has run, to include this pass's typing. Trimming and lower-casing apply
    // to this copy; the caller's query keeps its spaces and case.
    lowered = lower_case_text(mln::trim_unicode_white_space(*config.filter->query));
    body.add_space(3.0f);
    faint_rule(body);
    body.add_space(2.0f);
  }
  std::vector<Shown> shown;
  for (std::size_t i = 0; i < options.size(); ++i) {
    if (select_option_matches(options[i], lowered)) shown.push_back({i, &options[i]});
  }
  const KeyResult keys = select_popup_keyboard(ctx, shown, selection);
  out.changed = keys.changed;
  out.close = keys.close;
  if (!shown.empty()) {
    const Id scroll = box.with("options-scroll");
    // Scrolling follows key steps alone, so a list scrolled by other means is not pulled back to
    // the selection on each pass.
    if (keys.moved) reveal_selected(ctx, scroll, shown, selection);
    show_vertical_scroll(body, scroll, list_max_height, [&](Region& list) {
      auto style = std::make_shared<Style>(list.style());
      style->spacing.item_spacing.y = row_gap;
      list.set_style(std::move(style));
      for (const Shown& s : shown) {
        // The loop goes on after a pick, so the remaining rows still take their places in the
        // layout of this pass.
        if (select_option_row(list, theme, box, s, selection, out.changed)) out.close = true;
      }
    });
  } else {
    body.add_space(8.0f);
    const std::string empty = config.empty_text ? *config.empty_text : std::string(kit_text(language, "select.empty"));
    // The message is laid out first to learn its wrapped size, which is then allocated and painted
    // at the resulting place.
    LayoutJob job;
    job.text = empty;
    job.font = FontId::proportional(12.0f);
    job.color = theme.text_muted;
    job.wrap_width = std::max(body.available_width(), 0.0f);
    auto galley = ctx.layout(std::move(job));
    auto [rect, resp] = body.allocate_exact_size(galley->size, Sense::hover());
    if (body.is_visible()) paint_galley_at(body.painter(), galley, rect.min, theme.text_muted);
    text_accessibility(ctx, resp.id, rect, empty);
    body.add_space(8.0f);
  }
  return out;
}

// Values for painting the box within one call. label is a view of the caller's string, which must
// live until the call returns.
struct BoxPaint {
  Rect rect;
  bool hovered, focused, has_value, open;
  IconId icon;
  std::string_view label;
  float text_size;
  float radius;
};

// The hover level fades under its own id and also counts as raised while the popup is open, so the
// box does not dim when the pointer moves into the list.
void paint_select_box(Region& region, const Theme& theme, Id hover_key, const BoxPaint& b) {
  Context& ctx = region.ctx();
  const bool enabled = region.is_enabled();
  const float t = animate_transition(ease_out_cubic, ctx, hover_key, theme.reduced_motion, true, 0.1f,
                                     enabled && (b.open || b.hovered) ? 1.0f : 0.0f)
                      .value;
  // The clip is 6 wider than the box on each side, since the shadow and the focus ring lie partly
  // outside it.
  Painter p = region.painter().with_clip_rect(b.rect.expand(6.0f));
  if (!enabled) p.multiply_opacity(0.45f);
  const Color32 base = theme.dark ? mix_colors(theme.raised, theme.hover, 0.72f) : theme.raised;
  const Color32 fill = mix_colors(base, theme.hover, t * 0.7f);
  const bool accent = b.focused || b.open;
  const Stroke border = accent ? Stroke{1.5f, theme.accent}
                               : Stroke{1.0f, mix_colors(base, theme.border, theme.dark ? 0.36f : 0.48f)};
  const auto radius = static_cast<std::uint8_t>(b.radius);
  if (enabled) {
    paint_rect_shadow(p, b.rect, CornerRadius::same(radius),
                      theme.dark ? Shadow{{0, 1}, 4, 0, Color32::unmultiplied(0, 0, 0, 64)}
                                 : Shadow{{0, 1}, 3, 0, Color32::unmultiplied(0, 0, 0, 13)});
    if (accent) paint_focus_ring(p, b.rect, CornerRadius::same(radius), theme.accent);
  }
  p.rect_filled(b.rect, CornerRadius::same(radius), fill);
  paint_top_highlight(p, b.rect, CornerRadius::same(radius), white_at(theme.dark ? 14 : 80));
  p.rect_stroke(b.rect, CornerRadius::same(radius), border, StrokeKind::Inside);

  const float cy = b.rect.center().y;
  float x = b.rect.min.x + 10.0f;
  const Color32 colour = b.has_value ? theme.text : theme.text_muted;
  if (b.icon != ICON_NONE) {
    paint_icon(b.icon, p, Rect::from_center_size({x + 7.0f, cy}, {15.0f, 15.0f}), colour);
    x += 21.0f;
  }
  auto label = layout_text_no_wrap(ctx, b.label, FontId::proportional(b.text_size));
  // The label's clip ends 26 before the right edge. The chevron is centred 14 in and 14 wide, so
  // it begins 21 in and a long label stops short of it.
  paint_galley_at(p.with_clip_rect(Rect{{x, b.rect.min.y}, {b.rect.max.x - 26.0f, b.rect.max.y}}), label,
                  {x, cy - label->size.y * 0.5f}, colour);
  paint_icon(b.open ? icon::ChevronUp : icon::ChevronDown, p,
             Rect::from_center_size({b.rect.max.x - 14.0f, cy}, {14.0f, 14.0f}), theme.text_muted);
}

}  // namespace

// Depends on the region's id, so a caller has to pass the same region as to select_dropdown to get
// the same box.
Id select_box_id(const Region& region, const SelectConfig& config) { return region.id().with(config.id); }
Id select_popup_id(const Region& region, const SelectConfig& config) {
  return select_box_id(region, config).with("popup");
}

// The caller lower-cases the filter beforehand; here only the option's texts are lowered. A hit
// anywhere in the label or the value is enough, so "lin" finds "Berlin".
bool select_option_matches(const SelectOption& option, std::string_view lowered_filter) {
  if (lowered_filter.empty()) return true;
  if (lower_case_text(option.label).find(lowered_filter) != std::string::npos) return true;
  return option.value && lower_case_text(*option.value).find(lowered_filter) != std::string::npos;
}

// Without a wish the popup is as wide as the box but at least 220, so a box of 180 gets 220. The
// window then caps either width: 200 leaves 176, and the cap itself does not fall below 140.
float select_popup_width(std::optional<float> wanted, float box_width, float window_width) noexcept {
  const float w = wanted.value_or(std::max(box_width, 220.0f));
  return std::min(w, std::max(window_width - 24.0f, 140.0f));
}

Response select_dropdown(Region& region, const SelectConfig& config, std::optional<std::size_t>& selection,
                         std::span<const SelectOption> options) {
  Context& ctx = region.ctx();
  const Theme theme = current_theme(region);
  const Id box = select_box_id(region, config);
  const Id popup = box.with("popup");
  // Disabling the region while the popup is open closes it, since the code below neither shows it
  // nor takes clicks then.
  if (!region.is_enabled()) close_popup_if_open(ctx, popup);

  const detail::FieldMetrics m = detail::field_metrics(theme, config.size);
  const float avail = region.available_width();
  const float wanted = config.width.value_or(180.0f);
  // A NaN width asks for all the room. The box is still at least 72 wide, even where less is
  // available.
  const float w = std::isnan(wanted) ? avail : std::min(wanted, avail);
  const Rect rect = region.next_widget_rect({std::max(w, 72.0f), m.height});
  Response resp = region.allocate_rect_with_id(rect, box, Sense::clicks());

  const std::uint8_t language = active_language_byte(ctx);
  // An index past the end counts as no selection: the prompt is shown and the caller's value is
  // left as it is.
  const bool has_value = selection && *selection < options.size();
  std::string label;
  IconId icon = config.default_icon;
  if (has_value) {
    const SelectOption& o = options[*selection];
    label = o.label;
    if (o.icon != ICON_NONE) icon = o.icon;
  } else {
    label = config.prompt ? *config.prompt : std::string(kit_text(language, "select.prompt"));
  }
  if (ctx.accessibility_enabled()) {
    ctx.record_access_node(AccessNode{box, AccessRole::ComboBox, label, {}, rect, region.is_enabled(), {}});
  }

  // A press on the box while open closes the popup (a press outside it);
  // the click that follows must not open it again.
  const Id open_at_press = box.with("open-at-press");
  const bool was_open = ctx.is_popup_open(popup);
  if (resp.pressed) store_temp_bool(ctx, open_at_press, was_open);
  bool just_opened = false;
  if (region.is_enabled() && resp.clicked()) {
    // A synthetic click has no press of its own to look back to, so the present state decides. For
    // a real click the state stored at the press decides, with the present state as the fallback.
    const bool open_before = resp.fake_primary_click ? was_open : temp_bool(ctx, open_at_press).value_or(was_open);
    if (open_before) {
      close_popup_if_open(ctx, popup);
    } else {
      just_opened = true;
      open_popup_at(ctx, popup, {rect.min.x, rect.max.y});
      // Each opening starts from the full list, not from the filter of the last visit.
      if (config.filter && config.filter->query) config.filter->query->clear();
    }
    swallow_activation_keys(region, resp);
  }
  // Has to follow the click handling, because the click arrives in the pass in which the button is
  // no longer down and still needs the stored state.
  if (!resp.is_pointer_button_down_on) ctx.memory().remove<bool>(open_at_press);

  const float popup_w = select_popup_width(config.popup_width, w, ctx.screen_rect().width());
  bool changed = false;
  if (region.is_enabled() && ctx.is_popup_open(popup)) {
    keep_popup_open(ctx, popup);
    // Below the box; above it when the last size would not fit below.
    AreaSpec spec;
    spec.id = popup;
    spec.order = Order::Foreground;
    spec.pos = {rect.min.x, rect.max.y};
    spec.kind = RegionKind::Popup;
    spec.constrain = true;
    const Rect screen = ctx.screen_rect();
    // No last size is known at the first opening, so that one goes below. On a screen 600 high,
    // with a box from 500 to 528 and a last height of 150, below would end at 678 and above starts
    // at 350, so the popup goes above.
    if (const auto last = area_rect(ctx, popup)) {
      if (rect.max.y + last->height() > screen.max.y && rect.min.y - last->height() >= screen.min.y) {
        spec.pos = {rect.min.x, rect.min.y};
        // The pivot makes the position the popup's lower left corner, so it grows upwards from the
        // box's top.
        spec.pivot = Align2{Align::Min, Align::Max};
      }
    }
    // Inside a foreground dialog the popup must paint above the dialog: it
    // is raised before it is shown, so that this pass's order has it on top.
    if (resp.layer.order == Order::Foreground) ctx.move_to_top(LayerId{Order::Foreground, popup});
    PopupRun run;
    const AreaResult shown = show_area(ctx, spec, [&](Region& area) {
      // The background is sized from the finished content but must lie under it, so its place in
      // the paint order is taken first.
      const SlotId slot = area.painter().add_slot();
      ChildSpec inner;
      inner.layout = Layout::top_down(Align::Min);
      const float body_w = std::max(popup_w - 14.0f, 80.0f);
      inner.max_rect = Rect{area.max_rect().min + Vec2{popup_margin, popup_margin},
                            {area.max_rect().min.x + popup_margin + body_w, area.max_rect().max.y}};
      const Response content = area.child(inner, [&](Region& body) {
        scoped_theme_scope(body, theme, [&](Region& scoped) {
          run = select_popup_body(scoped, theme, config, box, selection, options, just_opened, popup_w, language);
        });
      });
      // The width comes from the planned body and not from the content, so the popup does not
      // change width as the filter hides options; the height follows the content.
      const Rect surface{content.rect.min - Vec2{popup_margin, popup_margin},
                         {content.rect.min.x + body_w + popup_margin, content.rect.max.y + popup_margin}};
      area.expand_to_include(surface);
      const Painter bg = area.painter().at_slot(slot);
      paint_rect_shadow(bg, surface, CornerRadius::same(10),
                        theme.dark ? Shadow{{0, 18}, 44, 0, Color32::unmultiplied(0, 0, 0, 168)}
                                   : Shadow{{0, 14}, 36, 0, Color32::unmultiplied(0, 0, 0, 36)});
      bg.rect(surface, CornerRadius::same(10), theme.raised, {1.0f, theme.border}, StrokeKind::Inside);
    });
    // Painted after the area has finished, on its own layer, so that the highlight lies over the
    // surface.
    const Painter top(&ctx, shown.layer, shown.rect.expand(1.0f));
    paint_top_highlight(top, shown.rect, CornerRadius::same(10), white_at(theme.dark ? 24 : 150));
    // Escape the body left alone closes the popup.
    if (run.close || consume_escape_key(ctx)) close_popup_if_open(ctx, popup);
    changed = run.changed;
  }
  // Asked again, because the popup may have closed above; the chevron and the border then match in
  // this same pass.
  const bool open = ctx.is_popup_open(popup);
  if (region.is_visible() && rect.intersects(region.clip_rect())) {
    const bool focused = ctx.input().window_focused() && ctx.has_focus(box);
    paint_select_box(region, theme, box.with("hover"), {rect, resp.hovered, focused, has_value, open, icon, label, m.text,
                                                         config.size == ControlSize::Large ? 6.0f : 5.0f});
  }
  // The popup's choice is made outside the box's own response, so the change is marked on it here.
  if (changed) resp.mark_changed();
  return resp;
}

// For callers whose index must name an option. An index past the end is shown as the last option,
// written back and reported as changed even without a pick: 7 with three options becomes 2. With
// no options the index is left untouched.
Response select_dropdown_index(Region& region, const SelectConfig& config, std::size_t& index,
                               std::span<const SelectOption> options) {
  std::optional<std::size_t> selection;
  if (!options.empty()) selection = std::min(index, options.size() - 1);
  Response r = select_dropdown(region, config, selection, options);
  if (selection && *selection != index) {
    index = *selection;
    r.mark_changed();
  }
  return r;
}

}  // namespace tessel
