/*
 * Shows the About sheet and reduces everything pressed in a pass to a single AboutAction.
 * `show_about_dialog` hands the sheet two callbacks, one for the body with header, facts and extra
 * content and one for the footer, and ranks their results once both have run.
 * `settle_about_action` then parks an action from a pass that will be discarded and gives it out
 * in a later pass that is kept. The pill, copy button and link have external linkage, while the
 * layout helpers are private to the dialog.
 */
#include "kit/tessel/dialogs/about.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "core/base/unicode_trim.hpp"
#include "kit/tessel/components/button.hpp"
#include "kit/tessel/components/frame.hpp"
#include "kit/tessel/dialogs/motion.hpp"
#include "kit/tessel/primitives/text.hpp"
#include "kit/tessel/theme/colors.hpp"
#include "kit/tessel/theme/ui_fonts.hpp"
#include "kit/tessel/ui/memory_values.hpp"

namespace tessel {
namespace {

// Clicks seen in the body during this pass, carried out of the sheet's callback as its return
// value.
struct BodyResult {
  bool copied = false;
  bool open_folder = false;
};

std::uint8_t round_byte(float v) { return static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0f, 255.0f)); }

// One line, painted and allocated.
Response one_line(Region& region, std::string_view text, const FontId& font, Color32 colour) {
  auto g = layout_text_no_wrap(region.ctx(), text, font);
  auto [rect, resp] = region.allocate_exact_size(g->size, Sense::hover());
  paint_galley_at(region.painter(), g, rect.min, colour);
  return resp;
}

// Wrapped at `max_width` with every row centred.
void centred_wrapped(Region& region, std::string_view text, const FontId& font, Color32 colour, float max_width) {
  LayoutJob job;
  job.text = std::string(text);
  job.font = font;
  job.color = colour;
  job.wrap_width = max_width;
  job.halign = Align::Center;
  auto g = region.ctx().layout(std::move(job));
  // The cell is never narrower than `max_width`, so a single short word fills the same block as a
  // long paragraph.
  auto [rect, resp] = region.allocate_exact_size({std::max(g->size.x, max_width), g->size.y}, Sense::hover());
  (void)resp;
  region.painter().galley({rect.center().x - std::max(g->size.x, max_width) * 0.5f, rect.min.y}, g, colour);
}

void version_row(Region& region, const Theme& theme, const AboutDialog& d, const DialogTexts& texts,
                 const std::string& platform) {
  const std::string pill = fmt::format("v{}", d.version);
  const std::string line = fmt::format("{} · {}", texts.build_channel, platform);
  Context& ctx = region.ctx();
  // Repeats the width formula of `show_status_pill` for a pill with no icon and no pulse. The two
  // have to stay in step, or the row drifts off centre.
  const float pill_w = std::max(text_width(ctx, pill, FontId::proportional(11.0f)) + 16.0f, 28.0f);
  const float line_w = text_width(ctx, line, FontId::proportional(11.5f));
  // Half of the free space goes in front: 400 available with a pill of 44 and a line of 148 gives
  // (400 - 200) / 2 = 100. The result is rounded to 1/32 px, so 33.34 becomes 33.34375, and a row
  // that is too wide starts at 0.
  const float lead = std::round(std::max(0.0f, (region.available_width() - (pill_w + 8.0f + line_w)) * 0.5f) * 32.0f) / 32.0f;
  row_child(region, 22.0f, Layout::left_to_right(Align::Center), [&](Region& row) {
    // With no automatic spacing, only the lead and the 8 px gap separate the items, as the sum
    // above assumes.
    set_item_spacing(row, {0.0f, row.spacing().y});
    row.add_space(lead);
    show_status_pill(row, theme, ICON_NONE, pill, NoticeTone::Info, 0.0f, false);
    row.add_space(8.0f);
    one_line(row, line, FontId::proportional(11.5f), theme.text_muted);
  });
}

