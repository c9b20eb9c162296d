/*
 * Builds the startup dialog in two parts, a body and a footer, that report clicks and open nothing
 * themselves. The body draws a fixed table of options as rows in one card, then a heading and
 * wrapped buttons for the recent files. A click in the body sets `chosen` and queues an action for
 * the dispatcher, while the footer's button sets a flag of its own. The flags are set to true here
 * and not reset, so the caller must start them at false.
 */
#include "app/views/shell/startup_dialog.hpp"

#include <algorithm>

#include "app/state/document_names.hpp"
#include "app/state/frame_view.hpp"
#include "app/state/recent_files.hpp"
#include "app/views/shell/option_card.hpp"
#include "kit/tessel/components/button.hpp"
#include "kit/tessel/components/settings_row.hpp"
#include "kit/tessel/primitives/text.hpp"
#include "kit/tessel/theme/ui_fonts.hpp"
#include "kit/tessel/ui/accessibility_records.hpp"

namespace mln::app {
namespace {

// One row of the option card. The keys are views, so they must refer to text that outlives the
// row, as the string literals in startup_dialog_body do. The action is held ready-made and pushed
// when the row's button is clicked.
struct StartupOption {
  tessel::IconId icon;
  std::string_view title_key;
  std::string_view description_key;
  std::string_view button_key;
  tessel::ButtonVariant variant;
  tessel::IconId leading_icon;
  AppAction action;
};

bool clicked(const tessel::Response& r) { return r.clicked(); }

// The width show_button will give a ghost button with a leading icon.
float estimated_button_width(tessel::Region& region, const std::string& label) {
  // The width is needed before the button exists, because the wrap decision comes before anything
  // is placed on the line. It therefore has to use the same metrics as the drawn button: if the
  // button style in recent_row changes, change this call with it, or lines will break too early or
  // too late.
  const tessel::ControlMetrics size = tessel::control_metrics(tessel::current_theme(region), tessel::ControlSize::Auto);
  const float label_width = tessel::text_width(region.ctx(), label, tessel::FontId::proportional(size.text_size));
  return tessel::button_content_metrics(region, !label.empty(), false, true, false, label_width, 0.0f,
                                        size.icon_size, size.padding, 0.0f, size.height, false, false)
      .width;
}

// Draws one option with its button at the row's control end. `chosen` is left alone when nothing
// is clicked, so a later row can't undo an earlier row's click.
void option_row(tessel::Region& card, const tessel::Catalog& catalog, const StartupOption& option, bool& chosen,
                std::vector<AppAction>& actions) {
  tessel::settings_row(card, option.icon, tessel::translate(catalog, option.title_key),
                       tessel::translate(catalog, option.description_key), [&](tessel::Region& control) {
                         tessel::ButtonConfig button;
                         button.label = std::string(tessel::translate(catalog, option.button_key));
                         button.variant = option.variant;
                         button.leading_icon = option.leading_icon;
                         if (clicked(tessel::show_button(control, button))) {
                           chosen = true;
                           push_action(actions, option.action);
                         }
                       });
}

// Lays out the recent files with two loops over one shared index: the outer loop opens a line, the
// inner one fills it until a button doesn't fit.
void recent_row(tessel::Region& region, bool& chosen, std::vector<AppAction>& actions,
                std::span<const std::string> recent_files) {
  // Takes paths from the front of the list: seven stored paths give four buttons, two give two.
  const std::size_t count = std::min(recent_files.size(), startup_recent_limit);
  // Left to right, wrapping onto a new line when a button does not fit.
  tessel::ChildSpec column;
  column.layout = tessel::Layout::top_down();
  region.child(column, [&](tessel::Region& lines) {
    std::size_t next = 0;
    while (next < count) {
      lines.horizontal([&](tessel::Region& line) {
        bool first = true;
        while (next < count) {
          const std::string& path = recent_files[next];
          tessel::ButtonConfig button;
          button.label = std::string(recent_file_label(path));
          button.variant = tessel::ButtonVariant::Ghost;
          button.leading_icon = tessel::IconId{197};
          button.id = line.make_id(path);  // two recent files may share a name
          // Leaving the loop here doesn't advance `next`, so the same path is tried again on a new
          // line. If the third button doesn't fit, the line ends with `next` at 2 and the
          // following line starts with recent_files[2]. The first button of a line skips the test:
          // one wider than the whole line would otherwise be put off forever and the outer loop
          // would not end.
          if (!first && estimated_button_width(line, button.label) > line.available_width()) break;
          first = false;
          if (clicked(tessel::show_button(line, button))) {
            chosen = true;
            push_action(actions, recent_file_action(path));
          }
          ++next;
        }
      });
    }
  });
}

}  // namespace

AppAction recent_file_action(std::string_view path) {
  const std::filesystem::path stored{std::string(path)};
  if (opens_as_project(stored)) return actions::OpenProjectPath{stored};
  return actions::OpenAudioPath{stored};
}

void startup_dialog_body(tessel::Region& region, const tessel::Catalog& catalog, bool& chosen,
                         std::vector<AppAction>& actions, std::span<const std::string> recent_files) {
  // The order of this table is the order on screen.
  const StartupOption options[] = {
      {tessel::IconId{57}, "startup.open_audio", "startup.open_audio_desc", "startup.btn_open_audio",
       tessel::ButtonVariant::Primary, tessel::IconId{tessel::ICON_NONE}, actions::OpenAudioDialog{}},
      {tessel::IconId{50}, "startup.open_project", "startup.open_project_desc", "startup.btn_open_project",
       tessel::ButtonVariant::Secondary, tessel::IconId{tessel::ICON_NONE}, actions::OpenProjectDialog{}},
      {tessel::IconId{115}, "startup.try_groove", "startup.try_groove_desc", "startup.btn_try_groove",
       tessel::ButtonVariant::Ghost, tessel::IconId{104}, actions::LoadDemoGroove{}},
  };
  show_option_card(region, [&](tessel::Region& card) {
    for (std::size_t i = 0; i < std::size(options); ++i) {
      // The rule goes between rows, so three options get two rules and none above the first.
      if (i > 0) option_card_rule(card);
      option_row(card, catalog, options[i], chosen, actions);
    }
  });
  // Returns before the gap and the heading, so an empty list leaves no trace below the card.
  if (recent_files.empty()) return;
  region.add_space(10.0f);
  const tessel::Theme theme = tessel::current_theme(region);
  const std::string_view heading = tessel::translate(catalog, "startup.recent");
  // A small heading: the emphasis weight, in the weak text colour.
  const auto galley = tessel::layout_text_no_wrap(region.ctx(), heading, tessel::named_text_style_font(region, 11.0f));
  // The heading is laid out and painted by hand, so it needs its own space and a response whose id
  // the accessibility record below can use.
  const auto [rect, response] = region.allocate_exact_size(galley->size, tessel::Sense::hover());
  tessel::paint_galley_at(region.painter(), galley, rect.min, theme.text_muted);
  tessel::text_accessibility(region.ctx(), response.id, rect, heading);
  region.add_space(4.0f);
  recent_row(region, chosen, actions, recent_files);
}

// Closing has a flag separate from `chosen`, which lets the host tell a dismissal from a picked
// option. No action is pushed.
void startup_dialog_footer(tessel::Region& region, const tessel::Catalog& catalog, bool& footer_closed) {
  tessel::ButtonConfig button;
  button.label = std::string(tessel::translate(catalog, "common.close"));
  button.variant = tessel::ButtonVariant::Ghost;
  if (clicked(tessel::show_button(region, button))) footer_closed = true;
}

}  // namespace mln::app
