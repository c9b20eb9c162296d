/*
 * Shows a searchable list of keyboard shortcuts in a dialog sheet. show_shortcuts_dialog runs
 * shortcuts_body inside the sheet; that loads the query and category from the context's memory,
 * lets the search field and chips edit them, filters the categories, draws the list or the empty
 * state and stores the filter again. The filter lasts from pass to pass while the dialog stays up,
 * and is cleared when it closes or reappears after a gap. Key strings are split the same way for
 * measuring and for painting, so column widths match the caps drawn.
 */
#include "kit/tessel/dialogs/shortcuts.hpp"

#include <algorithm>
#include <cmath>

#include "core/base/unicode_trim.hpp"
#include "kit/tessel/components/chip.hpp"
#include "kit/tessel/components/frame.hpp"
#include "kit/tessel/components/modal.hpp"
#include "kit/tessel/components/search_field.hpp"
#include "kit/tessel/dialogs/decision.hpp"
#include "kit/tessel/dialogs/motion.hpp"
#include "kit/tessel/dialogs/sheet.hpp"
#include "kit/tessel/dialogs/texts.hpp"
#include "kit/tessel/i18n/case_mapping.hpp"
#include "kit/tessel/i18n/catalog.hpp"
#include "kit/tessel/primitives/text.hpp"
#include "kit/tessel/theme/colors.hpp"
#include "kit/tessel/ui/scroll_area.hpp"