bool about_header(Region& region, const Theme& theme, const AboutDialog& d, const DialogTexts& texts) {
  // Built in every pass, whether or not the button is pressed, so a click copies what the dialog
  // shows in that pass.
  const std::string copy = build_about_copy_text(d, texts);
  const std::string platform = about_platform_line();
  bool copied = false;
  ChildSpec col;
  col.layout = Layout::top_down(Align::Center);
  region.child(col, [&](Region& c) {
    set_vertical_spacing(c, 0.0f);
    // A rect of full width and no height stretches the column to the whole sheet, so the items are
    // centred in the sheet and not in the widest of them.
    c.expand_to_include(Rect::from_min_size(c.max_rect().min, {c.max_rect().width(), 0.0f}));
    c.add_space(6.0f);
    paint_dialog_badge(c, theme, d.mark, NoticeTone::Info, false, 66.0f, 0.0f);
    c.add_space(14.0f);
    one_line(c, d.product_name, named_text_style_font(c, 22.0f), theme.text);
    c.add_space(8.0f);
    version_row(c, theme, d, texts, platform);
    // Leaves 24 px of the width free, but never wraps below 180.
    const float block = std::max(c.available_width() - 24.0f, 180.0f);
    if (!d.subtitle.empty()) {
      c.add_space(10.0f);
      centred_wrapped(c, d.subtitle, FontId::proportional(12.5f), theme.text_muted, block);
    }
    if (d.detail) {
      c.add_space(8.0f);
      centred_wrapped(c, *d.detail, FontId::proportional(12.0f), mix_colors(theme.text, theme.text_muted, 0.22f), block);
    }
    c.add_space(12.0f);
    copied = copy_button_with_feedback(c, d.id.with("copy-info"), texts, texts.copy_info, copy);
  });
  return copied;
}

void fact_divider(Region& region, const Theme& theme) {
  auto [rect, resp] = region.allocate_exact_size({std::max(region.available_width(), 1.0f), 1.0f}, Sense::hover());
  (void)resp;
  const float y = rect.center().y;
  // Inset by 12 px at both ends. The maximum stops the line from running backwards: in a row 20 px
  // wide both ends fall on 12.
  region.painter().line_segment({rect.min.x + 12.0f, y}, {std::max(rect.min.x + 12.0f, rect.max.x - 12.0f), y},
                                {1.0f, mix_colors(theme.border, theme.surface, theme.dark ? 0.42f : 0.35f)});
}

void fact_row(Region& region, const Theme& theme, const AboutFact& fact, Id id) {
  auto [rect, resp] = region.allocate_exact_size({std::max(region.available_width(), 160.0f), 28.0f}, Sense::hover());
  Context& ctx = region.ctx();
  // Advanced before the visibility check, so the fade keeps running for a row that isn't painted.
  const float hover = dialog_hover(ctx, id, resp.hovered);
  if (!region.is_visible()) return;
  const Painter& p = region.painter();
  if (hover > 0.005f) {
    const Rect band{{rect.min.x + 4.0f, rect.min.y + 1.0f}, {rect.max.x - 4.0f, rect.max.y - 1.0f}};
    p.rect_filled(band, CornerRadius::same(6), rgb_at_alpha(theme.hover, round_byte(hover * (theme.dark ? 150.0f : 130.0f))));
  }
  auto label = layout_text_no_wrap(ctx, fact.label, FontId::proportional(11.8f));
  const float cy = rect.center().y;
  paint_galley_at(p, label, {rect.min.x + 12.0f, cy - label->size.y * 0.5f}, theme.text_muted);
  const float e = rect.min.x + 12.0f + label->size.x;
  const FontId font = fact.monospace ? FontId::monospace(11.5f) : FontId::proportional(11.8f);
  // The value gets what the label leaves. In a row of 400 with a label of 80, the label ends at 92
  // and 400 - 12 - 92 - 14 = 282 remain; below 60 the floor takes over.
  const EllipsizedText value = layout_text_ellipsized(ctx, fact.value, font, std::max(rect.max.x - 12.0f - e - 14.0f, 60.0f));
  // Right-aligned, but never closer than 10 px to the label: with the numbers above, a value 100
  // wide starts at 288.
  const float x = std::max(e + 10.0f, rect.max.x - 12.0f - value.galley->size.x);
  paint_galley_at(p, value.galley, {x, cy - value.galley->size.y * 0.5f}, theme.text);
  if (value.shortened) show_hover_text(resp, fact.value);
}

