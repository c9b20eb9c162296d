/*
 * Draws the update dialog and its menu row. Each pass rebuilds the dialog from its input: the
 * phase picks the header, the body block and the footer button, and clicks are collected as
 * actions in the response for the caller to carry out, so drawing the dialog starts no work
 * itself. The menu row instead reads the shared controller and only sets its open flag, which the
 * controller's frame acts on. Small helpers for text, icons, rows and cards keep the phase blocks
 * alike.
 */
#include "kit/update/update_dialog.hpp"

#include <string>

#include <fmt/format.h>

#include "kit/tessel/components/button.hpp"
#include "kit/tessel/components/callout.hpp"
#include "kit/tessel/components/frame.hpp"
#include "kit/tessel/components/modal.hpp"
#include "kit/tessel/components/toggle_row.hpp"
#include "kit/tessel/i18n/catalog.hpp"
#include "kit/tessel/i18n/window_language.hpp"
#include "kit/tessel/menu/menu_row.hpp"
#include "kit/tessel/primitives/text.hpp"

namespace mln::update {
namespace {

using tessel::Color32;
using tessel::FontId;
using tessel::Region;
using tessel::Theme;

FontId font(float size) { return FontId::proportional(size); }
// Asks for a named font family, so that family has to be registered with the context's fonts.
FontId strong(float size) { return FontId{size, {"tessel-emphasis"}}; }

tessel::IconId icon_id(std::uint16_t icon) { return static_cast<tessel::IconId>(icon); }

// Takes up its space before the visibility test, so the layout is the same whether or not the icon
// is painted.
void icon(Region& r, std::uint16_t id, float size, Color32 colour) {
  auto [rect, _] = r.allocate_exact_size({size, size}, tessel::Sense::hover());
  if (r.is_visible()) tessel::paint_icon(icon_id(id), r.painter(), rect, colour);
}

// Lays the text out first to learn its size, then reserves exactly that much. Text is not wrapped,
// so a long translation widens its row instead of growing downwards.
void text(Region& r, std::string_view s, const FontId& f, Color32 colour) {
  const auto galley = tessel::layout_text_no_wrap(r.ctx(), s, f);
  auto [rect, _] = r.allocate_exact_size(galley->size, tessel::Sense::hover());
  if (r.is_visible()) tessel::paint_galley_at(r.painter(), galley, rect.min, colour);
}

// A row `height` tall over the body's width, its items `gap` apart and centred.
template <class F>
void row(Region& r, float height, float gap, F&& f) {
  tessel::row_child(r, height, tessel::Layout::left_to_right(), [&](Region& line) {
    // Only the horizontal gap is replaced; the vertical spacing is passed on as it was.
    tessel::set_item_spacing(line, {gap, line.spacing().y});
    f(line);
  });
}

// The phase blocks' card: as wide as the body.
template <class F>
void card(Region& r, const Theme& theme, F&& f) {
  tessel::FrameSpec spec;
  spec.inner = {14, 14, 13, 13};
  spec.fill = theme.dark ? theme.surface : theme.background;
  spec.stroke = {1.0f, theme.border};
  spec.radius = tessel::CornerRadius::same(10);
  const float width = r.available_width();
  tessel::fixed_width_child(r, width, tessel::Layout::top_down(), [&](Region& full) {
    tessel::show_frame(full, spec, [&](Region& inner) {
      // Adds an empty rectangle of full width, so the frame reaches across the body even when its
      // content is narrow.
      inner.expand_to_include(tessel::Rect::from_min_size(inner.cursor(), {inner.available_width(), 0.0f}));
      f(inner);
    });
  });
}

// The id comes from fixed text and not from the title, so it stays the same when the language
// changes. Callouts in one dialog need different ids.
void callout(Region& r, std::string_view id, tessel::NoticeTone tone, std::string_view title, std::string_view body) {
  tessel::Callout c;
  c.id_salt = tessel::Id::from_text(id).value();
  c.tone = tone;
  c.title = std::string(title);
  c.body = std::string(body);
  tessel::show_callout(r, c);
}

// A bar for work of unknown length: the fraction stays 0 and busy is set, so the label alone says
// what is going on.
void busy_bar(Region& r, std::string_view id, std::string_view label) {
  tessel::ProgressConfig bar = progress_bar_new(id, 0.0f);
  bar.label = std::string(label);
  bar.busy = 1;
  tessel::progress_bar(bar, r);
}

// Two lines: the heading with the download size, such as 1.2 MB for 1234567 bytes, then the
// running version, an arrow and the offered one, as in v0.1.14 to v2.0.1.
void available_rows(Region& r, const Theme& theme, const UpdateTexts& texts, const Download& d,
                    const std::string& version) {
  tessel::set_vertical_spacing(r, 10.0f);
  row(r, 20.0f, 8.0f, [&](Region& line) {
    text(line, texts.new_version, strong(13.5f), theme.text);
    text(line, megabytes_text(d.size), font(11.5f), theme.text_muted);
  });
  row(r, 20.0f, 8.0f, [&](Region& line) {
    text(line, version_label(version), font(13.0f), tessel::tone_colour(theme, tessel::NoticeTone::Neutral));
    icon(line, icon_arrow_right, 13.0f, theme.text_muted);
    text(line, version_label(d.version), font(13.0f), tessel::tone_colour(theme, tessel::NoticeTone::Info));
  });
}

// Draws the block for the current phase and appends any click to out. It needs a non-null
// in.texts, which show_update_dialog provides. Idle has no branch and draws nothing; a new phase
// without a branch would also compile and leave the space empty.
void phase_block(Region& r, const Theme& theme, const UpdateDialogInput& in, std::vector<UpdateDialogAction>& out) {
  const UpdateTexts& texts = *in.texts;
  std::visit(
      [&](const auto& p) {
        using P = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<P, phase::Checking>) {
          card(r, theme, [&](Region& c) { busy_bar(c, "uk-checking-bar", texts.checking); });
        } else if constexpr (std::is_same_v<P, phase::UpToDate>) {
          card(r, theme, [&](Region& c) {
            row(c, 20.0f, 10.0f, [&](Region& line) {
              icon(line, icon_check_circle, 17.0f, theme.success);
              text(line, texts.up_to_date, strong(13.5f), theme.text);
              text(line, version_label(in.version), font(13.0f),
                   tessel::tone_colour(theme, tessel::NoticeTone::Success));
            });
          });
        } else if constexpr (std::is_same_v<P, phase::Available>) {
          card(r, theme, [&](Region& c) { available_rows(c, theme, texts, p.download, in.version); });
        } else if constexpr (std::is_same_v<P, phase::Downloading>) {
          card(r, theme, [&](Region& c) {
            // Unlike the busy bars this one shows real progress: 500000 of 1234567 bytes fills
            // about 0.405 of it, with 0.5 / 1.2 MB as the detail.
            tessel::ProgressConfig bar("uk-download-bar", download_fraction(p.received, p.total));
            bar.label = std::string(texts.downloading);
            bar.detail = download_progress_text(p.received, p.total);
            bar.height = 7.0f;
            tessel::progress_bar(bar, c);
          });
        } else if constexpr (std::is_same_v<P, phase::Ready>) {
          // A failed installation or a failed attempt to show the file comes back as Ready with an
          // error. The message stands above the card, which stays usable for another try.
          if (p.error) callout(r, "uk-ready-err", tessel::NoticeTone::Error, texts.incomplete, *p.error);
          card(r, theme, [&](Region& c) {
            tessel::set_vertical_spacing(c, 10.0f);
            row(c, 20.0f, 10.0f, [&](Region& line) {
              icon(line, icon_check_circle, 17.0f, theme.success);
              text(line, texts.new_version, strong(13.5f), theme.text);
              text(line, version_label(p.download.version), font(13.0f),
                   tessel::tone_colour(theme, tessel::NoticeTone::Success));
              text(line, megabytes_text(p.download.size), font(11.5f), theme.text_muted);
            });
            const tessel::Response shown = tessel::show_button(
                c, {.label = std::string(texts.show_installer), .leading_icon = icon_id(icon_folder),
                    .variant = tessel::ButtonVariant::Ghost, .size = tessel::ControlSize::Small});
            if (shown.clicked()) {
              // Only records the wish; apply_dialog_action opens the file's location once the
              // dialog has been drawn.
              out.push_back(dialog_action::ShowInstaller{p.path});
              tessel::swallow_activation_keys(c, shown);
            }
          });
        } else if constexpr (std::is_same_v<P, phase::Preparing>) {
          card(r, theme, [&](Region& c) { busy_bar(c, "uk-installing-bar", texts.preparing); });
        } else if constexpr (std::is_same_v<P, phase::Done>) {
          callout(r, "uk-done-callout", tessel::NoticeTone::Success, texts.ready, "");
        } else if constexpr (std::is_same_v<P, phase::Error>) {
          callout(r, "uk-error-callout", tessel::NoticeTone::Error, texts.incomplete, p.message);
        } else if constexpr (std::is_same_v<P, phase::Incomplete>) {
          callout(r, "uk-incomplete-callout", tessel::NoticeTone::Warning, texts.incomplete, "");
        }
      },
      in.phase);
}

// A dividing line one unit high across the width that is left.
void rule(Region& r, const Theme& theme) {
  auto [rect, _] = r.allocate_exact_size({r.available_width(), 1.0f}, tessel::Sense::hover());
  if (r.is_visible()) r.painter().rect_filled(rect, {}, theme.border);
}

void automatic_row(Region& r, const Theme& theme, const UpdateDialogInput& in, std::vector<UpdateDialogAction>& out) {
  row(r, 28.0f, 10.0f, [&](Region& line) {
    icon(line, icon_clock, 15.0f, theme.accent_text);
    text(line, in.texts->auto_check, font(13.0f), theme.text);
    tessel::ChildSpec end;
    // Filling from the right puts the toggle at the far end of the row, whatever the length of the
    // translated text.
    end.layout = tessel::Layout::right_to_left();
    line.child(end, [&](Region& right) {
      // The toggle writes to this local copy. The input stays as it is, and the new value appears
      // only once the controller has stored it and passes it in on a later pass.
      bool value = in.automatic;
      const tessel::Response t = tessel::toggle_row({.label = {}, .value = &value, .show_label = 1}, right);
      if (t.changed && value != in.automatic) out.push_back(dialog_action::SetAutomatic{value});
    });
  });
}

}  // namespace