namespace tessel {
namespace {

// `from` must not be empty: an empty match is found at every position, and the loop would not end.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  std::size_t at = 0;
  while ((at = s.find(from, at)) != std::string::npos) {
    s.replace(at, from.size(), to);
    // Steps over the inserted text so that a replacement is not searched again.
    at += to.size();
  }
}

// Splits one combination at its plus signs, trimming the pieces and dropping empty ones: "Ctrl +
// Shift+P" gives Ctrl, Shift and P. A plus that is itself a key is handled in split_key_combo
// before it gets here.
std::vector<std::string> split_keys(std::string_view alt) {
  std::vector<std::string> keys;
  std::size_t start = 0;
  while (start <= alt.size()) {
    const std::size_t plus = alt.find('+', start);
    const std::string_view piece =
        mln::trim_unicode_white_space(alt.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
    if (!piece.empty()) keys.emplace_back(piece);
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  // Text made of nothing but separators, such as "++", is kept whole, so the result has at least
  // one key.
  if (keys.empty()) keys.emplace_back(alt);
  return keys;
}

std::uint8_t round_byte(float v) { return static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0f, 255.0f)); }

Id query_key(Id dialog) { return dialog.with("dk-sc-query"); }
Id category_key(Id dialog) { return dialog.with("dk-sc-cat"); }
Id seen_key(Id dialog) { return dialog.with("dk-sc-seen"); }

// Pass number on which the dialog was last shown; show_shortcuts_dialog uses it to notice a gap.
struct SeenPass {
  std::uint64_t pass = 0;
};

// Used for measuring and for painting, so the two agree. The text gets 8 units on either side, and
// the minimum of 26 keeps single letters from looking cramped.
float cap_width(Context& ctx, std::string_view key) {
  return std::max(text_width(ctx, key, FontId::monospace(11.0f)) + 16.0f, 26.0f);
}

Response small_label(Region& region, std::string_view text, const FontId& font, Color32 colour) {
  auto g = layout_text_no_wrap(region.ctx(), text, font);
  auto [rect, resp] = region.allocate_exact_size(g->size, Sense::hover());
  paint_galley_at(region.painter(), g, rect.min, colour);
  return resp;
}

// Draws one cap for each key, "+" between keys and "/" between alternatives. The separator fonts
// must match those in shortcut_keys_width, or the measured width is off. `v` is the row's hover
// strength and tints the caps towards the accent.
void paint_key_caps(Region& row, const Theme& theme, std::string_view keys, float v) {
  const float k = std::clamp(v, 0.0f, 1.0f);
  const auto alternatives = split_key_combo(keys);
  for (std::size_t a = 0; a < alternatives.size(); ++a) {
    if (a > 0) small_label(row, "/", FontId::proportional(11.0f), fade_color(theme.text_muted, 0.60f));
    for (std::size_t i = 0; i < alternatives[a].size(); ++i) {
      const std::string& key = alternatives[a][i];
      if (i > 0) small_label(row, "+", FontId::proportional(10.5f), fade_color(theme.text_muted, 0.75f));
      auto [cap, resp] = row.allocate_exact_size({cap_width(row.ctx(), key), 24.0f}, Sense::hover());
      (void)resp;
      const Painter& p = row.painter();
      const bool dark = theme.dark;
      p.rect_filled(cap, CornerRadius::same(6),
                    dark ? shade_color(theme.background, false, 0.25f) : mix_colors(theme.border, theme.text, 0.10f));
      // The face stops 2 units above the cap's bottom, so a strip of the base colour shows as the
      // key's lower edge.
      const Rect face{cap.min, {cap.max.x, cap.max.y - 2.0f}};
      const Color32 f = dark ? mix_colors(theme.hover, theme.text, 0.07f) : mix_colors(theme.surface, Color32::white(), 0.72f);
      p.rect_filled(face, CornerRadius::same(5), mix_colors(f, theme.accent, (dark ? 0.14f : 0.08f) * k));
      const Color32 edge = mix_colors(mix_colors(theme.border, theme.text, dark ? 0.16f : 0.09f), theme.accent_text, 0.65f * k);
      p.rect_stroke(face, CornerRadius::same(5), {1.0f, edge}, StrokeKind::Inside);
      p.line_segment({cap.min.x + 5.0f, cap.min.y + 1.0f}, {cap.max.x - 5.0f, cap.min.y + 1.0f},
                     {1.0f, Color32::unmultiplied(255, 255, 255, dark ? 24 : 210)});
      paint_text_at(p, Align2::center_center(), face.center(), key, FontId::monospace(11.0f),
                    mix_colors(theme.text, theme.accent_text, 0.45f * k));
    }
  }
}

void category_header(Region& region, const Theme& theme, const FilteredCategory& c) {
  row_child(region, 16.0f, Layout::left_to_right(Align::Center), [&](Region& row) {
    set_item_spacing(row, {0.0f, row.spacing().y});
    row.add_space(8.0f);
    auto [cell, resp] = row.allocate_exact_size({13.0f, 13.0f}, Sense::hover());
    (void)resp;
    paint_icon(c.icon, row.painter(), cell, theme.accent_text);
    row.add_space(6.0f);
    small_label(row, c.title, FontId::proportional(11.5f), theme.text_muted);
    ChildSpec end;
    end.layout = Layout::right_to_left(Align::Center);
    row.child(end, [&](Region& r) {
      // Counts the rows that passed the filter, not those the category holds in full.
      small_label(r, std::to_string(c.rows.size()), FontId::proportional(10.5f), fade_color(theme.text_muted, 0.72f));
    });
  });
}

void shortcut_list(Region& region, const Theme& theme, const ShortcutsDialog& d, const FilteredShortcuts& shown) {
  Context& ctx = region.ctx();
  const float D = shortcut_key_column_limit(region.available_width());
  // Measured over the filtered rows, so the key column can change width as the query changes.
  float widest = 0.0f;
  for (const auto& c : shown.categories) {
    for (const auto& r : c.rows) widest = std::max(widest, shortcut_keys_width(ctx, r.keys));
  }
  // The upper bound is at least 156, see shortcut_key_column_limit, so the clamp's range is valid.
  // Combinations wider than it are clipped in their band.
  const float K = std::clamp(widest, 80.0f, D);
  const float list_h = shortcuts_list_height(ctx.screen_rect().height());
  show_vertical_scroll(region, d.id.with("dk-sc-list"), list_h, [&](Region& list) {
    fixed_width_child(list, list.available_width(), Layout::top_down(Align::Min), [&](Region& col) {
      for (std::size_t ci = 0; ci < shown.categories.size(); ++ci) {
        const FilteredCategory& c = shown.categories[ci];
        set_vertical_spacing(col, 0.0f);
        if (ci > 0) {
          col.add_space(8.0f);
          solid_rule(col, theme);
          col.add_space(10.0f);
        }
        category_header(col, theme, c);
        col.add_space(4.0f);
        set_vertical_spacing(col, 2.0f);
        for (std::size_t ri = 0; ri < c.rows.size(); ++ri) {
          const FilteredRow& row = c.rows[ri];
          // c.index is the category's place in the unfiltered list, so hiding other categories
          // leaves the id, and the hover state under it, unchanged. `ri` counts within the kept
          // rows.
          const Id row_id = d.id.with("dk-sc-row", c.index).with(ri);
          const float W = std::max(col.available_width(), 220.0f);
          // The label gets what remains after 8 units of padding on each side, the key column and
          // a gap of 20. With W = 436 and K = 120 that is 280; longer labels wrap and make the row
          // taller.
          const float L = std::max(W - 16.0f - K - 20.0f, 100.0f);
          LayoutJob job;
          job.text = row.label;
          job.font = FontId::proportional(12.5f);
          job.color = theme.text;
          job.wrap_width = L;
          auto label = ctx.layout(std::move(job));
          const float h = std::max(label->size.y + 12.0f, 32.0f);
          const Rect want = col.next_widget_rect({W, h});
          const Response resp = col.allocate_rect_with_id(want, row_id, Sense::hover());
          const Rect rect = resp.rect;
          const float v = dialog_hover(ctx, row_id, resp.hovered);
          if (v > 0.005f) {
            col.painter().rect_filled(rect, CornerRadius::same(7),
                                      rgb_at_alpha(theme.hover, round_byte(v * (theme.dark ? 200.0f : 180.0f))));
          }
          paint_galley_at(col.painter(), label, {rect.min.x + 8.0f, rect.center().y - label->size.y * 0.5f}, theme.text);
          const float R = rect.max.x - 8.0f;
          const float keys_w = shortcut_keys_width(ctx, row.keys);
          // Aligns the caps to the right edge but keeps them 10 units clear of the label's column.
          // In a 436-wide row starting at 0 with K = 120, keys 90 wide start at 428 - 90 = 338.
          // Keys 200 wide count as K + 8, start at 300 and lose their end to the clip.
          const float left = std::max(R - std::min(K + 8.0f, keys_w), rect.min.x + L + 10.0f);
          const Rect band{{left, rect.center().y - 12.0f}, {left + std::max(R - left, 40.0f), rect.center().y + 12.0f}};
          ChildSpec caps;
          caps.max_rect = band;
          caps.clip = true;
          caps.layout = Layout::left_to_right(Align::Center);
          Region c_region = col.make_child(caps);
          set_item_spacing(c_region, {4.0f, 0.0f});
          paint_key_caps(c_region, theme, row.keys, v);
        }
      }
    });
  });
}

void empty_state(Region& region, const Theme& theme, const DialogTexts& texts, ShortcutFilter& filter) {
  ChildSpec col;
  col.layout = Layout::top_down(Align::Center);
  region.child(col, [&](Region& c) {
    set_vertical_spacing(c, 0.0f);
    // Takes the full width with a rect of no height, so that the contents are centred in the body
    // and not in a column as narrow as themselves.
    c.expand_to_include(Rect::from_min_size(c.max_rect().min, {c.max_rect().width(), 0.0f}));
    c.add_space(28.0f);
    auto [cell, resp] = c.allocate_exact_size({22.0f, 22.0f}, Sense::hover());
    (void)resp;
    paint_icon(1, c.painter(), cell, fade_color(theme.text_muted, 0.65f));
    c.add_space(8.0f);
    const std::string_view q = mln::trim_unicode_white_space(filter.query);
    // A query of nothing but white space has no text worth quoting, so the general message is
    // used.
    const std::string message = q.empty() ? std::string(texts.no_results) : fill_placeholder(texts.shortcuts_empty, "query", q);
    LayoutJob job;
    job.text = message;
    job.font = FontId::proportional(12.5f);
    job.color = theme.text_muted;
    job.wrap_width = std::max(c.available_width(), 1.0f);
    job.halign = Align::Center;
    auto g = c.ctx().layout(std::move(job));
    auto [r, lr] = c.allocate_exact_size(g->size, Sense::hover());
    (void)lr;
    paint_galley_at(c.painter(), g, r.min, theme.text_muted);
    // Tests the raw query, not the trimmed one, so that stray spaces can be cleared too.
    if (!filter.query.empty() || filter.category) {
      c.add_space(10.0f);
      ButtonConfig b;
      b.label = std::string(texts.clear);
      b.variant = ButtonVariant::Ghost;
      b.size = ControlSize::Small;
      b.leading_icon = icon::Close;
      if (show_button(c, b).clicked()) {
        // Edits the caller's filter, which shortcuts_body stores afterwards. The list for this
        // pass was filtered already, so the full list appears with the repaint.
        filter.query.clear();
        filter.category.reset();
        c.ctx().request_repaint();
      }
    }
    c.add_space(24.0f);
  });
}

void category_chips(Region& region, std::span<const ShortcutCategory> categories, ShortcutFilter& filter) {
  // A wrapping row: a chip that would pass the right edge starts the next line.
  ChildSpec col;
  col.layout = Layout::top_down(Align::Min);
  region.child(col, [&](Region& c) {
    set_vertical_spacing(c, 6.0f);
    // Shared by both loops: a row stops at the chip that does not fit, and the next row goes on
    // from there.
    std::size_t i = 0;
    while (i < categories.size()) {
      row_child(c, 24.0f, Layout::left_to_right(Align::Center), [&](Region& row) {
        set_item_spacing(row, {6.0f, 6.0f});
        // The first chip of a row is placed without a width test. Otherwise a chip wider than the
        // row would never be placed, and the outer loop would not end.
        bool first = true;
        while (i < categories.size()) {
          const ShortcutCategory& cat = categories[i];
          // The chip's width is needed before it is shown, so it is estimated as the title's width
          // plus 44 units for the rest of the chip.
          const float guess = text_width(row.ctx(), cat.title, FontId::proportional(12.0f)) + 44.0f;
          if (!first && row.cursor().x + 6.0f + guess > row.max_rect().max.x) break;
          first = false;
          ChipConfig chip;
          chip.label = cat.title;
          chip.remove_label = "Remove";
          chip.size = ControlSize::Small;
          chip.icon = cat.icon;
          chip.selected = filter.category == i ? 1 : 0;
          if (show_chip(chip, row).response.clicked()) {
            // At most one category is chosen at a time, and clicking the chosen one again lifts
            // the restriction. Chips drawn earlier in this pass still show the old choice, hence
            // the repaint.
            if (filter.category == i) {
              filter.category.reset();
            } else {
              filter.category = i;
            }
            row.ctx().request_repaint();
          }
          ++i;
        }
      });
    }
  });
}

void shortcuts_body(Region& region, const ShortcutsDialog& d, const DialogTexts& texts) {
  fixed_width_child(region, region.available_width(), Layout::top_down(Align::Min), [&](Region& body) {
    Context& ctx = body.ctx();
    const Theme theme = current_theme(body);
    ShortcutFilter filter = load_shortcuts_filter(ctx, d.id);
    // The stored index may come from a pass with more categories. Left in place it would match
    // none of them, and the list would be empty.
    if (filter.category && *filter.category >= d.categories.size()) filter.category.reset();

    SearchFieldConfig search;
    search.width = std::max(body.available_width(), 180.0f);
    search.id_salt = d.id.with("dk-sc-search").value();
    // The field edits the local filter through this pointer, so the new text is there for the
    // filtering below.
    search.text = &filter.query;
    search.placeholder = std::string(texts.shortcuts_filter);
    search.clear_label = std::string(texts.clear);
    search.size = ControlSize::Medium;
    search_field(body, search);

    // A lone category leaves nothing to choose between, so the chips and their gap are left out.
    if (d.categories.size() > 1) {
      body.add_space(7.0f);
      category_chips(body, d.categories, filter);
    }
    body.add_space(10.0f);
    solid_rule(body, theme);
    body.add_space(8.0f);
    // Filtered after the field and chips so that this pass shows their change.
    const FilteredShortcuts shown = filter_shortcuts(d.categories, filter.query, filter.category);
    if (!shown.categories.empty()) {
      shortcut_list(body, theme, d, shown);
    } else {
      empty_state(body, theme, texts, filter);
    }
    // Stored last because the field, the chips and the clear button of the empty state all change
    // this local copy.
    store_shortcuts_filter(ctx, d.id, std::move(filter));
  });
}

}  // namespace