bool folder_row(Region& region, const Theme& theme, const AboutFolder& folder, const DialogTexts& texts) {
  bool open = false;
  FrameSpec frame;
  frame.inner = {12, 8, 6, 6};
  show_frame(region, frame, [&](Region& inner) {
    const float w = std::max(inner.available_width(), 160.0f);
    // Laid out from the right so that the button takes its natural width first and the two text
    // lines share the rest.
    fixed_width_child(inner, w, Layout::right_to_left(Align::Center), [&](Region& row) {
      set_item_spacing(row, {10.0f, row.spacing().y});
      ButtonConfig b;
      b.label = std::string(texts.open_folder);
      b.leading_icon = 51;
      b.variant = ButtonVariant::Ghost;
      b.size = ControlSize::Small;
      if (show_button(row, b).clicked()) open = true;
      const float rest = std::max(row.available_width() - row.spacing().x, 60.0f);
      fixed_width_child(row, rest, Layout::top_down(Align::Min), [&](Region& col) {
        set_vertical_spacing(col, 2.0f);
        const EllipsizedText label = layout_text_ellipsized(col.ctx(), folder.label, FontId::proportional(11.2f), rest);
        auto [lr, lresp] = col.allocate_exact_size(label.galley->size, Sense::hover());
        (void)lresp;
        paint_galley_at(col.painter(), label.galley, lr.min, theme.text_muted);
        const EllipsizedText path =
            layout_text_ellipsized(col.ctx(), shorten_home_path(folder.path), FontId::monospace(11.3f), rest);
        auto [pr, presp] = col.allocate_exact_size(path.galley->size, Sense::hover());
        paint_galley_at(col.painter(), path.galley, pr.min, theme.text);
        // Shown even when the path fits, because the home prefix may have been replaced and the
        // full path appears nowhere else in the row.
        show_hover_text(presp, folder.path);
      }, 36.0f);
    }, 36.0f);
  });
  return open;
}

bool facts_card(Region& region, const Theme& theme, const AboutDialog& d, const DialogTexts& texts) {
  // With neither facts nor a folder, no empty card is drawn.
  if (d.facts.empty() && !d.folder) return false;
  bool open = false;
  FrameSpec frame;
  frame.inner = {0, 0, 4, 4};
  frame.radius = CornerRadius::same(10);
  frame.fill = theme.dark ? theme.surface : theme.background;
  const Response card = show_frame(region, frame, [&](Region& inner) {
    fixed_width_child(inner, std::max(inner.available_width(), 180.0f), Layout::top_down(Align::Min), [&](Region& c) {
      set_vertical_spacing(c, 0.0f);
      for (std::size_t i = 0; i < d.facts.size(); ++i) {
        if (i > 0) fact_divider(c, theme);
        // The index keeps the hover fade of each row apart, even for facts with the same label.
        fact_row(c, theme, d.facts[i], d.id.with("spec-fact", i));
      }
      if (d.folder) {
        if (!d.facts.empty()) fact_divider(c, theme);
        open = folder_row(c, theme, *d.folder, texts);
      }
    });
  });
  // Stroked after the content, on the card's final rect, so that hover bands and dividers can't
  // cover the outline.
  region.painter().rect_stroke(card.rect, CornerRadius::same(10), {1.0f, theme.border}, StrokeKind::Inside);
  return open;
}

BodyResult about_body(Region& region, const Theme& theme, const AboutDialog& d, const DialogTexts& texts,
                      const RegionFill& extra) {
  BodyResult out;
  fixed_width_child(region, region.available_width(), Layout::top_down(Align::Min), [&](Region& body) {
    out.copied = about_header(body, theme, d, texts);
    body.add_space(14.0f);
    out.open_folder = facts_card(body, theme, d, texts);
    // Without extra content the rule and its gaps are left out too.
    if (extra) {
      body.add_space(14.0f);
      solid_rule(body, theme);
      body.add_space(12.0f);
      extra(body);
    }
  });
  return out;
}

void links_line(Region& region, const Theme& theme, const AboutDialog& d, const DialogTexts& texts,
                const std::string& website) {
  row_child(region, 18.0f, Layout::left_to_right(Align::Center), [&](Region& row) {
    set_item_spacing(row, {6.0f, row.spacing().y});
    one_line(row, texts.copyright, FontId::proportional(11.0f), theme.text_muted);
    // A link whose address the application did not install leads nowhere: none is shown.
    if (!texts.website.empty() && !website.empty()) {
      one_line(row, "\u00B7", FontId::proportional(11.0f), theme.text_muted);
      dialog_link(row, theme, d.id.with("link-web"), texts.website, website);
    }
    if (const std::string& privacy = d.links.maker_privacy; !privacy.empty()) {
      one_line(row, "\u00B7", FontId::proportional(11.0f), theme.text_muted);
      dialog_link(row, theme, d.id.with("link-priv"), texts.privacy_policy, privacy);
    }
  });
}