// Builds the modal's fixed parts first, then hands over two callbacks that fill the response while
// show_modal runs. The response is therefore complete only after that call returns.
UpdateDialogResponse show_update_dialog(tessel::Context& ctx, const UpdateDialogInput& in) {
  UpdateDialogResponse response;
  const UpdateTexts& texts = in.texts ? *in.texts : update_texts(ctx);
  UpdateDialogInput input = in;
  // From here on the pointer is not null, which phase_block and automatic_row rely on when the
  // caller gave no texts.
  input.texts = &texts;
  const PhaseHeader header = update_phase_header(input.phase);
  // With no language set, the close label falls back to English.
  const auto language = static_cast<std::uint8_t>(tessel::active_ui_language(ctx).value_or(tessel::Language::En));

  tessel::ModalSpec spec;
  spec.id = input.id;
  spec.title = std::string(texts.title);
  spec.subtitle = version_label(input.version);
  spec.close_label = std::string(tessel::kit_text(language, "window.close"));
  spec.width = 420.0f;
  spec.icon = icon_id(header.icon);
  spec.badge_tone = header.tone;

  // Set inside the footer callback, because the modal reports its own closing separately.
  bool footer_closed = false;
  const auto body = [&](Region& r) {
    const Theme theme = tessel::current_theme(r);
    tessel::set_vertical_spacing(r, 14.0f);
    // Idle has nothing to show, so its block and the line below are both left out and the
    // automatic row stands alone.
    if (!std::holds_alternative<phase::Idle>(input.phase)) {
      phase_block(r, theme, input, response.actions);
      rule(r, theme);
    }
    automatic_row(r, theme, input, response.actions);
  };
  const auto footer = [&](Region& r) {
    tessel::ChildSpec spec_row;
    // Items fill from the right: the close button is added first and takes the right edge, and the
    // action button lands to its left.
    spec_row.layout = tessel::Layout::right_to_left();
    r.child(spec_row, [&](Region& line) {
      tessel::set_item_spacing(line, {8.0f, line.spacing().y});
      const tessel::Response close = tessel::show_button(
          line, {.label = spec.close_label, .variant = tessel::ButtonVariant::Secondary, .size = tessel::ControlSize::Medium});
      std::optional<UpdateDialogAction> chosen;
      // Phases without an action, such as Checking or Downloading, show the close button alone.
      if (const auto action = update_footer_action(input.phase, texts)) {
        const tessel::Response pressed =
            tessel::show_button(line, {.label = std::string(action->label), .leading_icon = icon_id(action->icon),
                                       .variant = tessel::ButtonVariant::Primary, .size = tessel::ControlSize::Medium});
        if (pressed.clicked()) {
          chosen = action->action;
          tessel::swallow_activation_keys(line, pressed);
        }
      }
      // The action first, then the close, as the user reads them.
      if (chosen) response.actions.push_back(std::move(*chosen));
      if (close.clicked()) {
        footer_closed = true;
        tessel::swallow_activation_keys(line, close);
      }
    });
  };
  const tessel::ModalResponse modal = tessel::show_modal(ctx, spec, body, footer);
  // Either way of closing counts. The caller also gets any actions of the same pass.
  response.closed = modal.closed || footer_closed;
  return response;
}