// Rewrites Cmd and Option names as Ctrl and Alt by plain substring replacement, with no platform
// looked up. "Cmd+Option+I" becomes "Ctrl+Alt+I".
std::string platform_key_names(std::string_view keys) {
  std::string s(keys);
  // The combined forms go first. If Cmd were replaced before them, "Ctrl / Cmd+K" would become
  // "Ctrl / Ctrl+K" and be split into two alternatives; this way it becomes "Ctrl+K".
  replace_all(s, "Ctrl / Cmd", "Ctrl");
  replace_all(s, "Ctrl/Cmd", "Ctrl");
  replace_all(s, "Cmd+", "Ctrl+");
  replace_all(s, "Cmd", "Ctrl");
  replace_all(s, "Option+", "Alt+");
  replace_all(s, "Option", "Alt");
  return s;
}

// Returns the alternatives, each as a list of keys: "Ctrl+Shift+P / F1" gives {Ctrl, Shift, P} and
// {F1}. The slash needs a space on both sides, so a "/" key as in "Ctrl+/" stays a key.
std::vector<std::vector<std::string>> split_key_combo(std::string_view keys) {
  std::vector<std::vector<std::string>> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t sep = keys.find(" / ", start);
    const std::string_view alt =
        mln::trim_unicode_white_space(keys.substr(start, sep == std::string_view::npos ? std::string_view::npos : sep - start));
    if (alt.empty()) {
      // An empty alternative becomes one empty key, so callers find at least one key in every
      // entry.
      out.push_back({std::string()});
    } else if (alt == "+") {
      out.push_back({"+"});
    } else if (alt.size() > 2 && alt.ends_with("++")) {
      std::vector<std::string> k = split_keys(alt.substr(0, alt.size() - 2));
      k.emplace_back("+");
      out.push_back(std::move(k));
    } else {
      out.push_back(split_keys(alt));
    }
    if (sep == std::string_view::npos) break;
    start = sep + 3;
  }
  return out;
}