// Returns 0 for no click, 2 for notices and 3 for shortcuts. The caller casts the number straight
// to AboutAction, so the codes must match its enumerators. Everything is measured first, since the
// choice between one row and two has to be made before anything is placed.
std::uint8_t about_footer(Region& region, const Theme& theme, const AboutDialog& d, const DialogTexts& texts) {
  std::uint8_t action = 0;
  Context& ctx = region.ctx();
  // The maker's home page stands in when the slug yields no product page. If that is empty as
  // well, the website link is dropped.
  const std::string website = d.links.product_page_url(d.slug).value_or(d.links.maker_home);
  const FontId small = FontId::proportional(11.0f);
  float links = text_width(ctx, texts.copyright, small);
  // The extra 18 px cover the dot in front of the link and the 6 px gaps around it.
  if (!d.links.maker_privacy.empty()) links += text_width(ctx, texts.privacy_policy, small) + 18.0f;
  if (!texts.website.empty() && !website.empty()) links += text_width(ctx, texts.website, small) + 18.0f;
  const FontId label = FontId::proportional(12.0f);
  float buttons = d.show_shortcuts ? text_width(ctx, texts.shortcuts, label) + 40.0f : 0.0f;
  // Each button counts its text plus 40 px, with 6 px between them: texts of 60 and 50 give 100,
  // then 100 + 6 + 90 = 196.
  if (d.show_notices) buttons = (buttons > 0.0f ? buttons + 6.0f : 0.0f) + text_width(ctx, texts.notices, label) + 40.0f;
  auto button = [&](Region& r, std::string_view text, IconId icon, std::uint8_t code) {
    ButtonConfig b;
    b.label = std::string(text);
    b.leading_icon = icon;
    b.variant = ButtonVariant::Ghost;
    b.size = ControlSize::Small;
    if (show_button(r, b).clicked()) action = code;
  };
  const bool any_button = d.show_notices || d.show_shortcuts;
  // Links of 250 with buttons of 196 need 462 px, including 16 px between the groups. Anything
  // narrower puts the buttons in a row above the links.
  if (any_button && region.available_width() < links + buttons + 16.0f) {
    ChildSpec col;
    col.layout = Layout::top_down(Align::Min);
    region.child(col, [&](Region& c) {
      set_vertical_spacing(c, 6.0f);
      row_child(c, 24.0f, Layout::left_to_right(Align::Center), [&](Region& row) {
        set_item_spacing(row, {6.0f, row.spacing().y});
        if (d.show_shortcuts) button(row, texts.shortcuts, 205, 3);
        if (d.show_notices) button(row, texts.notices, 54, 2);
      });
      links_line(c, theme, d, texts, website);
    });
    return action;
  }
  links_line(region, theme, d, texts, website);
  if (any_button) {
    ChildSpec end;
    end.layout = Layout::right_to_left(Align::Center);
    region.child(end, [&](Region& r) {
      set_item_spacing(r, {6.0f, r.spacing().y});
      // Filled from the right, so notices comes first in the code to leave shortcuts on its left,
      // the same reading order as in the two-row layout.
      if (d.show_notices) button(r, texts.notices, 54, 2);
      if (d.show_shortcuts) button(r, texts.shortcuts, 205, 3);
    });
  }
  return action;
}

}  // namespace

// One source for the header and the copied text, so the two can't disagree.
std::string about_platform_line() { return fmt::format("{} · {}", "Linux", "x86_64"); }

std::string build_about_copy_text(const AboutDialog& d, const DialogTexts& texts) {
  std::string out = fmt::format("{} v{}\n", d.product_name, d.version);
  out += fmt::format("{}: {}\n", texts.build, texts.build_channel);
  out += fmt::format("{}: {}\n", texts.platform, about_platform_line());
  for (const AboutFact& f : d.facts) out += fmt::format("{}: {}\n", f.label, f.value);
  if (d.folder) out += fmt::format("{}: {}\n", d.folder->label, d.folder->path);
  // A view into `out`, so the distance between the two data pointers is the number of leading
  // blanks. With 2 blanks and 10 characters kept, `keep` is 12. The view can't be empty, as labels
  // and colons are always present.
  const std::string_view trimmed = mln::trim_unicode_white_space(out);
  // Only the end is trimmed: the product name leads the text as given.
  const std::size_t keep = static_cast<std::size_t>(trimmed.data() - out.data()) + trimmed.size();
  out.resize(keep);
  return out;
}

// NaN and infinity fall back to 520, and a finite width is only raised to 240. There is no upper
// limit here.
float about_sheet_width(float width) noexcept { return std::isfinite(width) ? std::max(width, 240.0f) : 520.0f; }

