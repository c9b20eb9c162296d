/*
 * Draws a one-line bar in a bottom panel: a status message on the left, in a tinted pill unless
 * its tone is neutral, and a readout on the right. show_status_bar opens the panel, fills its
 * frame and passes an inset region to status_bar_contents, which sizes the readout first and gives
 * the message what is left. A message that does not fit is cut with an ellipsis, and hover text
 * then carries it in full.
 */
#include "kit/tessel/components/status_bar.hpp"

#include <algorithm>
#include <cmath>

#include "kit/tessel/primitives/icons.hpp"
#include "kit/tessel/primitives/text.hpp"
#include "kit/tessel/theme/colors.hpp"
#include "kit/tessel/ui/accessibility_records.hpp"
#include "kit/tessel/ui/areas.hpp"
#include "kit/tessel/ui/input_queries.hpp"

namespace tessel {
namespace {

constexpr float status_text_size = 11.5f;
constexpr float readout_text_size = 11.0f;
constexpr std::string_view readout_separator = " \u00b7 ";

// dark_t and light_t are the factors status_text_colour passes to mix_colors for dark and light
// themes; a Warning uses 0.38 or 0.68.
struct ToneRow {
  float dark_t;
  float light_t;
  IconId icon;
};

ToneRow tone_row(NoticeTone tone) noexcept {
  switch (tone) {
    case NoticeTone::Info: return {0.35f, 0.65f, icon::Info};
    case NoticeTone::Success: return {0.32f, 0.62f, icon::CheckCircle};
    case NoticeTone::Warning: return {0.38f, 0.68f, icon::Warning};
    case NoticeTone::Error: return {0.36f, 0.72f, icon::Alert};
    default: return {0.35f, 0.35f, ICON_NONE};
  }
}

std::string readout_text(const StatusBarConfig& config) {
  // A given readout wins even when it is empty, which leaves the right side blank; otherwise the
  // parts are joined, as in "60 fps · 4 ms".
  if (config.readout) return *config.readout;
  std::string joined;
  for (std::size_t i = 0; i < config.readout_parts.size(); ++i) {
    if (i > 0) joined += readout_separator;
    joined += config.readout_parts[i];
  }
  return joined;
}

}  // namespace

Color32 status_tone_colour(const Theme& theme, NoticeTone tone) noexcept {
  switch (tone) {
    case NoticeTone::Info: return theme.accent_text;
    case NoticeTone::Success: return theme.success;
    case NoticeTone::Warning: return theme.warning;
    case NoticeTone::Error: return theme.danger;
    default: return theme.text_muted;
  }
}

Color32 status_text_colour(const Theme& theme, NoticeTone tone) noexcept {
  const ToneRow row = tone_row(tone);
  return mix_colors(theme.text, status_tone_colour(theme, tone), theme.dark ? row.dark_t : row.light_t);
}

Response status_bar_contents(const StatusBarConfig& config, Region& panel, const Theme& theme) {
  Context& ctx = panel.ctx();
  const Vec2 room = panel.available_size();
  const float w = std::max(room.x, 0.0f);
  const float h = std::min(std::max(room.y, 0.0f), status_bar_height);
  auto [r, response] = panel.allocate_exact_size({w, h}, Sense::hover());
  // Recorded before the clip test and with the uncut message, so neither clipping nor shortening
  // affects it.
  text_accessibility(ctx, response.id, r, config.status);

  bool measured = false;
  float sw = 0.0f;
  float avail = 0.0f;
  if (r.intersects(panel.clip_rect())) {
    measured = true;
    const float cy = (r.min.y + r.max.y) * 0.5f;
    // A value above Error is treated as Neutral, so the layout and the colours below agree on it.
    const NoticeTone tone = config.tone <= NoticeTone::Error ? config.tone : NoticeTone::Neutral;

    const std::string readout = readout_text(config);
    const FontId mono = FontId::monospace(readout_text_size);
    const float rw = readout.empty() ? 0.0f : text_width(ctx, readout, mono);
    // The readout gets at most half the width. At w 300 a readout 200 wide is cut to 150, and with
    // the gap of 8 the message area ends at 142; for Info the text runs from 26 to 134, so avail
    // is 108. Without a readout both l and gap are 0.
    const float l = std::min(w * 0.5f, std::max(rw, 0.0f));
    const float gap = l > 0.0f ? std::min(w - l, 8.0f) : 0.0f;

    ChildSpec spec;
    spec.id_salt = "performance";
    spec.id_number = config.id.value();
    spec.max_rect = Rect{{r.max.x - l, r.min.y}, {r.max.x, r.max.y}};
    spec.layout = Layout::right_to_left(Align::Center);
    panel.child(spec, [&](Region& c) {
      c.set_clip_rect(c.clip_rect().intersect(*spec.max_rect));
      if (l <= 0.0f) return;
      const EllipsizedText cut = layout_text_ellipsized(ctx, readout, mono, l);
      auto [cell, unused] = c.allocate_exact_size(cut.galley->size, Sense::hover());
      if (c.is_visible()) paint_galley_at(c.painter(), cut.galley, cell.min, theme.text_muted);
    });

    const float x = r.max.x - l - gap;
    const float limit = std::isnan(x) ? r.max.x : std::min(r.max.x, x);
    const float x0 = tone == NoticeTone::Neutral ? r.min.x + 14.0f : r.min.x + 26.0f;
    const float xr = tone == NoticeTone::Neutral ? limit : limit - 8.0f;
    const FontId font = FontId::proportional(status_text_size);
    const Color32 text_colour = status_text_colour(theme, tone);
    sw = text_width(ctx, config.status, font);
    avail = std::max(xr - x0, 0.0f);

    const Painter& p = panel.painter();
    if (panel.is_visible()) {
      if (tone == NoticeTone::Neutral) {
        p.circle_filled({r.min.x + 3.5f, cy}, 3.2f, theme.text_muted);
      } else {
        // The pill takes 26 before the text, for the icon, and 8 after it. In the example above a
        // message 50 wide gives 84, and one 200 wide gives 142, right up to the gap.
        const float pill = std::min(std::min(sw, avail) + 26.0f + 8.0f, std::max(x - r.min.x, 0.0f));
        // The icon's right edge lies 19.5 from the left, so a pill much narrower than this could
        // not hold it; then neither is drawn.
        if (pill > 20.0f) {
          const Color32 tc = status_tone_colour(theme, tone);
          const Rect pr{{r.min.x, cy - 10.5f}, {r.min.x + pill, cy + 10.5f}};
          p.rect_filled(pr, CornerRadius::same(6), scale_color(tc, theme.dark ? 0.14f : 0.11f));
          p.rect_stroke(pr, CornerRadius::same(6), {1.0f, scale_color(tc, theme.dark ? 0.36f : 0.32f)},
                        StrokeKind::Inside);
          paint_icon(tone_row(tone).icon, p, Rect::from_center_size({r.min.x + 13.0f, cy}, {13.0f, 13.0f}), tc);
        }
      }
      if (avail > 4.0f) {
        const EllipsizedText cut = layout_text_ellipsized(ctx, config.status, font, avail);
        const Painter clipped = p.with_clip_rect(Rect{{x0, r.min.y}, {xr, r.max.y}});
        paint_galley_at(clipped, cut.galley, {x0, cy - cut.galley->size.y * 0.5f}, text_colour);
      }
    }
  }

  if (config.detail) {
    show_hover_text(response, config.status + "\n" + *config.detail);
  } else if (measured && sw > avail + 0.5f) {
    // The half unit of slack keeps a message that just fits from getting hover text.
    show_hover_text(response, config.status);
  }
  return response;
}

Response show_status_bar(Region& region, const StatusBarConfig& config) {
  Context& ctx = region.ctx();
  const Theme theme = current_theme(region);
  CornerRadius radius{};
  if (config.rounded) {
    const WindowFlags flags = viewport_window_flags(ctx);
    if (!flags.maximized && !flags.fullscreen) radius = CornerRadius{0, 0, 10, 10};
  }

  PanelSpec panel;
  panel.id = config.id;
  panel.side = PanelSide::Bottom;
  panel.size = status_bar_height;
  panel.use_fill = false;  // the frame has its own corners
  Response out;
  const AreaResult shown = show_panel(ctx, panel, [&](Region& area) {
    const Rect frame = area.max_rect();
    area.painter().rect_filled(frame, radius, theme.surface);
    ChildSpec inner;
    inner.max_rect = Rect{{frame.min.x + 14.0f, frame.min.y}, {frame.max.x - 12.0f, frame.max.y}};
    inner.layout = Layout::left_to_right(Align::Center);
    area.child(inner, [&](Region& body) { status_bar_contents(config, body, theme); });
    // The response handed back covers the whole frame, insets included; the one from
    // status_bar_contents only serves its own hover text.
    out = area.interact(frame, config.id, Sense::hover());
  });
  out.rect = shown.rect;

  // The top border after the panel, over its frame.
  const Painter border(&ctx, shown.layer, shown.rect.expand(1.0f));
  // The line runs along the panel's very edge, and the clip one unit larger leaves room for the
  // part of the stroke that falls outside it.
  border.line_segment(shown.rect.min, {shown.rect.max.x, shown.rect.min.y}, {1.0f, theme.border});
  return out;
}

}  // namespace tessel