// Keeps the rows whose label or keys contain the query, ignoring case and outer white space, and
// leaves out categories with no row left. Results keep the input's order.
FilteredShortcuts filter_shortcuts(std::span<const ShortcutCategory> categories, std::string_view query,
                                   std::optional<std::size_t> category) {
  FilteredShortcuts out;
  const std::string q = lower_case_text(mln::trim_unicode_white_space(query));
  auto has = [&](std::string_view text) { return lower_case_text(text).find(q) != std::string::npos; };
  for (std::size_t ci = 0; ci < categories.size(); ++ci) {
    const ShortcutCategory& c = categories[ci];
    // Counted before the category test, so `total` covers the whole input while `shown` covers the
    // kept rows.
    out.total += c.rows.size();
    if (category && *category != ci) continue;
    // A match on the title, or an empty query, keeps the whole category without testing its rows.
    const bool title_hit = q.empty() || has(c.title);
    FilteredCategory kept;
    for (const ShortcutRow& row : c.rows) {
      std::string keys = platform_key_names(row.keys);
      // Both spellings are searched, so typing "cmd" still finds a row that is displayed with
      // Ctrl.
      if (title_hit || has(row.label) || has(row.keys) || has(keys)) kept.rows.push_back({std::move(keys), row.label});
    }
    if (kept.rows.empty()) continue;
    out.shown += kept.rows.size();
    kept.title = c.title;
    kept.index = ci;
    kept.icon = c.icon;
    out.categories.push_back(std::move(kept));
  }
  return out;
}

