/*
 * Draws the unsaved-changes dialog and turns clicks, keys and dismissal into one outcome per pass.
 * The texts are resolved first, then the sheet draws the body and the footer, whose buttons write
 * into a shared outcome variable. Keys and dismissal are looked at only if no button has set it
 * and no save is under way. The result goes through settle_decision_outcome last, so that a
 * decision made in a discarded pass is not lost.
 */
#include <algorithm>
#include <cmath>
#include <numbers>

#include "kit/tessel/components/button.hpp"
#include "kit/tessel/components/frame.hpp"
#include "kit/tessel/dialogs/decision.hpp"
#include "kit/tessel/dialogs/sheet.hpp"
#include "kit/tessel/primitives/text.hpp"
#include "kit/tessel/theme/ui_fonts.hpp"
#include "kit/tessel/ui/input_queries.hpp"

namespace tessel {
namespace {

// A turning three-quarter arc; it asks for frames while it is shown.
void busy_spinner(Region& region, float size, Color32 colour) {
  auto [rect, resp] = region.allocate_exact_size({size, size}, Sense::hover());
  (void)resp;
  const double now = region.ctx().input_time();
  // One turn per second: at time 2.25 the fraction is 0.25 and the arc starts a quarter turn on. A
  // non-finite time counts as 0, which keeps NaN out of the points.
  const float turn = static_cast<float>(std::fmod(std::isfinite(now) ? now : 0.0, 1.0));
  const float start = turn * 2.0f * std::numbers::pi_v<float>;
  std::vector<Vec2> arc;
  arc.reserve(25);
  // The 1 px inset leaves room for the stroke: at size 14 the radius is 6, and half of the 1.6 px
  // line reaches 6.8, inside the half size of 7.
  const float r = size * 0.5f - 1.0f;
  // 25 points make 24 segments; the last one lies 1.5 pi, three quarters of a circle, past the
  // start.
  for (int k = 0; k <= 24; ++k) {
    const float a = start + static_cast<float>(k) * 1.5f * std::numbers::pi_v<float> / 24.0f;
    arc.push_back(rect.center() + Vec2{std::cos(a), std::sin(a)} * r);
  }
  region.painter().path(std::move(arc), false, {}, {1.6f, colour});
  region.ctx().request_repaint();
}

// The name is laid out from the left and the unsaved marker from the right of the same row, so the
// name has to be cut to what the marker leaves. Without a document name the row still shows the
// marker, and the detail line follows below if there is one.
void document_card(Region& region, const Theme& theme, const DialogTexts& texts, const DecisionDialog& d) {
  FrameSpec frame;
  frame.inner = {14, 14, 11, 11};
  frame.fill = theme.dark ? theme.surface : theme.background;
  frame.radius = CornerRadius::same(9);
  const Response card = show_frame(region, frame, [&](Region& inner) {
    fixed_width_child(inner, std::max(inner.available_width(), 180.0f), Layout::top_down(Align::Min), [&](Region& c) {
      set_vertical_spacing(c, 6.0f);
      row_child(c, 22.0f, Layout::left_to_right(Align::Center), [&](Region& row) {
        set_item_spacing(row, {7.0f, row.spacing().y});
        if (d.document_name) {
          auto [cell, r] = row.allocate_exact_size({14.0f, 14.0f}, Sense::hover());
          (void)r;
          paint_icon(document_icon(*d.document_name), row.painter(), cell, theme.text_muted);
          const float marker = text_width(row.ctx(), texts.unsaved, FontId::proportional(11.0f)) + 32.0f;
          // Measured after the icon has taken its space. With 300 px left and a marker text 50 px
          // wide, marker is 82 and the name gets 192; the floor of 80 keeps a narrow card from
          // asking for a tiny or negative width.
          const float max_w = std::max(row.available_width() - marker - 26.0f, 80.0f);
          const EllipsizedText name =
              layout_text_ellipsized(row.ctx(), *d.document_name, FontId::proportional(12.2f), max_w);
          auto [name_rect, name_resp] = row.allocate_exact_size(name.galley->size, Sense::hover());
          paint_galley_at(row.painter(), name.galley, name_rect.min, theme.text);
          // The full name is offered on hover only when the row could not show all of it.
          if (name.shortened) show_hover_text(name_resp, *d.document_name);
        }
        ChildSpec end;
        end.layout = Layout::right_to_left(Align::Center);
        row.child(end, [&](Region& r) { styled_text(r, TextConfig{std::string(texts.unsaved), NoticeTone::Neutral}); });
      });
      if (d.document_detail) wrapped_label(c, *d.document_detail, FontId::proportional(11.5f), theme.text_muted);
    });
  });
  // Drawn after the frame because the card's rectangle is known only once its content has been
  // laid out.
  region.painter().rect_stroke(card.rect, CornerRadius::same(9), {1.0f, theme.border}, StrokeKind::Inside);
}

void decision_body(Region& region, const Theme& theme, const DialogTexts& texts, const DecisionTexts& words,
                   const DecisionDialog& d) {
  fixed_width_child(region, region.available_width(), Layout::top_down(Align::Min), [&](Region& body) {
    // Takes off the 42 px badge, the 14 px gap set below and 32 px more: 440 px available gives a
    // text block of 352. The badge size and gap are repeated in the row, so change them together.
    const float w = std::max(body.available_width() - 42.0f - 14.0f - 32.0f, 160.0f);
    row_child(body, 42.0f, Layout::left_to_right(Align::Center), [&](Region& row) {
      set_item_spacing(row, {14.0f, row.spacing().y});
      paint_dialog_badge(row, theme, IconId{133}, NoticeTone::Warning, false, 42.0f, 0.0f);
      fixed_width_child(row, w, Layout::top_down(Align::Min), [&](Region& block) {
        set_vertical_spacing(block, 5.0f);
        wrapped_label(block, words.title, named_text_style_font(block, 16.5f), theme.text);
        wrapped_label(block, words.message, FontId::proportional(12.5f), theme.text_muted);
      });
    });
    if (d.document_name || d.document_detail) {
      body.add_space(14.0f);
      document_card(body, theme, texts, d);
    }
    if (d.busy) {
      body.add_space(12.0f);
      row_child(body, 16.0f, Layout::left_to_right(Align::Center), [&](Region& row) {
        set_item_spacing(row, {8.0f, row.spacing().y});
        busy_spinner(row, 14.0f, theme.accent_text);
        wrapped_label(row, texts.saving, FontId::proportional(12.0f), theme.text_muted);
      });
    }
  });
}

bool footer_button(Region& region, std::string_view label, ButtonVariant variant, IconId leading = ICON_NONE) {
  ButtonConfig b;
  b.label = std::string(label);
  b.variant = variant;
  b.size = ControlSize::Medium;
  b.leading_icon = leading;
  return show_button(region, b).clicked();
}

// Writes `outcome` only on a click, so the caller's Pending stays otherwise. While busy the whole
// row is disabled.
void decision_footer(Region& region, const DecisionTexts& words, const DecisionDialog& d, DecisionOutcome& outcome) {
  ChildSpec spec;
  spec.disabled = d.busy;
  spec.layout = Layout::left_to_right(Align::Center);
  region.child(spec, [&](Region& row) {
    ChildSpec end;
    end.layout = Layout::right_to_left(Align::Center);
    if (d.save_available) {
      if (footer_button(row, words.discard, ButtonVariant::DangerSoft)) outcome = DecisionOutcome::Discard;
      // This child runs from right to left, so the button added first is the outermost: save sits
      // at the right edge with cancel to its left, away from discard at the row's start.
      row.child(end, [&](Region& r) {
        set_item_spacing(r, {8.0f, r.spacing().y});
        if (footer_button(r, words.save, ButtonVariant::Primary, 65)) outcome = DecisionOutcome::Save;
        if (footer_button(r, words.cancel, ButtonVariant::Secondary)) outcome = DecisionOutcome::Cancel;
      });
    } else {
      row.child(end, [&](Region& r) {
        set_item_spacing(r, {8.0f, r.spacing().y});
        if (footer_button(r, words.discard, ButtonVariant::Danger)) outcome = DecisionOutcome::Discard;
        if (footer_button(r, words.cancel, ButtonVariant::Secondary)) outcome = DecisionOutcome::Cancel;
      });
    }
  });
}

}  // namespace

DecisionOutcome show_decision_dialog(const DecisionDialog& d, Context& ctx) {
  const DialogTexts& texts = dialog_texts(ctx);
  const Theme theme = context_theme(ctx);
  // The returned view points into the string passed in, so it has to refer to a member of `d`,
  // which outlives the call, and not to a temporary.
  auto opt_view = [](const std::optional<std::string>& s) -> std::optional<std::string_view> {
    if (!s) return std::nullopt;
    return std::string_view(*s);
  };
  const DecisionTexts words = decision_texts(texts, d.kind, d.save_available, d.needs_save_as, opt_view(d.save_label),
                                             opt_view(d.discard_label), opt_view(d.cancel_label));
  // Read before the sheet is drawn, so a popup open at the start of the pass still counts if it
  // closes meanwhile.
  const bool popup_open = ctx.any_popup_open();
  DecisionOutcome outcome = DecisionOutcome::Pending;

  DialogSheet sheet;
  sheet.corner_close = !d.busy;
  sheet.close_label = std::string(words.cancel);
  sheet.id = d.id;
  sheet.width = 496.0f;
  sheet.close_on_scrim = !d.busy;
  sheet.close_on_escape = !d.busy;
  const auto resp = show_dialog_sheet(
      ctx, sheet, [&](Region& r) { decision_body(r, theme, texts, words, d); },
      [&](Region& r) { decision_footer(r, words, d, outcome); });

  // A button click has priority over keys and dismissal. The busy test repeats the sheet's closed
  // exits for the keyboard, so Enter cannot decide anything during a save.
  if (outcome == DecisionOutcome::Pending && !d.busy) {
    // With a popup open, Enter and the save shortcut are left unconsumed here; only a dismissal of
    // the sheet counts.
    if (popup_open) {
      if (resp.dismissed) outcome = DecisionOutcome::Cancel;
    } else if (d.save_available) {
      // Saving is tested before dismissal, so a pass that has both saves. If the shortcut is
      // consumed, Enter is not queried.
      if (consume_command_s(ctx) || consume_enter_key(ctx)) {
        outcome = DecisionOutcome::Save;
      } else if (resp.dismissed) {
        outcome = DecisionOutcome::Cancel;
      }
    } else if (consume_enter_key(ctx) || resp.dismissed) {
      outcome = DecisionOutcome::Cancel;
    }
  }
  return settle_decision_outcome(ctx, d.id.with("decision"), outcome);
}

}  // namespace tessel