// Cuts the prefix and the user's folder: "/home/u/music" becomes "~/music". This goes by the text
// alone, so the home folder of any user is shortened.
std::string shorten_home_path(std::string_view path) {
  for (std::string_view prefix : {std::string_view("/home/"), std::string_view("/Users/")}) {
    if (!path.starts_with(prefix)) continue;
    const std::size_t slash = path.find('/', prefix.size());
    // A bare home folder such as "/home/u" has nothing after the name and is returned whole.
    if (slash == std::string_view::npos) return std::string(path);
    return fmt::format("~{}", path.substr(slash));
  }
  return std::string(path);
}

void show_status_pill(Region& region, const Theme& theme, IconId icon, std::string_view text, NoticeTone tone,
                      float phase, bool pulsing) {
  const Color32 t = tone_colour(theme, tone <= NoticeTone::Error ? tone : NoticeTone::Neutral);
  const Color32 fill = mix_colors(theme.surface, t, theme.dark ? 0.15f : 0.09f);
  const Color32 outline = rgb_at_alpha(t, theme.dark ? 62 : 46);
  auto g = layout_text_no_wrap(region.ctx(), text, FontId::proportional(11.0f));
  // Counts 8 px of padding on each side, 16 for an icon with its gap and 13 for the dot. Text of
  // 40 with both gives 40 + 16 + 29 = 85: it starts at 8 + 13 + 16 = 37, ends at 77 and leaves 8.
  // The steps of `x` below must add up to the same sums.
  const float w = std::max(g->size.x + (icon != ICON_NONE ? 16.0f : 0.0f) + (pulsing ? 29.0f : 16.0f), 28.0f);
  auto [rect, resp] = region.allocate_exact_size({w, 22.0f}, Sense::hover());
  (void)resp;
  const Painter& p = region.painter();
  p.rect_filled(rect, CornerRadius::same(5), fill);
  p.rect_stroke(rect, CornerRadius::same(5), {1.0f, outline}, StrokeKind::Inside);
  float x = rect.min.x + 8.0f;
  const float y = rect.center().y;
  if (pulsing) {
    // One breath per unit of `phase`: 0 at phase 0, 1 at 0.5 and back to 0 at 1. The caller moves
    // the phase on; nothing is timed here.
    const float pulse = 0.5f - 0.5f * std::cos(2.0f * std::numbers::pi_v<float> * phase);
    // The halo's alpha swings between about 37 and 84, so it never fades out fully.
    const auto halo = static_cast<std::uint8_t>(std::clamp((0.55f * pulse + 0.45f) * 84.0f, 0.0f, 255.0f));
    p.circle_filled({x + 3.5f, y}, 1.4f * pulse + 3.0f, rgb_at_alpha(t, halo));
    p.circle_filled({x + 3.5f, y}, 2.3f, t);  // the dot stays solid over the breathing halo
    x += 13.0f;
  }
  if (icon != ICON_NONE) {
    paint_icon(icon, p, Rect::from_min_size({x, y - 6.0f}, {12.0f, 12.0f}), t);
    x += 16.0f;
  }
  if (!text.empty()) paint_galley_at(p, g, {x, y - g->size.y * 0.5f}, theme.text);
}

// Returns true only in the pass where the text reached the clipboard. The feedback is kept in the
// context under `id`, so each button needs an id of its own.
bool copy_button_with_feedback(Region& region, Id id, const DialogTexts& texts, std::string_view label,
                               std::string_view text) {
  Context& ctx = region.ctx();
  // Read before the click is handled, so the new label and icon appear from the next pass on.
  const bool copied = copy_feedback_active(ctx, id);
  ButtonConfig b;
  b.label = std::string(copied ? texts.copied : label);
  b.leading_icon = copied ? IconId{131} : IconId{79};
  b.variant = ButtonVariant::Ghost;
  b.size = ControlSize::Small;
  b.selected = copied;
  const Response resp = show_button(region, b);
  if (const std::optional<float> t = copy_flash(ctx, id)) {
    // Eases out: at t = 0.5, g is 0.75, which puts the ring 7.5 px outside the button with an
    // alpha of 35.
    const float g = 1.0f - (1.0f - *t) * (1.0f - *t);
    const Theme theme = current_theme(region);
    region.painter().rect_stroke(resp.rect.expand(10.0f * g), CornerRadius::same(8),
                                 {1.5f, rgb_at_alpha(theme.success, round_byte((1.0f - g) * 140.0f))}, StrokeKind::Outside);
  }
  if (!resp.clicked()) return false;
  // Only a clipboard that took the text earns the copied state.
  if (!ctx.copy_text(std::string(text))) return false;
  start_copy_feedback(ctx, id);
  return true;
}