// 46% of the width, held between 156 and 276: a width of 300 gives 156, 500 gives 230 and 700
// gives 276.
float shortcut_key_column_limit(float available_width) noexcept {
  return std::min(276.0f, std::max(156.0f, std::max(available_width, 240.0f) * 0.46f));
}

// Leaves 250 units of the window for the rest of the dialog, within 320 to 560: a window height of
// 800 gives 550, and 500 gives 320.
float shortcuts_list_height(float window_height) noexcept {
  return std::min(560.0f, std::max(320.0f, window_height - 250.0f));
}

float shortcut_keys_width(Context& ctx, std::string_view keys) {
  // The 8 stands for the item spacing of 4 that shortcut_list sets, once on each side of the
  // separator.
  const float slash = text_width(ctx, "/", FontId::proportional(11.0f)) + 8.0f;
  const float plus = text_width(ctx, "+", FontId::proportional(10.5f)) + 8.0f;
  float w = 0.0f;
  const auto alternatives = split_key_combo(keys);
  for (std::size_t a = 0; a < alternatives.size(); ++a) {
    if (a > 0) w += slash;
    for (std::size_t i = 0; i < alternatives[a].size(); ++i) {
      if (i > 0) w += plus;
      w += cap_width(ctx, alternatives[a][i]);
    }
  }
  return w;
}