// Draws the menu entry and returns true only in the pass where it is clicked. Before the first
// frame has made a controller it draws nothing and returns false.
bool update_menu_row(tessel::Region& region) {
  const SharedUpdateController controller = find_update_controller(region.ctx());
  if (!controller) return false;
  // Copies the phase alone under the lock, so the row is drawn without holding up a worker that
  // wants to report.
  const UpdatePhase phase = controller->with_state([](UpdateControllerState& s) { return s.phase; });
  tessel::MenuRow row = tessel::menu_row_new(std::string(update_texts(region.ctx()).title));
  row.icon = icon_id(update_menu_icon(phase));
  const tessel::Response r = tessel::menu_row(region, true, row);
  // A disabled row is ignored, and either kind of click will do.
  if (!r.enabled || !(r.clicked_by_pointer || r.fake_primary_click)) return false;
  // The dialog is not drawn here; run_frame sees the flag on its next run, and the repaint request
  // makes sure such a frame comes.
  controller->with_state([](UpdateControllerState& s) { s.dialog_open = true; });
  controller->request_repaint();
  if (region.ctx().any_popup_open()) region.ctx().close_popup();
  return true;
}

// Gives a plain bar with a fixed height and tone, not busy and with label and detail cleared.
// Callers then set only what differs, as busy_bar does with its label and busy flag.
tessel::ProgressConfig progress_bar_new(std::string_view id_text, float fraction) {
  tessel::ProgressConfig config(id_text, fraction);
  config.label.reset();
  config.detail.reset();
  config.height = 6.0f;
  config.tone = tessel::NoticeTone::Info;
  config.busy = 0;
  return config;
}

}  // namespace mln::update