void open_url_in_new_tab(Context& ctx, std::string_view address) { ctx.open_url(std::string(address)); }

Response dialog_link(Region& region, const Theme& theme, Id id, std::string_view label, std::string_view address) {
  Context& ctx = region.ctx();
  auto g = layout_text_no_wrap(ctx, label, FontId::proportional(11.0f));
  // At least 18 px high to give the small text a taller click target; the text is centred in it
  // further down.
  const Rect want = region.next_widget_rect({g->size.x, std::max(g->size.y, 18.0f)});
  const Response resp = region.allocate_rect_with_id(want, id, Sense::clicks());
  if (ctx.accessibility_enabled()) {
    AccessNode n;
    n.id = resp.id;
    n.role = AccessRole::Link;
    n.label = std::string(label);
    n.rect = resp.rect;
    n.enabled = region.is_enabled();
    ctx.record_access_node(std::move(n));
  }
  if (resp.hovered) ctx.set_cursor_icon(CursorIcon::PointingHand);
  // Focus lights the link only while the window itself has focus, whereas hovering is enough on
  // its own.
  const bool target = resp.hovered || (ctx.input().window_focused() && resp.has_focus);
  const float hover = dialog_hover(ctx, id, target);
  const Color32 c = mix_colors(theme.text_muted, theme.accent_text, hover);
  const float top = resp.rect.center().y - g->size.y * 0.5f;
  paint_galley_at(region.painter(), g, {resp.rect.min.x, top}, c);
  if (hover > 0.05f) {
    const float y = top + g->size.y;
    region.painter().line_segment({resp.rect.min.x, y}, {resp.rect.max.x, y},
                                  {1.0f, rgb_at_alpha(c, round_byte(hover * 175.0f))});
  }
  // A link with an empty address is still drawn and still returns its click, but opens nothing.
  if (resp.clicked() && !address.empty()) open_url_in_new_tab(ctx, address);
  return resp;
}

// Makes sure an action survives a discarded pass, as the repeated pass need not see the same click
// again. It must run after all content, when it is settled whether this pass will be discarded.
AboutAction settle_about_action(Context& ctx, Id memory_id, AboutAction action) {
  if (ctx.will_discard()) {
    // None is not parked, so an idle pass can't overwrite an action that is already waiting.
    if (action != AboutAction::None) park_about_action(ctx, memory_id, static_cast<std::uint8_t>(action));
    return AboutAction::None;
  }
  const std::uint8_t parked = take_about_action(ctx, memory_id);
  // A click from this pass takes precedence over a parked one.
  if (action != AboutAction::None) return action;
  // Only stored values below `about_action_none` are turned into an action.
  return parked < about_action_none ? static_cast<AboutAction>(parked) : AboutAction::None;
}

AboutAction show_about_dialog(const AboutDialog& d, Context& ctx, const RegionFill& extra_content) {
  const DialogTexts& texts = dialog_texts(ctx);
  const Theme theme = context_theme(ctx);
  DialogSheet sheet;
  sheet.corner_close = true;
  sheet.close_label = std::string(texts.close);
  sheet.id = d.id;
  sheet.width = about_sheet_width(d.width);
  std::uint8_t footer_action = 0;
  // The footer callback writes to `footer_action` by reference, so it may be read only after this
  // call has returned.
  const auto resp = show_dialog_sheet(
      ctx, sheet, [&](Region& r) { return about_body(r, theme, d, texts, extra_content); },
      [&](Region& r) { footer_action = about_footer(r, theme, d, texts); });
  AboutAction action = AboutAction::None;
  // One action per call, and the first match wins: copying, opening the folder, a footer button,
  // then dismissal. A button press is therefore not lost when the sheet is dismissed in the same
  // pass.
  if (resp.value.copied) {
    action = AboutAction::InfoCopied;
  } else if (resp.value.open_folder) {
    action = AboutAction::OpenFolder;
  } else if (footer_action != 0) {
    action = static_cast<AboutAction>(footer_action);
  } else if (resp.dismissed) {
    action = AboutAction::Close;
  }
  // The memory id derives from the dialog's own, which keeps parked actions of different dialogs
  // apart.
  return settle_about_action(ctx, d.id.with("decision"), action);
}

}  // namespace tessel