// Missing entries read as an empty query and no category, which is the state after
// clear_shortcuts_filter.
ShortcutFilter load_shortcuts_filter(Context& ctx, Id dialog) {
  ShortcutFilter f;
  f.query = ctx.memory().get_temp<std::string>(query_key(dialog)).value_or(std::string());
  if (auto c = ctx.memory().get_temp<std::size_t>(category_key(dialog))) f.category = *c;
  return f;
}

void store_shortcuts_filter(Context& ctx, Id dialog, ShortcutFilter filter) {
  ctx.memory().insert_temp<std::string>(query_key(dialog), std::move(filter.query));
  if (filter.category) {
    ctx.memory().insert_temp<std::size_t>(category_key(dialog), *filter.category);
  } else {
    // No category is stored as a missing entry, so an earlier choice has to be removed or it would
    // come back on the next load.
    ctx.memory().remove<std::size_t>(category_key(dialog));
  }
}

void clear_shortcuts_filter(Context& ctx, Id dialog) {
  ctx.memory().remove<std::string>(query_key(dialog));
  ctx.memory().remove<std::size_t>(category_key(dialog));
}

bool show_shortcuts_dialog(const ShortcutsDialog& d, Context& ctx) {
  const DialogTexts& texts = dialog_texts(ctx);
  // A dialog the caller stopped showing without our close opens empty too.
  const std::uint64_t pass = modal_pass_number(ctx);
  const auto seen = ctx.memory().get_temp<SeenPass>(seen_key(d.id));
  // Shown on pass 10 and again on 11, the dialog keeps its filter; shown next on 12 or later, it
  // starts empty. This has to run before the sheet, whose body loads the filter.
  if (!seen || pass > seen->pass + 1) clear_shortcuts_filter(ctx, d.id);
  ctx.memory().insert_temp(seen_key(d.id), SeenPass{pass});

  DialogSheet sheet;
  SheetHeader header;
  header.icon = 205;
  header.badge_tone = NoticeTone::Info;
  header.show_close = true;
  header.title = d.title.value_or(std::string(texts.shortcuts_title));
  header.subtitle = d.subtitle.value_or(std::string(texts.shortcuts_subtitle));
  sheet.header = std::move(header);
  sheet.close_label = std::string(texts.close);
  sheet.id = d.id;
  // An infinite or NaN width falls back to 520. sheet_panel_size still limits the result to the
  // window.
  sheet.width = std::isfinite(d.width) ? std::max(d.width, 240.0f) : 520.0f;
  const auto resp = show_dialog_sheet(ctx, sheet, [&](Region& r) { shortcuts_body(r, d, texts); });
  const bool closed = settle_shortcuts_closed(ctx, d.id.with("dk-sc-close"), resp.dismissed);
  if (closed) {
    // Cleared after the sheet has run, because shortcuts_body stored the filter again during this
    // pass. Removing the seen mark makes the next showing count as a fresh one.
    clear_shortcuts_filter(ctx, d.id);
    ctx.memory().remove<SeenPass>(seen_key(d.id));
  }
  return closed;
}

}  // namespace tessel
